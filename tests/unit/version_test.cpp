// Dates, channels and versions: equality, order against bounds, and the date display.
#include "version/version.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lexer.hpp"
#include "text.hpp"

namespace cobaltfence {
namespace {

constexpr Release rel(std::uint16_t minor) {
  return Release{minor, false, 0};
}
constexpr Release rel(std::uint16_t minor, std::uint16_t patch) {
  return Release{minor, true, patch};
}

std::string text(const Date& d) {
  // The text is built in the shared test context's arena, then copied into a std::string that the
  // test owns.
  return to_std(to_string(testing::cx().arena, d));
}

TEST(Date, OrderIsYearThenMonthThenDay) {
  struct Case {
    Date a, b;
    int order;
  };
  // A later field counts only when the earlier ones are equal: 2024-12-31 is below 2025-01-01
  // despite its larger month and day. Month 0 is ordered like any other number, and year 65535
  // must rank above 2025, which it would not if read as a signed 16-bit value.
  constexpr Case cases[] = {
      {{2024, 12, 31}, {2025, 1, 1}, -1}, {{2025, 1, 31}, {2025, 2, 1}, -1},
      {{2025, 0, 5}, {2025, 1, 1}, -1},   {{2025, 1, 1}, {2025, 1, 2}, -1},
      {{2025, 1, 1}, {2025, 1, 1}, 0},    {{0, 0, 0}, {0, 0, 0}, 0},
      {{65535, 1, 1}, {2025, 12, 31}, 1}, {{2025, 2, 1}, {2025, 1, 31}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.a) + " vs " + text(c.b));
    EXPECT_EQ(cmp(c.a, c.b), c.order);
    // Swapping the operands must flip the sign. The results are compared exactly, so cmp has to
    // give -1, 0 or 1 and not just some negative or positive number.
    EXPECT_EQ(cmp(c.b, c.a), -c.order);
    EXPECT_EQ(c.a == c.b, c.order == 0);
    EXPECT_EQ(c.a != c.b, c.order != 0);
  }
}

TEST(Date, DisplayPadsToAMinimumWidth) {
  struct Case {
    Date date;
    const char* text;
  };
  // The widths are minimums of four, two and two digits. Year 5 becomes 0005, while 255 keeps its
  // three digits and nothing is cut off. Zero and out-of-range months and days are printed as they
  // are, without validation.
  constexpr Case cases[] = {
      {{2025, 1, 1}, "2025-01-01"},         {{2025, 2, 5}, "2025-02-05"}, {{5, 3, 9}, "0005-03-09"},
      {{987, 12, 31}, "0987-12-31"},        {{2025, 0, 0}, "2025-00-00"}, {{0, 0, 0}, "0000-00-00"},
      {{65535, 255, 255}, "65535-255-255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.date), c.text);
  }
}

TEST(Date, DisplayAppendsToTheText) {
  Arena& arena = testing::cx().arena;
  Array out{};
  text_append(arena, out, "like ");
  // display writes after what the array already holds, so a message can be built up piece by
  // piece.
  display(arena, Date{2025, 2, 25}, out);
  EXPECT_EQ(text_view(out), "like 2025-02-25");
}

TEST(Channel, EqualityByVariantAndNightlyDate) {
  const Channel n1 = Channel::Nightly({2025, 1, 1});
  const Channel n2 = Channel::Nightly({2025, 1, 2});
  EXPECT_EQ(Channel::Stable(), Channel::Stable());
  EXPECT_EQ(Channel::Beta(), Channel::Beta());
  EXPECT_EQ(Channel::Dev(), Channel::Dev());
  EXPECT_EQ(n1, Channel::Nightly({2025, 1, 1}));
  EXPECT_NE(n1, n2);
  EXPECT_NE(Channel::Stable(), Channel::Beta());
  EXPECT_NE(n1, Channel::Dev());
  // A nightly with an all-zero date must still differ from the channels that carry no date, so
  // comparing dates alone would not be enough.
  EXPECT_NE(Channel::Dev(), Channel::Nightly({}));
  EXPECT_NE(Channel::Stable(), Channel::Nightly({}));
}

// Used only to label a failing case in the order test. The date is read for nightly alone, the one
// channel built with a date.
std::string describe(const Version& v) {
  std::string s = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  switch (v.channel.kind()) {
    case Channel::Kind::Stable:
      return s + " stable";
    case Channel::Kind::Beta:
      return s + " beta";
    case Channel::Kind::Nightly:
      return s + " nightly " + text(v.channel.date());
    case Channel::Kind::Dev:
      return s + " dev";
  }
  return s;
}

TEST(Version, OrderAgainstBounds) {
  struct Case {
    Version version;
    Bound bound;
    int order;
  };
  const Channel nightly = Channel::Nightly({2025, 1, 1});
  // The kind of bound decides what is compared. Against a release, minor and then patch count:
  // 84.9 is below 85 because 84 < 85 settles it before the patch is looked at. Against a date the
  // numbers are ignored: nightly 1.99 dated 2025-01-01 is below the bound 2025-01-02, while
  // nightly 1.1 of the same date is above 2024-12-31.
  const Case cases[] = {
      // A missing patch counts as 0; the channel plays no part against a release.
      {{85, 0, Channel::Stable()}, Bound::Stable(rel(85)), 0},
      {{85, 0, Channel::Beta()}, Bound::Stable(rel(85)), 0},
      {{85, 0, nightly}, Bound::Stable(rel(85)), 0},
      {{85, 0, Channel::Dev()}, Bound::Stable(rel(85, 0)), 0},
      {{85, 0, Channel::Stable()}, Bound::Stable(rel(85, 1)), -1},
      {{85, 3, Channel::Stable()}, Bound::Stable(rel(85)), 1},
      {{85, 3, Channel::Beta()}, Bound::Stable(rel(85, 3)), 0},
      // The minor decides before the patch.
      {{84, 9, Channel::Stable()}, Bound::Stable(rel(85)), -1},
      {{86, 0, Channel::Stable()}, Bound::Stable(rel(85, 7)), 1},
      {{0, 65535, Channel::Stable()}, Bound::Stable(rel(1, 0)), -1},
      {{65535, 65535, Channel::Stable()}, Bound::Stable(rel(65535, 65535)), 0},
      // Against a date: stable and beta below, dev above whatever the numbers, nightly by date.
      {{65535, 65535, Channel::Stable()}, Bound::Nightly({0, 0, 0}), -1},
      {{99, 1, Channel::Beta()}, Bound::Nightly({2000, 1, 1}), -1},
      {{0, 0, Channel::Dev()}, Bound::Nightly({2999, 12, 31}), 1},
      {{0, 0, nightly}, Bound::Nightly({2025, 1, 1}), 0},
      {{99, 0, nightly}, Bound::Nightly({2025, 1, 2}), -1},
      {{1, 0, nightly}, Bound::Nightly({2024, 12, 31}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.version));
    const int order = partial_cmp(c.version, c.bound);
    // Only the sign of partial_cmp is relied on, so its result is reduced to -1, 0 or 1 before the
    // comparison.
    EXPECT_EQ(order < 0 ? -1 : (order > 0 ? 1 : 0), c.order);
    // An equal version meets its bound: ge holds at order 0 and lt does not, so exactly one of the
    // two is true in each case.
    EXPECT_EQ(ge(c.version, c.bound), c.order >= 0);
    EXPECT_EQ(lt(c.version, c.bound), c.order < 0);
  }
}

}  // namespace
}  // namespace cobaltfence
