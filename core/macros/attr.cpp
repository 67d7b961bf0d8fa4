// Reading the attr macro's arguments: `<selector>, <attributes>` or `<selector>, const`.
#include "macros/attr.hpp"

#include "base/opt.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence::attr {

Result<Args> parse(TokenStream args) {
  IterImpl cursor = iter::new_(move(args));
  Result<Expr> condition = expr::parse(cursor);
  if (!condition) return move(condition).error();
  if (Result<void> comma = token::parse_punct(cursor, ','); !comma) return move(comma).error();

  if (cursor.peek() == nullptr) return Error::new_(Span::call_site(), "expected one or more attrs");

  // `const` counts only as the first token after the comma; later it is an attribute token.
  if (Opt<Span> keyword = token::parse_optional_keyword(cursor, "const")) {
    (void)token::parse_optional_punct(cursor, ',');
    if (Result<void> end = token::parse_end(cursor); !end) return move(end).error();
    return Args{move(condition).value(), Then{Then::Kind::Const, *keyword, TokenStream()}};
  }
  return Args{move(condition).value(), Then{Then::Kind::Attribute, Span(), cursor.collect()}};
}

}  // namespace cobaltfence::attr
