// Stable release numbers as written in selectors: 1.34, 1.34.2.
#ifndef COBALTFENCE_RELEASE_HPP
#define COBALTFENCE_RELEASE_HPP

#include <cstdint>

#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {

struct Release {
  std::uint16_t minor = 0;
  bool has_patch = false;  // false when only 1.minor was written
  std::uint16_t patch = 0;
};

namespace release {
// The minor number of the text of a literal `1.<minor>`; false for any other text.
bool minor_of(StrRef literal, std::uint16_t* minor);
// The literal `1.<minor>`, optionally followed by `.` and the literal `<patch>`; false (no error
// recorded) otherwise.
bool try_parse(Ctx& cx, IterImpl& cursor, Release* out);
// As try_parse; a failure is "expected rustc release number, like 1.31" over the whole group.
bool parse(Ctx& cx, const TokenTree& group, IterImpl& cursor, Release* out);
}  // namespace release

// An optional `+` then one or more ASCII digits, at most `max`. Shared by the release and date
// readers.
bool parse_unsigned(StrRef text, std::uint64_t max, std::uint64_t* out);

}  // namespace cobaltfence

#endif  // COBALTFENCE_RELEASE_HPP
