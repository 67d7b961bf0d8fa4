// Texts in the unit tests' notation as the fetch answers the compiler side would send for them.
//
//   std::optional<std::vector<Bytes>> a = fetch_answers("since(1.34)", "fn f() {}");
//   (*a)[0] answers stream 0 (the arguments), (*a)[1] stream 1 (the item), the rest the groups
#ifndef COBALTFENCE_FUZZ_WIRE_TEXT_HPP
#define COBALTFENCE_FUZZ_WIRE_TEXT_HPP

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace cobaltfence::fuzz {

using Bytes = std::vector<std::uint8_t>;

// One answer per stream handle: 0 the arguments, 1 the item, t + 2 the contents of group t (the
// handles in between answer nothing). Every token gets its own tree handle, numbered from 0 across
// both texts. Nothing when a text does not lex.
std::optional<std::vector<Bytes>> fetch_answers(std::string_view args, std::string_view item);

}  // namespace cobaltfence::fuzz

#endif  // COBALTFENCE_FUZZ_WIRE_TEXT_HPP
