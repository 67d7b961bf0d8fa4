// The eleven macros and the compiler version they serve.
#ifndef COBALTFENCE_LIB_HPP
#define COBALTFENCE_LIB_HPP

#include <cstdint>

#include "macros/nested.hpp"
#include "tokens/error.hpp"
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

// Each macro's name, in the order of Macro; a gate's name is also its selector's.
inline constexpr StrRef kMacroNames[kMacroCount] = {
    "stable", "beta", "nightly", "since", "before", "not", "any", "all", "attr", "cfg", "nested"};

// The entries of the three macros that are not gates sit in their own namespace: the entry `attr`
// would otherwise clash with the argument module's namespace `attr`. The eight gates differ only in
// their selector name, and expand_macro sends them to expand::cfg with it.
namespace lib {
TokenStream attr(Ctx& cx, const TokenStream& args, const TokenStream& item);
TokenStream cfg(Ctx& cx, const TokenStream& input);
// nested::expand (inline: the dispatch calls that directly).
inline TokenStream nested(Ctx& cx, const TokenStream& args, const TokenStream& item) {
  return nested::expand(cx, args, item);
}
}  // namespace lib

// The binding's one way in: `item` is ignored for Macro::Cfg, whose input is `args`.
// Leaves with Status::Internal on an impossible state.
TokenStream expand_macro(Ctx& cx, Macro macro, const TokenStream& args, const TokenStream& item);

}  // namespace cobaltfence

#endif  // COBALTFENCE_LIB_HPP
