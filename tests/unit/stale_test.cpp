// Tests of the stale-gate decision, the reading of the crate's rust-version, and what a stale gate
// adds to a macro's output.
#include "selector/stale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "lexer.hpp"
#include "macros/lib.hpp"
#include "support.hpp"
#include "version/rust_version.hpp"

namespace cobaltfence {
namespace {

using stale::Verdict;
using testing::cx;
using testing::print;

Expr parse_selector(const std::string& text) {
  IterImpl cursor = iter::new_(cx(), testing::tokens(text));
  Expr e;
  EXPECT_TRUE(expr::parse(cx(), cursor, &e))
      << text << ": " << std::string(cx().error.message.data(), cx().error.message.size());
  return e;
}

Release rust(std::uint16_t minor, std::optional<std::uint16_t> patch = std::nullopt) {
  return Release{minor, patch.has_value(), patch.value_or(0)};
}

struct DecideCase {
  const char* selector;
  Release minimum;
  Verdict verdict;
};

const DecideCase kDecide[] = {
    // A release bound at, below and above the minimum; a patch on either side.
    {"since(1.60)", rust(70), Verdict::Always},
    {"since(1.70)", rust(70), Verdict::Always},
    {"since(1.70.0)", rust(70), Verdict::Always},
    {"since(1.70.1)", rust(70), Verdict::Live},
    {"since(1.70.1)", rust(70, 1), Verdict::Always},
    {"since(1.70.2)", rust(70, 1), Verdict::Live},
    {"since(1.71)", rust(70), Verdict::Live},
    {"before(1.60)", rust(70), Verdict::Never},
    {"before(1.70)", rust(70), Verdict::Never},
    {"before(1.70.1)", rust(70), Verdict::Live},
    {"before(1.70.1)", rust(70, 1), Verdict::Never},
    {"before(1.71)", rust(70), Verdict::Live},
    // stable(release) also asks for the stable channel.
    {"stable(1.60)", rust(70), Verdict::Never},
    {"stable(1.70)", rust(70), Verdict::Live},
    {"stable(1.69.9)", rust(70), Verdict::Never},
    {"not(stable(1.60))", rust(70), Verdict::Always},
    {"not(stable(1.70))", rust(70), Verdict::Live},
    // not, any and all over release bounds, channels and dates.
    {"not(before(1.60))", rust(70), Verdict::Always},
    {"not(since(1.60))", rust(70), Verdict::Never},
    {"any(since(1.60), nightly)", rust(70), Verdict::Always},
    {"all(since(1.60), nightly)", rust(70), Verdict::Live},
    {"all(before(1.60), nightly)", rust(70), Verdict::Never},
    {"any(before(1.60), stable(1.65))", rust(70), Verdict::Never},
    {"any(before(1.60), beta)", rust(70), Verdict::Live},
    {"all(since(1.80), before(1.75))", rust(70), Verdict::Never},
    {"any(since(1.75), before(1.80))", rust(70), Verdict::Always},
    {"all(since(1.65), not(all(stable, beta)))", rust(70), Verdict::Always},
    {"any(since(1.60), since(2025-01-01))", rust(70), Verdict::Always},
    {"all(since(1.60), since(2025-01-01))", rust(70), Verdict::Live},
    {"all(nightly(2025-01-01), before(1.60))", rust(70), Verdict::Never},
    {"any(before(1.75), nightly(2025-01-01))", rust(70), Verdict::Live},
    // Dates alone: a stable compiler fails every date bound, a dev compiler holds every one.
    {"since(2025-01-01)", rust(70), Verdict::Live},
    {"any(since(2025-01-01), stable, beta)", rust(70), Verdict::Live},
    {"all(before(2025-01-01), since(2025-01-01))", rust(70), Verdict::Never},
    {"any(before(2025-01-01), since(2025-01-01))", rust(70), Verdict::Always},
    // A nightly of one day: never together with the day after, nor with no day between a bound
    // and the next day. Nightlies are dated only on days the calendar has: the day after a
    // month's last is the first of the next month, and a day that no month has (which the reader
    // takes: every day up to 31, month and day 0) holds on no compiler.
    {"all(nightly(2025-01-01), nightly(2025-01-02))", rust(70), Verdict::Never},
    {"all(not(nightly(2025-01-01)), since(2025-01-01), before(2025-01-02), since(1.0))", rust(70),
     Verdict::Never},
    {"all(not(nightly(2025-01-31)), since(2025-01-31), before(2025-02-01), since(1.0))", rust(70),
     Verdict::Never},
    {"all(not(nightly(2025-01-30)), since(2025-01-30), before(2025-02-01), since(1.0))", rust(70),
     Verdict::Live},
    {"any(stable(1.66), nightly(2025-01-31), before(2025-01-31), since(2025-02-01))", rust(66),
     Verdict::Always},
    {"any(stable(1.66), nightly(2025-01-30), before(2025-01-30), since(2025-02-01))", rust(66),
     Verdict::Live},
    {"all(since(2024-12-31), not(nightly(2024-12-31)), before(2025-01-01), since(1.0))", rust(70),
     Verdict::Never},
    {"all(nightly(2025-02-30), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly(2025-04-31), since(1.0))", rust(70), Verdict::Never},
    {"all(since(2025-02-29), before(2025-03-01), since(1.0))", rust(70), Verdict::Never},
    {"all(since(2025-02-29), before(2025-03-02), since(1.0))", rust(70), Verdict::Live},
    {"all(nightly(2025-00-15), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly(2025-01-00), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly, since(2025-00-31), before(2025-01-01))", rust(70), Verdict::Never},
    // February 29 in leap years: every fourth year, but of the centuries only every fourth.
    {"all(nightly(1900-02-29), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly(2000-02-29), since(1.0))", rust(70), Verdict::Live},
    {"all(nightly(2024-02-29), since(1.0))", rust(70), Verdict::Live},
    {"all(nightly(2025-02-29), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly(2100-02-29), since(1.0))", rust(70), Verdict::Never},
    {"all(not(nightly(2024-02-28)), since(2024-02-28), before(2024-03-01), since(1.0))", rust(70),
     Verdict::Live},
    {"all(not(nightly(2100-02-28)), since(2100-02-28), before(2100-03-01), since(1.0))", rust(70),
     Verdict::Never},
    // The first and the last date the reader takes: no nightly is dated before 0000-01-01.
    {"all(nightly(0-0-0), since(1.0))", rust(70), Verdict::Never},
    {"all(nightly, before(0-1-1))", rust(70), Verdict::Never},
    {"all(nightly, before(0-1-2))", rust(70), Verdict::Live},
    {"all(nightly(0000-01-01), since(1.0))", rust(70), Verdict::Live},
    {"all(nightly(2999-12-31), since(1.0))", rust(70), Verdict::Live},
    {"all(nightly, since(2999-12-31), not(nightly(2999-12-31)))", rust(70), Verdict::Live},
    // From 1.0 (every compiler whatsoever), from 1.63 (every compiler cobaltfence builds on) and
    // from a crate's rust-version; a selector without a release bound is decided alike from each.
    {"since(1.0)", rust(0), Verdict::Always},
    {"since(1.63)", rust(0), Verdict::Live},
    {"since(1.63)", rust(63), Verdict::Always},
    {"before(1.50)", rust(0), Verdict::Live},
    {"before(1.50)", rust(63), Verdict::Never},
    {"since(1.70)", rust(63), Verdict::Live},
    {"since(1.80)", rust(0), Verdict::Live},
    {"since(1.80)", rust(63), Verdict::Live},
    {"all(stable, beta)", rust(0), Verdict::Never},
    {"all(stable, beta)", rust(63), Verdict::Never},
    {"not(any())", rust(0), Verdict::Always},
    {"not(any())", rust(63), Verdict::Always},
    {"any(before(2025-03-01), since(2025-03-01))", rust(0), Verdict::Always},
    {"all(stable, since(2025-03-01))", rust(63), Verdict::Never},
    {"nightly(2025-02-30)", rust(0), Verdict::Never},
    {"nightly(2025-02-28)", rust(63), Verdict::Live},
    // Stacked gates, decided as all(...) of their selectors.
    {"all(stable(1.80), beta)", rust(63), Verdict::Never},
    {"all(since(1.80), before(1.70))", rust(63), Verdict::Never},
    {"all(since(1.80), before(1.70))", rust(0), Verdict::Never},
    {"all(since(1.70), before(1.80))", rust(63), Verdict::Live},
    {"all(since(1.70), before(1.80))", rust(80), Verdict::Never},
    {"all(since(1.80), nightly, before(2025-03-01), since(2025-03-01))", rust(63), Verdict::Never},
    // The ends of the release numbers.
    {"since(1.65535.65535)", rust(70), Verdict::Live},
    {"since(1.65535.65535)", rust(65535, 65535), Verdict::Always},
    {"stable(1.65535)", rust(65535), Verdict::Live},
    {"before(1.0)", rust(0), Verdict::Never},
    {"since(1.0.1)", rust(0), Verdict::Live},
};

TEST(Stale, DecidesExactlyOverEveryAdmittedCompiler) {
  for (const DecideCase& c : kDecide) {
    SCOPED_TRACE(std::string(c.selector) + " from 1." + std::to_string(c.minimum.minor) +
                 (c.minimum.has_patch ? "." + std::to_string(c.minimum.patch) : ""));
    EXPECT_EQ(stale::decide(cx(), parse_selector(c.selector), c.minimum), c.verdict);
  }
}

// The last day of every month of a leap year and of a common one, and of a century that is not a
// leap year: a nightly of that day and the bounds on either side cover every nightly, and one day
// earlier they leave that day out.
TEST(Stale, TheDayAfterAMonthsLastIsTheFirstOfTheNext) {
  const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (const int year : {2024, 2025, 2100}) {
    for (int month = 1; month <= 12; ++month) {
      const bool leap = year == 2024 && month == 2;
      const int last = kDays[month - 1] + (leap ? 1 : 0);
      const std::string next = month == 12
                                   ? std::to_string(year + 1) + "-1-1"
                                   : std::to_string(year) + "-" + std::to_string(month + 1) + "-1";
      for (const int day : {last, last - 1}) {
        const std::string d =
            std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
        const std::string selector =
            "any(before(" + d + "), nightly(" + d + "), since(" + next + "))";
        SCOPED_TRACE(selector);
        EXPECT_EQ(stale::decide(cx(), parse_selector(selector), rust(63)),
                  day == last ? Verdict::Always : Verdict::Live);
      }
    }
  }
}

// Stacked gates are decided as all(...) of their selectors, which may be nested to the parser's
// cap each: one level deeper than any one selector.
TEST(Stale, DecidesStackedGatesTogether) {
  std::string deep;
  for (std::size_t k = 0; k < expr::kMaxDepth; ++k) deep += "not(";
  deep += "since(1.80)";
  for (std::size_t k = 0; k < expr::kMaxDepth; ++k) deep += ")";
  const std::pair<const char*, Verdict> cases[] = {
      {"before(1.70)", Verdict::Never},      {"before(1.90)", Verdict::Live},
      {"stable(1.85)", Verdict::Live},       {"stable(1.75)", Verdict::Never},
      {"all(beta, stable)", Verdict::Never},
  };
  for (const auto& [other, verdict] : cases) {
    SCOPED_TRACE(other);
    auto* gates = static_cast<Expr*>(arena_alloc(cx().arena, 2 * sizeof(Expr)));
    gates[0] = parse_selector(deep);
    gates[1] = parse_selector(other);
    const Expr stack = Expr::group(Expr::Kind::All, gates, 2);
    EXPECT_EQ(stale::decide(cx(), stack, rust(63)), verdict);
  }
}

TEST(Stale, TooManyBoundsAreNotDecided) {
  std::string many = "any(";
  for (int k = 0; k < 300; ++k) many += "since(1." + std::to_string(100 + k) + "), ";
  EXPECT_EQ(stale::decide(cx(), parse_selector(many + "since(1.0))"), rust(70)), Verdict::Live);
  // Bounds below the rust-version start no stretch, however many.
  std::string same = "any(";
  for (int k = 0; k < 200; ++k) same += "since(1.60), ";
  EXPECT_EQ(stale::decide(cx(), parse_selector(same + "since(1.0))"), rust(70)), Verdict::Always);
  // A bound written many times counts once toward the limit, above the rust-version too.
  std::string repeated = "all(";
  for (int k = 0; k < 300; ++k) repeated += "stable(1.1), since(1.80), nightly(2025-01-31), ";
  EXPECT_EQ(stale::decide(cx(), parse_selector(repeated + "stable(1.2))"), rust(0)),
            Verdict::Never);
  // Dates have a limit of their own.
  std::string spread = "all(before(1.60), any(";
  for (int k = 0; k < 300; ++k) {
    spread += "since(" + std::to_string(2000 + k) + "-01-01), ";
  }
  EXPECT_EQ(stale::decide(cx(), parse_selector(spread + "since(1.0)))"), rust(70)), Verdict::Live);
}

TEST(Stale, OnlyReleaseBoundsCanMakeASelectorStale) {
  const std::pair<const char*, bool> cases[] = {
      {"since(1.60)", true},
      {"before(1.60.2)", true},
      {"stable(1.60)", true},
      {"not(any(beta, all(nightly, since(1.2))))", true},
      {"stable", false},
      {"nightly(2025-01-01)", false},
      {"since(2025-01-01)", false},
      {"any(stable, not(stable))", false},
      {"all()", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(stale::has_release_bound(parse_selector(text)), expected) << text;
  }
}

TEST(Stale, DisplaysTheSelectorAsItReads) {
  const std::pair<const char*, const char*> cases[] = {
      {"since(1.60)", "since(1.60)"},
      {"since ( 1.60 , )", "since(1.60)"},
      {"stable(1.34.2)", "stable(1.34.2)"},
      {"stable(1.34 . 2)", "stable(1.34.2)"},
      {"before(2025-1-2)", "before(2025-01-02)"},
      {"any(beta,nightly(2025-01-01),not(since(1.9)))",
       "any(beta, nightly(2025-01-01), not(since(1.9)))"},
      {"all()", "all()"},
  };
  for (const auto& [text, shown] : cases) {
    const StrRef d = stale::display(cx(), parse_selector(text));
    EXPECT_EQ(std::string(d.data(), d.size()), shown) << text;
  }
}

TEST(Msrv, ReadsOnlyAReleaseTheReadersAccept) {
  struct Case {
    const char* value;
    bool set;
    bool release;
    Release minimum;
  };
  const std::string long_value(10000, '1');
  const Case cases[] = {
      {"1.70", true, true, rust(70)},
      {"1.70.3", true, true, rust(70, 3)},
      {"1.0", true, true, rust(0)},
      {"1.65535.65535", true, true, rust(65535, 65535)},
      {"", true, false, {}},
      {"1.7x", true, false, {}},
      {"2.0", true, false, {}},
      {"1.70.0-beta", true, false, {}},
      {"1.", true, false, {}},
      {"1.70.", true, false, {}},
      {"1..1", true, false, {}},
      {" 1.70", true, false, {}},
      {"1.70 ", true, false, {}},
      {"1.65536", true, false, {}},
      {"1.70.1.2", true, false, {}},
      {long_value.c_str(), true, false, {}},
      // Not UTF-8: the compiler could not read it either, so nothing depends on it.
      {"1.70\xff", false, false, {}},
      {"\xc0\xb1.70", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value).substr(0, 20));
    const Msrv rv = rust_version::from_value(c.value);
    EXPECT_EQ(rv.set, c.set);
    EXPECT_EQ(rv.release, c.release);
    EXPECT_EQ(rv.empty, *c.value == '\0');
    if (c.release) {
      EXPECT_EQ(rv.minimum.minor, c.minimum.minor);
      EXPECT_EQ(rv.minimum.has_patch, c.minimum.has_patch);
      EXPECT_EQ(rv.minimum.patch, c.minimum.patch);
    }
    if (c.set) {
      EXPECT_EQ(std::string(rv.text.data(), rv.text.size()), c.value);
    }
  }
  const Msrv unset = rust_version::from_value(nullptr);
  EXPECT_FALSE(unset.set);
  EXPECT_FALSE(unset.release);
  EXPECT_TRUE(unset.empty);
}

}  // namespace
}  // namespace cobaltfence
