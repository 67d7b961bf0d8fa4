// Today's date: the calendar at the turns of day, year, cycle and leap day, and the fallbacks.
#include "version/time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "support.hpp"

namespace cobaltfence {
namespace {

constexpr std::int64_t kDay = 86400;
// 2016-03-01 00:00:00 UTC.
constexpr std::int64_t kStart = 1456790400;

std::string text(const Date& d) {
  return to_std(to_string(testing::cx().arena, d));
}

std::string at(std::optional<std::int64_t> seconds, std::optional<StrRef> package = std::nullopt) {
  Date d;
  if (!time::date_at(package ? &*package : nullptr, seconds ? &*seconds : nullptr, &d)) {
    return "nothing";
  }
  return text(d);
}

TEST(DateAt, Calendar) {
  struct Case {
    std::int64_t seconds;
    const char* date;
  };
  constexpr Case cases[] = {
      {kStart, "2016-03-01"},
      {kStart + kDay - 1, "2016-03-01"},
      {kStart + kDay, "2016-03-02"},
      {kStart + 30 * kDay, "2016-03-31"},
      {kStart + 31 * kDay, "2016-04-01"},
      {1483228799, "2016-12-31"},  // 23:59:59
      {1483228800, "2017-01-01"},
      {1487548800, "2017-02-20"},
      {1488326399, "2017-02-28"},
      {1488326400, "2017-03-01"},  // the first cycle's Februaries before its last have 28 days
      {1582848000, "2020-02-28"},
      {1582934399, "2020-02-28"},
      {1582934400, "2020-02-29"},  // the last day of the first cycle
      {1583020799, "2020-02-29"},
      {1583020800, "2020-03-01"},  // the first day of the second cycle
      {1614470400, "2021-02-28"},
      {1614556800, "2021-03-01"},
      {1709164800, "2024-02-29"},
      {1740441600, "2025-02-25"},
      {1740527999, "2025-02-25"},
      {1735689600, "2025-01-01"},
      {4107456000, "2100-02-28"},
      {4107542400, "2100-02-29"},  // the calendar keeps the four-year rule past 2100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(at(c.seconds), c.date);
  }
}

TEST(DateAt, NothingBeforeTheFirstCycleOrUnderTheFixedDatePackage) {
  EXPECT_EQ(at(kStart - 1), "nothing");
  EXPECT_EQ(at(0), "nothing");
  EXPECT_EQ(at(-1), "nothing");
  EXPECT_EQ(at(std::nullopt), "nothing");
  EXPECT_EQ(at(1740441600, "cobaltfence-tests"), "nothing");
  // Only the exact name fixes the date.
  for (const char* other : {"cobaltfence", "Cobaltfence-tests", "cobaltfence-tests ",
                            " cobaltfence-tests", "cobaltfence-tests\n", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(at(1740441600, std::string_view(other)), "2025-02-25");
  }
}

TEST(DateAt, YearsBeyondSixteenBitsFallBack) {
  // The cycle that begins 65532-03-01: its day 1400 is 65535-12-31, the day after is in 65536.
  constexpr std::int64_t cycle = kStart + (65532 - 2016) / 4 * 1461 * kDay;
  EXPECT_EQ(at(cycle), "65532-03-01");
  EXPECT_EQ(at(cycle + 1400 * kDay), "65535-12-31");
  EXPECT_EQ(at(cycle + 1401 * kDay), "nothing");
  EXPECT_EQ(at(INT64_MAX), "nothing");
}

// Sets CARGO_PKG_NAME for one test and restores it afterwards.
class PackageName : public testing::SavedPackageName {};

TEST_F(PackageName, TheFixedDatePackageGivesTheFixedDate) {
  testing::set_env("CARGO_PKG_NAME", "cobaltfence-tests");
  Date d;
  EXPECT_FALSE(time::try_today(&d));
  EXPECT_EQ(text(time::today()), "2025-02-25");
}

TEST_F(PackageName, OtherwiseTheClockIsRead) {
  // The clock of the machine running the tests is past 2016, so a date comes back; which one is
  // not checked here.
  for (const char* value : {"cobaltfence-test", "COBALTFENCE-TESTS", "\xFF\xFE"}) {
    SCOPED_TRACE(value);
    testing::set_env("CARGO_PKG_NAME", value);
    Date d;
    EXPECT_TRUE(time::try_today(&d));
  }
  testing::unset_env("CARGO_PKG_NAME");
  Date d;
  EXPECT_TRUE(time::try_today(&d));
}

}  // namespace
}  // namespace cobaltfence
