// The eleven macros and the compiler version they serve.
#ifndef COBALTFENCE_LIB_HPP
#define COBALTFENCE_LIB_HPP

#include <cstdint>

#include "tokens/tokens.hpp"
#include "version/rustc.hpp"
#include "version/version.hpp"

// The build writes this header: COBALTFENCE_RUSTC_VV, what `rustc -vV` printed for the compiler
// the library serves, and COBALTFENCE_RUSTC_COMMAND, the command that printed it.
#include "cobaltfence_rustc.h"

namespace cobaltfence {

inline constexpr rustc::Reading kBuiltIn = rustc::read(COBALTFENCE_RUSTC_VV);

// The compiler the library serves, fixed when the library is built.
inline constexpr Version COBALTFENCE = kBuiltIn.version;

// The macros in the order the compiler learns them.
enum class Macro : std::uint8_t {
  Stable,
  Beta,
  Nightly,
  Since,
  Before,
  Not,
  Any,
  All,
  Attr,
  Cfg,
  Nested
};
inline constexpr std::uint32_t kMacroCount = 11;

// The eleven entries sit in their own namespace: the entry `attr` would otherwise clash with the
// argument module's namespace `attr`.
namespace lib {
TokenStream stable(TokenStream args, TokenStream item);
TokenStream beta(TokenStream args, TokenStream item);
TokenStream nightly(TokenStream args, TokenStream item);
TokenStream since(TokenStream args, TokenStream item);
TokenStream before(TokenStream args, TokenStream item);
TokenStream not_(TokenStream args, TokenStream item);  // (`not` is reserved in C++)
TokenStream any(TokenStream args, TokenStream item);
TokenStream all(TokenStream args, TokenStream item);
TokenStream attr(TokenStream args, TokenStream item);
TokenStream cfg(TokenStream input);
TokenStream nested(TokenStream args, TokenStream item);
}  // namespace lib

// The binding's one way in: `item` is ignored for Macro::Cfg, whose input is `args`.
// Throws InternalError on an impossible state.
TokenStream expand_macro(Macro macro, TokenStream args, TokenStream item);

}  // namespace cobaltfence

#endif  // COBALTFENCE_LIB_HPP
