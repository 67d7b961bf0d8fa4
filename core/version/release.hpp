// Stable release numbers as written in selectors: 1.34, 1.34.2.
#ifndef COBALTFENCE_RELEASE_HPP
#define COBALTFENCE_RELEASE_HPP

#include <cstdint>

#include "base/opt.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {

class IterImpl;

struct Release {
  std::uint16_t minor = 0;
  Opt<std::uint16_t> patch;  // absent when only 1.minor was written
};

namespace release {
// The minor number of the text of a literal `1.<minor>`; nothing for any other text.
Opt<std::uint16_t> minor_of(StrRef literal);
// The literal `1.<minor>`, optionally followed by `.` and the literal `<patch>`.
Opt<Release> try_parse(IterImpl& cursor);
// As try_parse; a failure is "expected rustc release number, like 1.31" over the whole group.
Result<Release> parse(const Group& group, IterImpl& cursor);
}  // namespace release

// An optional `+` then one or more ASCII digits, at most `max`. Shared by the release and date
// readers.
Opt<std::uint64_t> parse_unsigned(StrRef text, std::uint64_t max);

}  // namespace cobaltfence

#endif  // COBALTFENCE_RELEASE_HPP
