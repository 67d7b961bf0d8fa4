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

// One answer per stream: 0 the arguments, 1 the item, then one per group in the order the groups
// open. Every token gets its own tree handle and span, numbered from 1. Nothing when a text does
// not lex.
std::optional<std::vector<Bytes>> fetch_answers(std::string_view args, std::string_view item);

}  // namespace cobaltfence::fuzz

#endif  // COBALTFENCE_FUZZ_WIRE_TEXT_HPP
