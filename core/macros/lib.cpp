// The eleven macro entries and the one dispatch the C entry calls.
#include "macros/lib.hpp"

#include "macros/attr.hpp"
#include "macros/expand.hpp"
#include "macros/nested.hpp"
#include "selector/expr.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"
#include "tokens/token.hpp"

namespace cobaltfence {

static_assert(kBuiltIn.ok, "could not read the compiler version from `" COBALTFENCE_RUSTC_COMMAND
                           "`; it printed:\n" COBALTFENCE_RUSTC_VV);

namespace {

// The cfg macro's inner step: the input is the whole selector, answered by `true` or `false`.
Result<TokenStream> try_cfg_macro(TokenStream input) {
  IterImpl cursor = iter::new_(move(input));
  Result<Expr> condition = expr::parse(cursor);
  if (!condition) return move(condition).error();
  if (Result<void> end = token::parse_end(cursor); !end) return move(end).error();
  TokenStream out;
  out.reserve(1);
  out.push(Ident::make(condition.value().eval(COBALTFENCE) ? "true" : "false", Span::call_site()));
  return out;
}

TokenStream render(Result<TokenStream> result) {
  if (!result) return into_compile_error(move(result).error());
  return move(result).value();
}

}  // namespace

namespace lib {

TokenStream stable(TokenStream args, TokenStream item) {
  return expand::cfg("stable", move(args), move(item));
}
TokenStream beta(TokenStream args, TokenStream item) {
  return expand::cfg("beta", move(args), move(item));
}
TokenStream nightly(TokenStream args, TokenStream item) {
  return expand::cfg("nightly", move(args), move(item));
}
TokenStream since(TokenStream args, TokenStream item) {
  return expand::cfg("since", move(args), move(item));
}
TokenStream before(TokenStream args, TokenStream item) {
  return expand::cfg("before", move(args), move(item));
}
TokenStream not_(TokenStream args, TokenStream item) {
  return expand::cfg("not", move(args), move(item));
}
TokenStream any(TokenStream args, TokenStream item) {
  return expand::cfg("any", move(args), move(item));
}
TokenStream all(TokenStream args, TokenStream item) {
  return expand::cfg("all", move(args), move(item));
}

TokenStream attr(TokenStream args, TokenStream item) {
  // The arguments are read in full before anything is evaluated; on failure the item is dropped.
  Result<Args> parsed = attr::parse(move(args));
  if (!parsed) return into_compile_error(move(parsed).error());
  return render(expand::try_attr(move(parsed).value(), move(item)));
}

TokenStream cfg(TokenStream input) {
  return render(try_cfg_macro(move(input)));
}

TokenStream nested(TokenStream args, TokenStream item) {
  return nested::expand(move(args), move(item));
}

}  // namespace lib

TokenStream expand_macro(Macro macro, TokenStream args, TokenStream item) {
  switch (macro) {
    case Macro::Stable:
      return lib::stable(move(args), move(item));
    case Macro::Beta:
      return lib::beta(move(args), move(item));
    case Macro::Nightly:
      return lib::nightly(move(args), move(item));
    case Macro::Since:
      return lib::since(move(args), move(item));
    case Macro::Before:
      return lib::before(move(args), move(item));
    case Macro::Not:
      return lib::not_(move(args), move(item));
    case Macro::Any:
      return lib::any(move(args), move(item));
    case Macro::All:
      return lib::all(move(args), move(item));
    case Macro::Attr:
      return lib::attr(move(args), move(item));
    case Macro::Cfg:
      return lib::cfg(move(args));
    case Macro::Nested:
      return lib::nested(move(args), move(item));
  }
  // The C entry checks the index before casting; no value outside the enumeration gets here.
  unreachable();
}

}  // namespace cobaltfence
