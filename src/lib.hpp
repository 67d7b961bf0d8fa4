// The eleven macros and the compiler version they serve.
#ifndef COBALTFENCE_LIB_HPP
#define COBALTFENCE_LIB_HPP

#include <cstdint>

#include "../host/tokens.hpp"
#include "version.hpp"

#if !defined(COBALTFENCE_MINOR) || !defined(COBALTFENCE_PATCH) || !defined(COBALTFENCE_CHANNEL)
#error "the build must define COBALTFENCE_MINOR, COBALTFENCE_PATCH and COBALTFENCE_CHANNEL"
#endif
// COBALTFENCE_CHANNEL: 0 stable, 1 beta, 2 nightly (with COBALTFENCE_NIGHTLY_YEAR, _MONTH, _DAY),
// 3 dev.
#if COBALTFENCE_CHANNEL == 2 && !defined(COBALTFENCE_NIGHTLY_YEAR)
#error "a nightly build must define COBALTFENCE_NIGHTLY_YEAR, _MONTH and _DAY"
#endif

namespace cobaltfence {

namespace detail {
constexpr Channel built_in_channel() {
#if COBALTFENCE_CHANNEL == 0
  return Channel::Stable();
#elif COBALTFENCE_CHANNEL == 1
  return Channel::Beta();
#elif COBALTFENCE_CHANNEL == 2
  return Channel::Nightly(
      Date{COBALTFENCE_NIGHTLY_YEAR, COBALTFENCE_NIGHTLY_MONTH, COBALTFENCE_NIGHTLY_DAY});
#elif COBALTFENCE_CHANNEL == 3
  return Channel::Dev();
#else
#error "COBALTFENCE_CHANNEL must be 0, 1, 2 or 3"
#endif
}
}  // namespace detail

// The compiler the library serves, fixed when the library is built.
inline constexpr Version COBALTFENCE{COBALTFENCE_MINOR, COBALTFENCE_PATCH,
                                     detail::built_in_channel()};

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
