// Expansion: item gating, the lint-allow prefix, and the attr macro's expansion.
#ifndef COBALTFENCE_EXPAND_HPP
#define COBALTFENCE_EXPAND_HPP

#include "base/str.hpp"
#include "macros/attr.hpp"
#include "macros/report.hpp"
#include "selector/expr.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {

// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees, unchanged.
TokenStream allow_incompatible_msrv(Ctx& cx, const TokenStream& item);

namespace expand {
// The attributes that stand in for a gate or `attr`, appended to `out`: the `#` with the span
// `pound`, every other token with the span `bracket`.
// `#[allow(clippy::incompatible_msrv)]`
void push_allow_attribute(Ctx& cx, TokenStream& out, Span pound, Span bracket);
// `#[cfg_attr(all(), <attributes>)]`
void push_cfg_attr_attribute(Ctx& cx, TokenStream& out, const TokenStream& attributes, Span pound,
                             Span bracket);
// `#[cfg(any())]`
void push_cfg_false_attribute(Ctx& cx, TokenStream& out, Span pound, Span bracket);

// A gate's output: the item behind the prefix when it `holds`, nothing when not; with the record
// and the carriers of `r` where it has any. `top` is the item's top level where the gate has read
// it, else null.
TokenStream gated(Ctx& cx, report::Reports& r, const TokenStream& item, bool holds,
                  const report::Top* top);

// The eight gating macros: `name(args)` as a selector; the item behind the prefix when it holds,
// nothing when not, the compile-error rendering alone on failure.
TokenStream cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item);
bool try_cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item,
             TokenStream* out);

// That gate, `since(1.<minor>)` or `before(1.<minor>)`, in `gate`; false when the text is not a
// release `1.<minor>`.
bool release_gate(bool since, StrRef literal, Expr* gate);

// The attr macro once its arguments are read: the item untouched when the condition does not
// hold; otherwise behind the prefix, carrying `#[cfg_attr(all(), ...)]` or made const.
bool try_attr(Ctx& cx, const Args& args, const TokenStream& item, TokenStream* out);
}  // namespace expand

}  // namespace cobaltfence

#endif  // COBALTFENCE_EXPAND_HPP
