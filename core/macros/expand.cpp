// Expansion: item gating, the lint-allow prefix, and the attr macro's two forms.
#include "macros/expand.hpp"

#include "base/opt.hpp"
#include "base/str.hpp"
#include "macros/constfn.hpp"
#include "macros/lib.hpp"
#include "selector/expr.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"
#include "version/release.hpp"

namespace cobaltfence {

namespace {

Punct punct_at(char32_t ch, Spacing spacing, Span span) {
  Punct p = Punct::make(ch, spacing);
  if (span != Span::call_site()) p.set_span(span);
  return p;
}

Group group_at(Delimiter delimiter, TokenStream stream, Span span) {
  Group g = Group::make(delimiter, move(stream));
  if (span != Span::call_site()) g.set_span(span);
  return g;
}

// `#[<body>]`.
void push_attribute(TokenStream& out, TokenStream body, Span pound, Span bracket) {
  out.push(punct_at('#', Spacing::Alone, pound));
  out.push(group_at(Delimiter::Bracket, move(body), bracket));
}

}  // namespace

TokenStream allow_incompatible_msrv(TokenStream item) {
  TokenStream out;
  out.reserve(2 + item.trees().size());
  expand::push_allow_attribute(out, Span::call_site(), Span::call_site());
  // The item is moved, never read: a compiler stream stays unfetched.
  out.extend(move(item));
  return out;
}

namespace expand {

void push_allow_attribute(TokenStream& out, Span pound, Span bracket) {
  TokenStream path;
  path.reserve(4);
  path.push(Ident::make("clippy", bracket));
  path.push(punct_at(':', Spacing::Joint, bracket));
  path.push(punct_at(':', Spacing::Alone, bracket));
  path.push(Ident::make("incompatible_msrv", bracket));

  TokenStream attribute;
  attribute.reserve(2);
  attribute.push(Ident::make("allow", bracket));
  attribute.push(group_at(Delimiter::Parenthesis, move(path), bracket));
  push_attribute(out, move(attribute), pound, bracket);
}

void push_cfg_attr_attribute(TokenStream& out, TokenStream attributes, Span pound, Span bracket) {
  // `#[cfg_attr(all(), <attribute tokens>)]`: one attribute that applies every listed one.
  TokenStream list;
  list.reserve(3 + attributes.trees().size());
  list.push(Ident::make("all", bracket));
  list.push(group_at(Delimiter::Parenthesis, TokenStream(), bracket));
  list.push(punct_at(',', Spacing::Alone, bracket));
  list.extend(move(attributes));

  TokenStream body;
  body.reserve(2);
  body.push(Ident::make("cfg_attr", bracket));
  body.push(group_at(Delimiter::Parenthesis, move(list), bracket));
  push_attribute(out, move(body), pound, bracket);
}

void push_cfg_false_attribute(TokenStream& out, Span pound, Span bracket) {
  TokenStream inner;
  inner.reserve(2);
  inner.push(Ident::make("any", bracket));
  inner.push(group_at(Delimiter::Parenthesis, TokenStream(), bracket));

  TokenStream body;
  body.reserve(2);
  body.push(Ident::make("cfg", bracket));
  body.push(group_at(Delimiter::Parenthesis, move(inner), bracket));
  push_attribute(out, move(body), pound, bracket);
}

Opt<bool> release_holds(bool since, StrRef literal) {
  const Opt<std::uint16_t> minor = release::minor_of(literal);
  if (!minor) return kNone;
  // As Expr::Since and Expr::Before evaluate.
  const Bound bound = Bound::Stable(Release{*minor, kNone});
  return since ? ge(COBALTFENCE, bound) : lt(COBALTFENCE, bound);
}

Opt<TokenStream> gate_on_release(bool since, StrRef literal, TokenStream& item) {
  const Opt<bool> holds = release_holds(since, literal);
  if (!holds) return kNone;
  if (*holds) return allow_incompatible_msrv(move(item));
  return TokenStream();
}

TokenStream cfg(StrRef name, TokenStream args, TokenStream item) {
  Result<TokenStream> out = try_cfg(name, move(args), move(item));
  if (!out) return into_compile_error(move(out).error());
  return move(out).value();
}

Result<TokenStream> try_cfg(StrRef name, TokenStream args, TokenStream item) {
  // `name(args)`, or the bare `name` when there are no arguments, so that `#[stable()]` and
  // `#[stable]` read alike.
  Opt<Group> group;
  if (!args.is_empty()) group.emplace(Group::make(Delimiter::Parenthesis, move(args)));
  Result<Expr> condition = expr::parse_call(name, move(group));
  if (!condition) return move(condition).error();
  if (condition.value().eval(COBALTFENCE)) return allow_incompatible_msrv(move(item));
  return TokenStream();
}

Result<TokenStream> try_attr(Args args, TokenStream item) {
  if (!args.condition.eval(COBALTFENCE)) return item;

  if (args.then.kind == Then::Kind::Attribute) {
    TokenStream out;
    out.reserve(2 + item.trees().size());
    push_cfg_attr_attribute(out, move(args.then.tokens), Span::call_site(), Span::call_site());
    out.extend(move(item));
    return allow_incompatible_msrv(move(out));
  }

  Result<TokenStream> out = insert_const(move(item), args.then.keyword);
  if (!out) return move(out).error();
  return allow_incompatible_msrv(move(out).value());
}

}  // namespace expand

}  // namespace cobaltfence
