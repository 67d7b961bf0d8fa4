// Turning a function item into a const function by inserting `const` into its signature.
#ifndef COBALTFENCE_CONSTFN_HPP
#define COBALTFENCE_CONSTFN_HPP

#include <cstdint>

#include "tokens/error.hpp"

namespace cobaltfence {

// The last member of the qualifier run in front of `fn`; ranks rise in declaration order.
enum class Qualifiers : std::uint8_t { None = 0, Async = 1, Unsafe = 2, Extern = 3, Abi = 4 };

namespace qualifiers {
// Async, Unsafe or Extern for exactly `async`, `unsafe`, `extern`; None otherwise.
Qualifiers from_ident(const TokenTree& ident);
}  // namespace qualifiers

// Puts `const` (with `keyword`'s span) in front of the rising qualifier run that ends at the first
// top-level `fn`; "only allowed on a fn item" at `keyword` when there is none.
bool insert_const(Ctx& cx, const TokenStream& item, Span keyword, TokenStream* out);

}  // namespace cobaltfence

#endif  // COBALTFENCE_CONSTFN_HPP
