// Expansion: item gating, the lint-allow prefix, and the attr macro's expansion.
#ifndef COBALTFENCE_EXPAND_HPP
#define COBALTFENCE_EXPAND_HPP

#include "base/str.hpp"
#include "macros/attr.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {

// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees, unchanged.
TokenStream allow_incompatible_msrv(TokenStream item);

namespace expand {
// The attributes that stand in for a gate or `attr`, appended to `out`: the `#` with the span
// `pound`, every other token with the span `bracket`.
// `#[allow(clippy::incompatible_msrv)]`
void push_allow_attribute(TokenStream& out, Span pound, Span bracket);
// `#[cfg_attr(all(), <attributes>)]`
void push_cfg_attr_attribute(TokenStream& out, TokenStream attributes, Span pound, Span bracket);
// `#[cfg(any())]`
void push_cfg_false_attribute(TokenStream& out, Span pound, Span bracket);

// The eight gating macros: `name(args)` as a selector; the item behind the prefix when it holds,
// nothing when not, the compile-error rendering alone on failure.
TokenStream cfg(StrRef name, TokenStream args, TokenStream item);
Result<TokenStream> try_cfg(StrRef name, TokenStream args, TokenStream item);

// `since(<literal>)` (or `before`, when `since` is false) whose one argument tree is a literal
// with the text `literal`: what cfg gives for it, read from the text alone, when that is a
// release `1.<minor>`; nothing otherwise, and `item` is left as it was. The commonest gate skips
// the token reading that cfg does for every other argument.
Opt<TokenStream> gate_on_release(bool since, StrRef literal, TokenStream& item);
// Whether that gate holds; nothing when the text is not a release `1.<minor>`.
Opt<bool> release_holds(bool since, StrRef literal);

// The attr macro once its arguments are read: the item untouched when the condition does not
// hold; otherwise behind the prefix, carrying `#[cfg_attr(all(), ...)]` or made const.
Result<TokenStream> try_attr(Args args, TokenStream item);
}  // namespace expand

}  // namespace cobaltfence

#endif  // COBALTFENCE_EXPAND_HPP
