// The release, date and bound readers on group contents, and the number rule they share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "lexer.hpp"
#include "support.hpp"
#include "tokens/iter.hpp"
#include "version/bound.hpp"
#include "version/date.hpp"
#include "version/release.hpp"
#include "version/time.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

// Each row is a text, an inclusive limit and the value expected. The rows accept one optional plus
// and then ASCII digits up to the end of the text: `+34` gives 34, while `++1`, `1_0`, `34u16` and
// a lone `+` fail. Leading zeros don't count towards the size, so a long run of them before 65535
// still fits.
TEST(ParseUnsigned, TheNumberRule) {
  struct Case {
    const char* text;
    std::uint64_t max;
    // nullopt means that the parser has to refuse the text.
    std::optional<std::uint64_t> value;
  };
  constexpr std::uint64_t u16 = 65535;
  // With this limit the sum itself can overflow, not just exceed the maximum. 18446744073709551616
  // is one past it and would wrap to 0, so a parser that compared with the limit only after adding
  // would accept it.
  constexpr std::uint64_t u64 = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"0", u16, 0},
      {"34", u16, 34},
      {"034", u16, 34},
      {"+34", u16, 34},
      {"+0", u16, 0},
      {"0000000000000000000000000000065535", u16, 65535},
      {"65535", u16, 65535},
      {"65536", u16, std::nullopt},
      {"99999", u16, std::nullopt},
      {"18446744073709551615", u64, u64},
      {"18446744073709551616", u64, std::nullopt},
      {"100000000000000000000", u64, std::nullopt},
      {"123456789012345678901234567890", u64, std::nullopt},
      {"", u16, std::nullopt},
      {"+", u16, std::nullopt},
      {"++1", u16, std::nullopt},
      {"-1", u16, std::nullopt},
      {"-0", u16, std::nullopt},
      {" 1", u16, std::nullopt},
      {"1 ", u16, std::nullopt},
      {"1_0", u16, std::nullopt},
      {"1.", u16, std::nullopt},
      {".1", u16, std::nullopt},
      {"1.0", u16, std::nullopt},
      {"1e3", u16, std::nullopt},
      {"34u16", u16, std::nullopt},
      {"0x1", u16, std::nullopt},
      {"1+", u16, std::nullopt},
      {"\xD9\xA3", u16, std::nullopt},  // ARABIC-INDIC DIGIT THREE is no ASCII digit
  };
  for (const Case& c : cases) {
    // The quotes make the empty text and the rows with a leading or trailing space readable in a
    // failure report.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    std::uint64_t value = 0;
    const bool ok = parse_unsigned(c.text, c.max, &value);
    // `value` is looked at only on success, so the test asks nothing about what a failed call
    // leaves there.
    EXPECT_EQ(ok ? std::optional<std::uint64_t>(value) : std::nullopt, c.value);
  }
}

// Readers see the group's contents with the date fixed by CARGO_PKG_NAME.
class Reader : public testing::FixedDate {};

// A row expects either a success, with `value` set, or a failure, with `message`, `start` and
// `end` set; `run` reads only the fields of the side that `value` selects. For `left`, an empty
// string is a real expectation, that the cursor is used up, unlike nullptr.
struct Case {
  const char* contents;  // of the parenthesized group
  const char* value;     // what was read, or nullptr when the reader fails
  const char* message;   // on failure
  const char* start;     // on failure: the tokens the error covers
  const char* end;
  const char* left;  // what stays in the cursor; nullptr when it does not matter
};

// The patch is printed only when one was written, which keeps `1.34` and `1.34.0` apart in the
// tables.
std::string show(const Release& r) {
  return "1." + std::to_string(r.minor) + (r.has_patch ? "." + std::to_string(r.patch) : "");
}
// The text is zero-padded, so `2025-1-1` is expected as `2025-01-01`.
std::string show(const Date& d) {
  return to_std(to_string(cx().arena, d));
}
// The prefix shows which of the two readers was picked, not just what it read.
std::string show(const Bound& b) {
  return b.kind() == Bound::Kind::Stable ? "release " + show(b.release())
                                         : "date " + show(b.date());
}

// Lexes `(contents)`, and runs `read` on the group and a cursor over its contents.
template <class T>
void run(const Case& c, bool (*read)(Ctx&, const TokenTree&, IterImpl&, T*)) {
  SCOPED_TRACE(c.contents);
  // The parentheses turn the contents into one group and give empty contents a token to report:
  // for `` both ends of the error are `(`. They also take the first place among the `(` tokens, so
  // a group inside is described as `(#2`.
  Lexed in = lex(std::string("(") + c.contents + ")");
  // A failed ASSERT leaves only this function; the calling loop goes on with the next row.
  ASSERT_EQ(in.stream.trees.size, 1u);
  const TokenTree& group = trees_of(in.stream)[0];
  IterImpl cursor = iter::over(cx(), group);
  T value{};
  const bool ok = read(cx(), group, cursor, &value);
  // Readers return just true or false and put the message and spans into the shared context, so
  // this is meaningful only after a failed read.
  const Error& error = cx().error;
  if (c.value != nullptr) {
    ASSERT_TRUE(ok) << error.message;
    EXPECT_EQ(show(value), c.value);
  } else {
    ASSERT_FALSE(ok) << show(value);
    EXPECT_EQ(error.message, c.message);
    // Spans are compared as token text with its occurrence: in `3000-01-01` the last token is
    // `01#2`, which a plain `01` would not tell from the month.
    EXPECT_EQ(in.describe(error.start_span), c.start);
    EXPECT_EQ(in.describe(error.end_span), c.end);
  }
  // Checked after successes and failures alike. Collecting drains the cursor, so it has to come
  // last.
  if (c.left != nullptr) {
    EXPECT_EQ(print(iter::collect(cx(), cursor)), c.left);
  }
}

constexpr const char* kRelease = "expected rustc release number, like 1.31";
// The example date is a constant here only because the fixture fixes it; the last test in this
// file covers the clock.
constexpr const char* kDate = "expected nightly date, like 2025-02-25";
constexpr const char* kBound =
    "expected rustc release number like 1.85, or nightly date like 2025-02-25";

TEST_F(Reader, Release) {
  // `1.34.2` reaches the reader as three tokens, `1.34`, `.` and `2`, while `1.34` is a single
  // literal. In the failing rows the error runs from the first token of the contents to the last,
  // not just over the offending one: for `1.34.-2` it ends at `2`, not at `-`.
  constexpr Case cases[] = {
      {"1.34", "1.34", nullptr, nullptr, nullptr, ""},
      {"1.34.2", "1.34.2", nullptr, nullptr, nullptr, ""},
      {"1.34.0", "1.34.0", nullptr, nullptr, nullptr, ""},
      {"1.0", "1.0", nullptr, nullptr, nullptr, ""},
      {"1.034", "1.34", nullptr, nullptr, nullptr, ""},
      {"1.65535.65535", "1.65535.65535", nullptr, nullptr, nullptr, ""},
      {"1.34.002", "1.34.2", nullptr, nullptr, nullptr, ""},
      // Anything but `.` after the minor is left for the caller.
      {"1.34 beta", "1.34", nullptr, nullptr, nullptr, "beta"},
      {"1.34, 2", "1.34", nullptr, nullptr, nullptr, ", 2"},
      {"1.34-01-01", "1.34", nullptr, nullptr, nullptr, "- 01 - 01"},
      {"1.34.2.5", nullptr, kRelease, "1.34", "2.5", nullptr},  // `2.5` is one literal

      {"", nullptr, kRelease, "(", "(", nullptr},
      {"beta", nullptr, kRelease, "beta", "beta", nullptr},
      {"1.65536", nullptr, kRelease, "1.65536", "1.65536", nullptr},
      {"1.123456789012345678901234567890", nullptr, kRelease, "1.123456789012345678901234567890",
       "1.123456789012345678901234567890", nullptr},
      {"2.0", nullptr, kRelease, "2.0", "2.0", nullptr},
      {"0.34", nullptr, kRelease, "0.34", "0.34", nullptr},
      {"11.34", nullptr, kRelease, "11.34", "11.34", nullptr},
      {"1.", nullptr, kRelease, "1.", "1.", nullptr},
      {"1", nullptr, kRelease, "1", "1", nullptr},
      {"1.34f32", nullptr, kRelease, "1.34f32", "1.34f32", nullptr},
      {"1.3_4", nullptr, kRelease, "1.3_4", "1.3_4", nullptr},
      {"1.34.", nullptr, kRelease, "1.34", ".", nullptr},
      {"1.34.x", nullptr, kRelease, "1.34", "x", nullptr},
      {"1.34.65536", nullptr, kRelease, "1.34", "65536", nullptr},
      {"1.34.2u8", nullptr, kRelease, "1.34", "2u8", nullptr},
      {"1.34.-2", nullptr, kRelease, "1.34", "2", nullptr},
      {"\"1.34\"", nullptr, kRelease, "\"1.34\"", "\"1.34\"", nullptr},
      {"- 1.34", nullptr, kRelease, "-", "1.34", nullptr},
  };
  // `run` deduces its value type from the reader's last parameter, which also picks the `show`
  // overload.
  for (const Case& c : cases) run(c, release::parse);
}

TEST_F(Reader, Date) {
  // Only ranges are checked, not the calendar: 2025-02-31 and 2025-00-00 pass, while year 3000,
  // month 13 and day 32 fail. The two huge numbers would look valid if they wrapped at 64 bits:
  // 18446744073709551616 would become year 0, and 18446744073709551628 month 12.
  constexpr Case cases[] = {
      {"2025-01-01", "2025-01-01", nullptr, nullptr, nullptr, ""},
      {"2025-1-1", "2025-01-01", nullptr, nullptr, nullptr, ""},
      {"2999-12-31", "2999-12-31", nullptr, nullptr, nullptr, ""},
      {"2025-00-00", "2025-00-00", nullptr, nullptr, nullptr, ""},
      {"2025-02-31", "2025-02-31", nullptr, nullptr, nullptr, ""},
      {"0-0-0", "0000-00-00", nullptr, nullptr, nullptr, ""},
      {"0002025-0001-0031", "2025-01-31", nullptr, nullptr, nullptr, ""},
      {"2025-01-01, x", "2025-01-01", nullptr, nullptr, nullptr, ", x"},
      {"2025-01-01-01", "2025-01-01", nullptr, nullptr, nullptr, "- 01"},

      {"", nullptr, kDate, "(", "(", nullptr},
      {"3000-01-01", nullptr, kDate, "3000", "01#2", nullptr},
      {"2025-13-01", nullptr, kDate, "2025", "01", nullptr},
      {"2025-01-32", nullptr, kDate, "2025", "32", nullptr},
      {"18446744073709551616-01-01", nullptr, kDate, "18446744073709551616", "01#2", nullptr},
      {"2025-18446744073709551628-01", nullptr, kDate, "2025", "01", nullptr},
      {"2025-01", nullptr, kDate, "2025", "01", nullptr},
      {"2025-01-", nullptr, kDate, "2025", "-#2", nullptr},
      {"2025", nullptr, kDate, "2025", "2025", nullptr},
      {"2025 01 01", nullptr, kDate, "2025", "01#2", nullptr},
      {"2025/01/01", nullptr, kDate, "2025", "01#2", nullptr},
      {"2025-01/01", nullptr, kDate, "2025", "01#2", nullptr},
      {"2025--01-01", nullptr, kDate, "2025", "01#2", nullptr},
      {"2025-01-01u8", nullptr, kDate, "2025", "01u8", nullptr},
      {"2025-x-01", nullptr, kDate, "2025", "01", nullptr},
      {"1.34", nullptr, kDate, "1.34", "1.34", nullptr},
      {"\"2025\"-01-01", nullptr, kDate, "\"2025\"", "01#2", nullptr},
  };
  for (const Case& c : cases) run(c, date::parse);
}

TEST_F(Reader, Bound) {
  // A point inside the first numeric literal selects the release reader, and a number without one
  // the date reader, whose own message is then reported. So `2025.01.01` fails as a release and
  // `1` as a date. The combined message appears only when the contents don't start with a number.
  constexpr Case cases[] = {
      {"1.34", "release 1.34", nullptr, nullptr, nullptr, ""},
      {"1.34.2", "release 1.34.2", nullptr, nullptr, nullptr, ""},
      {"2025-01-01", "date 2025-01-01", nullptr, nullptr, nullptr, ""},
      // The first literal alone picks the reader.
      {"1.34-01-01", "release 1.34", nullptr, nullptr, nullptr, "- 01 - 01"},
      {"9.5", nullptr, kRelease, "9.5", "9.5", nullptr},
      {"2025.01.01", nullptr, kRelease, "2025.01", "01", nullptr},
      {"1", nullptr, kDate, "1", "1", nullptr},
      {"2025", nullptr, kDate, "2025", "2025", nullptr},
      {"1e5", nullptr, kDate, "1e5", "1e5", nullptr},
      {"0x1.2", nullptr, kDate, "0x1", "2", nullptr},  // the point is not in the first literal
      // Nothing is consumed when neither reader applies.
      {"", nullptr, kBound, "(", "(", ""},
      {"beta", nullptr, kBound, "beta", "beta", "beta"},
      {"- 1.34", nullptr, kBound, "-", "1.34", "- 1.34"},
      {"\"1.34\"", nullptr, kBound, "\"1.34\"", "\"1.34\"", "\"1.34\""},
      {"'1'", nullptr, kBound, "'1'", "'1'", "'1'"},
      {"(1.34)", nullptr, kBound, "(#2", "(#2", "(1.34)"},
  };
  for (const Case& c : cases) run(c, bound::parse);
}

// Not a `Reader` test, because that fixture would fix the date; the variable is handled by hand
// here.
TEST(ReaderMessage, WithoutTheFixedDatePackageShowsTheClock) {
  const char* saved = std::getenv("CARGO_PKG_NAME");
  // Copied into a string because the pointer from getenv may not survive a change to the
  // environment.
  const std::optional<std::string> restore =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  testing::unset_env("CARGO_PKG_NAME");
  // An identifier can't start a date, so the read fails and its message has to name an example
  // date.
  Lexed in = lex("(x)");
  const TokenTree& group = trees_of(in.stream)[0];
  IterImpl cursor = iter::over(cx(), group);
  // The clock is read on both sides of the call, since midnight may fall between them.
  const std::string before = show(time::today());
  Date d;
  const bool ok = date::parse(cx(), group, cursor, &d);
  const std::string after = show(time::today());
  ASSERT_FALSE(ok);
  const std::string message = to_std(cx().error.message);
  // Read at a turn of day, the date is one of the two.
  EXPECT_TRUE(message == "expected nightly date, like " + before ||
              message == "expected nightly date, like " + after)
      << message;
  // If the variable was not set at the start, leaving it unset already matches the earlier state.
  if (restore) testing::set_env("CARGO_PKG_NAME", restore->c_str());
}

}  // namespace
}  // namespace cobaltfence
