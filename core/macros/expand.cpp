// Expansion: item gating, the lint-allow prefix, and the attr macro's two forms.
#include "macros/expand.hpp"

#include "base/str.hpp"
#include "macros/constfn.hpp"
#include "macros/lib.hpp"
#include "macros/report.hpp"
#include "selector/expr.hpp"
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

TokenStream gated(Ctx& cx, report::Reports& r, const TokenStream& item, bool holds,
                  const report::Top* top) {
  // A dropped item without a note records nothing: it is not read.
  if ((!r.record || !holds) && r.notes.size == 0) {
    return holds ? allow_incompatible_msrv(cx, item) : TokenStream{};
  }
  TokenStream allow{};
  if (holds) push_allow_attribute(cx, allow, Span::call_site(), Span::call_site());
  return report::finish(cx, r, allow, item, holds, top);
}

TokenStream cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item) {
  TokenStream out;
  if (!try_cfg(cx, name, args, item, &out)) return into_compile_error(cx, cx.error);
  return out;
}

bool try_cfg(Ctx& cx, StrRef name, const TokenStream& args, const TokenStream& item,
             TokenStream* out) {
  Expr condition;
  // `since(1.80)`, the commonest gate, is read from the literal's text alone; every other is
  // `name(args)`, or the bare `name` when there are no arguments, so that `#[stable()]` and
  // `#[stable]` read alike.
  const Array given = to_trees(cx, args);
  const auto* a = static_cast<const TokenTree*>(given.data);
  // The names by size first: at -O0 the comparison of texts is a call.
  const StrRef since = kMacroNames[static_cast<int>(Macro::Since)];
  const StrRef before = kMacroNames[static_cast<int>(Macro::Before)];
  const bool is_since = name.size() == since.size() && name == since;
  const bool on_release = is_since || (name.size() == before.size() && name == before);
  if (!(given.size == 1 && a[0].kind == TreeKind::Literal && on_release &&
        release_gate(is_since, a[0].text, &condition))) {
    TokenTree group;
    const bool has_args = !is_empty(args);
    if (has_args) group = make_group(cx, Delimiter::Parenthesis, args);
    if (!expr::parse_call(cx, name, has_args ? &group : nullptr, &condition)) return false;
  }
  const Span selector = given.size != 0 ? a[0].span : Span::call_site();
  report::Reports r{};
  report::check(cx, r, condition, report::Effect::Gate, selector);
  // The gates stacked below this one, read from the top level of an item this gate keeps (a
  // dropped item is not read: that fetch would cost every dropped call more than the rest of its
  // expansion), which the output then reuses: with texts where a note needs to know what the item
  // is.
  report::Top top{nullptr, 0, r.notes.size != 0};
  const bool holds = condition.eval(COBALTFENCE);
  const bool read = holds && (r.rust_version.empty || r.rust_version.release);
  if (read) {
    const Array trees = top.texts ? to_trees(cx, item) : to_shape_trees(cx, item);
    top = report::Top{static_cast<const TokenTree*>(trees.data), trees.size, top.texts};
    report::check_stack(cx, r, condition, selector, top.trees, top.size);
  }
  *out = gated(cx, r, item, holds, read ? &top : nullptr);
  return true;
}

bool try_attr(Ctx& cx, const Args& args, const TokenStream& item, TokenStream* out) {
  const bool is_const = args.then.kind == Then::Kind::Const;
  report::Reports r{};
  report::check(cx, r, args.condition, is_const ? report::Effect::Const : report::Effect::Attribute,
                args.selector_span);
  // Without reports, finish gives `attributes` then the item appended unread.
  TokenStream attributes{};
  if (!args.condition.eval(COBALTFENCE)) {
    *out = report::finish(cx, r, attributes, item, true);
    return true;
  }
  if (!is_const) {
    reserve(cx, attributes, 4 + item.trees.size);
    push_allow_attribute(cx, attributes, Span::call_site(), Span::call_site());
    push_cfg_attr_attribute(cx, attributes, args.then.tokens, Span::call_site(), Span::call_site());
    *out = report::finish(cx, r, attributes, item, true);
    return true;
  }
  TokenStream made{};
  if (!insert_const(cx, item, args.then.keyword, &made)) return false;
  *out = gated(cx, r, made, true, nullptr);
  return true;
}

}  // namespace expand

}  // namespace cobaltfence
