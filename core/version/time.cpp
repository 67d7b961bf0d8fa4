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

bool date_at(const StrRef* package, const std::int64_t* seconds, Date* out) {
  if (package != nullptr && *package == kFixedDatePackage) return false;
  if (seconds == nullptr || *seconds < kCycleStart) return false;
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
  if (year > UINT16_MAX) return false;
  *out = Date{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
              static_cast<std::uint8_t>(d + 1)};
  return true;
}

bool try_today(Date* out) {
  // A value that is not UTF-8 cannot equal the package name, so its bytes are compared as they
  // are and such a value goes on to the clock like any other name.
  const char* name = std::getenv("CARGO_PKG_NAME");
  const StrRef package = name != nullptr ? StrRef(name) : StrRef();
  // On POSIX systems time_t counts whole seconds since the Unix epoch.
  const std::time_t now = std::time(nullptr);
  const std::int64_t seconds = static_cast<std::int64_t>(now);
  return date_at(name != nullptr ? &package : nullptr, now >= 0 ? &seconds : nullptr, out);
}

Date today() {
  Date d;
  return try_today(&d) ? d : kFixedDate;
}

}  // namespace cobaltfence::time
