// Today's date in UTC from the wall clock, by a four-year-cycle calendar starting 2016-03-01.
#include "version/time.hpp"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace cobaltfence::time {

namespace {

// 2016-03-01 00:00:00 UTC: the first day of the first cycle.
constexpr std::int64_t kCycleStart = 1456790400;
constexpr std::int64_t kSecondsPerDay = 86400;
// March to the end of February four years later.
constexpr std::int64_t kDaysPerCycle = 1461;

constexpr std::uint8_t kMonthLength[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

Opt<Date> date_at(Opt<StrRef> package, Opt<std::int64_t> seconds) {
  if (package && *package == kFixedDatePackage) return kNone;
  if (!seconds || *seconds < kCycleStart) return kNone;
  const std::int64_t days = (*seconds - kCycleStart) / kSecondsPerDay;
  const std::int64_t cycle = days / kDaysPerCycle;
  std::int64_t d = days % kDaysPerCycle;
  const std::int64_t first_year = 2016 + 4 * cycle;
  std::int64_t year = first_year;
  unsigned month = 3;
  for (;;) {
    // The cycle ends with its one leap day, in the February of its fifth calendar year.
    const std::int64_t length = month == 2 && year == first_year + 4 ? 29 : kMonthLength[month];
    if (d < length) break;
    d -= length;
    if (month == 12) {
      ++year;
      month = 1;
    } else {
      ++month;
    }
  }
  // Far beyond any real clock the year no longer fits the date; the fallback is shown instead.
  if (year > UINT16_MAX) return kNone;
  return Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
              static_cast<std::uint8_t>(d + 1)};
}

Opt<Date> try_today() {
  // A value that is not UTF-8 cannot equal the package name, so its bytes are compared as they
  // are and such a value goes on to the clock like any other name.
  const char* package = std::getenv("CARGO_PKG_NAME");
  // On POSIX systems time_t counts whole seconds since the Unix epoch.
  const std::time_t now = std::time(nullptr);
  Opt<std::int64_t> seconds;
  if (now >= 0) seconds = static_cast<std::int64_t>(now);
  return date_at(package != nullptr ? Opt<StrRef>(package) : kNone, seconds);
}

Date today() {
  return try_today().value_or(kFixedDate);
}

}  // namespace cobaltfence::time
