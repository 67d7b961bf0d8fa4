// Expansion: item gating, the lint-allow prefix, and the attr macro's two forms.
#include "macros/expand.hpp"

#include "base/str.hpp"
#include "macros/constfn.hpp"
#include "macros/lib.hpp"
#include "macros/report.hpp"
#include "selector/expr.hpp"
#include "selector/stale.hpp"
#include "version/release.hpp"

namespace cobaltfence {

TokenStream allow_incompatible_msrv(Ctx& cx, const TokenStream& item) {
  TokenStream out{};
  // The extra 2 is for the prefix's top-level trees, `#` and the bracket group.
  reserve(cx, out, 2 + item.trees.size);
  expand::push_allow_attribute(cx, out, Span::call_site(), Span::call_site());
  // The item is appended, never read: a compiler stream stays unfetched.
  extend(cx, out, item);
  return out;
}

namespace expand {

void push_allow_attribute(Ctx& cx, TokenStream& out, Span pound, Span bracket) {
  push_template(cx, out, "#[allow(clippy::incompatible_msrv)]",
                Template{pound, bracket, StrRef(), Span(), nullptr});
}

// An empty `all()` is true, so the compiler applies the list unconditionally; callers evaluate the
// selector first and emit this only when it holds.
void push_cfg_attr_attribute(Ctx& cx, TokenStream& out, const TokenStream& attributes, Span pound,
                             Span bracket) {
  // One attribute that applies every listed one.
  push_template(cx, out, "#[cfg_attr(all(), %)]",
                Template{pound, bracket, StrRef(), Span(), &attributes});
}

// An empty `any()` is false, so the compiler drops whatever the attribute stands on. The nested
// walk needs this because it replaces only the attribute's own two trees, never the item behind
// them.
void push_cfg_false_attribute(Ctx& cx, TokenStream& out, Span pound, Span bracket) {
  push_template(cx, out, "#[cfg(any())]", Template{pound, bracket, StrRef(), Span(), nullptr});
}

// Writes `gate` only on success, so a caller can fall back to the full parser with the same Expr.
// For `1.80`, `minor` becomes 80 and the gate is Since or Before of that stable bound.
bool release_gate(bool since, StrRef literal, Expr* gate) {
  std::uint16_t minor;
  if (!release::minor_of(literal, &minor)) return false;
  const Bound bound = Bound::Stable(Release{minor, false, 0});
  *gate = since ? Expr::Since(bound) : Expr::Before(bound);
  return true;
}

bool gate_on_release(Ctx& cx, bool since, StrRef literal, const TokenStream& item,
                     TokenStream* out) {
  Expr gate;
  if (!release_gate(since, literal, &gate)) return false;
  report::Reports r{};
  // This path never calls report::check, so it fills in the reports itself; `record` then decides
  // in gated whether report::finish is needed.
  r.rust_version = rust_version::read();
  r.read = true;
  r.record = r.rust_version.recorded;
  // A stale gate is reported from the arguments, which this path does not read.
  if (r.rust_version.checked &&
      stale::decide(cx, gate, r.rust_version.minimum) != stale::Verdict::Live) {
    // Not a failure of the macro: `out` is still untouched, and the caller can take the full cfg
    // path.
    return false;
  }
  *out = gated(cx, r, item, gate.eval(COBALTFENCE));
  return true;
}

// With nothing to record or carry, report::finish is skipped and a gate that fails gives an empty
// stream. Otherwise finish runs even for a failing gate, with an empty prefix and `holds` false.
TokenStream gated(Ctx& cx, const report::Reports& r, const TokenStream& item, bool holds) {
  if (!r.record && r.notes.size == 0)
    return holds ? allow_incompatible_msrv(cx, item) : TokenStream{};
  TokenStream allow{};
  if (holds) push_allow_attribute(cx, allow, Span::call_site(), Span::call_site());
  return report::finish(cx, r, allow, item, holds);
}

TokenStream cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item) {
  TokenStream out;
  if (!try_cfg(cx, name, args, item, &out)) return into_compile_error(cx, cx.error);
  return out;
}

bool try_cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item,
             TokenStream* out) {
  // `name(args)`, or the bare `name` when there are no arguments, so that `#[stable()]` and
  // `#[stable]` read alike.
  TokenTree group;
  const bool has_args = !is_empty(args);
  // `group` is declared outside this branch because parse_call receives its address below.
  if (has_args) group = make_group(cx, Delimiter::Parenthesis, args);
  Expr condition;
  if (!expr::parse_call(cx, name, has_args ? &group : nullptr, &condition)) return false;
  report::Reports r{};
  // Runs before the condition is evaluated, so reports are collected whether or not the gate
  // holds.
  report::check(cx, r, condition, report::Effect::Gate, Span::call_site(), &args);
  *out = gated(cx, r, item, condition.eval(COBALTFENCE));
  return true;
}

bool try_attr(Ctx& cx, const Args& args, const TokenStream& item, TokenStream* out) {
  const bool is_const = args.then.kind == Then::Kind::Const;
  report::Reports r{};
  report::check(cx, r, args.condition, is_const ? report::Effect::Const : report::Effect::Attribute,
                args.selector_span);
  // Without reports, finish gives `attributes` then the item appended unread.
  TokenStream attributes{};
  // Passes true to finish although the condition failed: attr keeps its item and only leaves the
  // attributes off.
  if (!args.condition.eval(COBALTFENCE)) {
    *out = report::finish(cx, r, attributes, item, true);
    return true;
  }
  if (!is_const) {
    // Two attributes of two trees each make the 4.
    reserve(cx, attributes, 4 + item.trees.size);
    push_allow_attribute(cx, attributes, Span::call_site(), Span::call_site());
    push_cfg_attr_attribute(cx, attributes, args.then.tokens, Span::call_site(), Span::call_site());
    *out = report::finish(cx, r, attributes, item, true);
    return true;
  }
  TokenStream made{};
  // Reached only when the condition holds, so `const` on an item without `fn` is an error only
  // then.
  if (!insert_const(cx, item, args.then.keyword, &made)) return false;
  *out = gated(cx, r, made, true);
  return true;
}

}  // namespace expand

}  // namespace cobaltfence
