// Reading the attr macro's arguments: `<selector>, <attributes>` or `<selector>, const`.
#include "macros/attr.hpp"

#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence::attr {

bool parse(Ctx& cx, const TokenStream& args, Args* out) {
  IterImpl cursor = iter::new_(cx, args);
  const TokenTree* first = iter::peek(cx, cursor);
  out->selector_span = first != nullptr ? first->span : Span::call_site();
  if (!expr::parse(cx, cursor, &out->condition)) return false;
  if (!token::parse_punct(cx, cursor, ',')) return false;

  if (iter::peek(cx, cursor) == nullptr) {
    return fail(cx, Error::new_(Span::call_site(), "expected one or more attrs"));
  }

  // `const` counts only as the first token after the comma; later it is an attribute token.
  Span keyword;
  if (token::parse_optional_keyword(cx, cursor, "const", &keyword)) {
    (void)token::parse_optional_punct(cx, cursor, ',');
    if (!token::parse_end(cx, cursor)) return false;
    out->then = Then{Then::Kind::Const, keyword, TokenStream{}};
    return true;
  }
  out->then = Then{Then::Kind::Attribute, Span(), iter::collect(cx, cursor)};
  return true;
}

}  // namespace cobaltfence::attr
