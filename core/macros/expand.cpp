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

TokenStream allow_incompatible_msrv(TokenStream item) {
  TokenStream path;
  path.reserve(4);
  path.push(Ident::make("clippy", Span::call_site()));
  path.push(Punct::make(':', Spacing::Joint));
  path.push(Punct::make(':', Spacing::Alone));
  path.push(Ident::make("incompatible_msrv", Span::call_site()));

  TokenStream attribute;
  attribute.reserve(2);
  attribute.push(Ident::make("allow", Span::call_site()));
  attribute.push(Group::make(Delimiter::Parenthesis, move(path)));

  TokenStream out;
  out.reserve(2 + item.trees().size());
  out.push(Punct::make('#', Spacing::Alone));
  out.push(Group::make(Delimiter::Bracket, move(attribute)));
  // The item is moved, never read: a compiler stream stays unfetched.
  out.extend(move(item));
  return out;
}

namespace expand {

Opt<TokenStream> gate_on_release(bool since, StrRef literal, TokenStream& item) {
  const Opt<std::uint16_t> minor = release::minor_of(literal);
  if (!minor) return kNone;
  // As Expr::Since and Expr::Before evaluate.
  const Bound bound = Bound::Stable(Release{*minor, kNone});
  if (since ? ge(COBALTFENCE, bound) : lt(COBALTFENCE, bound)) {
    return allow_incompatible_msrv(move(item));
  }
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
    // `#[cfg_attr(all(), <attribute tokens>)]`: one attribute that applies every listed one.
    TokenStream list;
    list.reserve(3 + args.then.tokens.trees().size());
    list.push(Ident::make("all", Span::call_site()));
    list.push(Group::make(Delimiter::Parenthesis, TokenStream()));
    list.push(Punct::make(',', Spacing::Alone));
    list.extend(move(args.then.tokens));

    TokenStream body;
    body.reserve(2);
    body.push(Ident::make("cfg_attr", Span::call_site()));
    body.push(Group::make(Delimiter::Parenthesis, move(list)));

    TokenStream out;
    out.reserve(2 + item.trees().size());
    out.push(Punct::make('#', Spacing::Alone));
    out.push(Group::make(Delimiter::Bracket, move(body)));
    out.extend(move(item));
    return allow_incompatible_msrv(move(out));
  }

  Result<TokenStream> out = insert_const(move(item), args.then.keyword);
  if (!out) return move(out).error();
  return allow_incompatible_msrv(move(out).value());
}

}  // namespace expand

}  // namespace cobaltfence
