// Today's date, shown as the example in two error messages; never used to evaluate a selector.
#ifndef COBALTFENCE_TIME_HPP
#define COBALTFENCE_TIME_HPP

#include <cstdint>

#include "base/str.hpp"
#include "version/date.hpp"

namespace cobaltfence::time {

// The date the messages show when the clock cannot be used, and under the package name below.
inline constexpr Date kFixedDate{2025, 2, 25};
inline constexpr StrRef kFixedDatePackage = "cobaltfence-tests";

// The pure computation behind try_today: `package` is the bytes of CARGO_PKG_NAME (null when
// unset), `seconds` the whole seconds since the Unix epoch (null when the clock is before it).
// False under the fixed-date package, before 2016-03-01, or past the year 65535.
bool date_at(const StrRef* package, const std::int64_t* seconds, Date* out);

// Reads CARGO_PKG_NAME and the wall clock.
bool try_today(Date* out);
Date today();

}  // namespace cobaltfence::time

#endif  // COBALTFENCE_TIME_HPP
