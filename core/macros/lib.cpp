// The macros' entries and the one dispatch the C entry calls.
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

namespace lib {

TokenStream attr(Ctx& cx, const TokenStream& args, const TokenStream& item) {
  // The arguments are read in full before anything is evaluated; on failure the item is dropped.
  Args parsed;
  TokenStream out;
  if (!attr::parse(cx, args, &parsed) || !expand::try_attr(cx, parsed, item, &out)) {
    return into_compile_error(cx, cx.error);
  }
  return out;
}

TokenStream cfg(Ctx& cx, const TokenStream& input) {
  // The input is the whole selector, answered by `true` or `false`.
  IterImpl cursor = iter::new_(cx, input);
  Expr condition;
  if (!expr::parse(cx, cursor, &condition) || !token::parse_end(cx, cursor)) {
    return into_compile_error(cx, cx.error);
  }
  static constexpr StrRef kAnswers[] = {"false", "true"};
  TokenStream answer{};
  reserve(cx, answer, 1);
  push(cx, answer, make_ident(kAnswers[condition.eval(COBALTFENCE)], Span::call_site()));
  return answer;
}

}  // namespace lib

TokenStream expand_macro(Ctx& cx, Macro macro, const TokenStream& args, const TokenStream& item) {
  // The gating macros differ only in the selector name.
  if (macro <= Macro::All) {
    return expand::cfg(cx, kMacroNames[static_cast<int>(macro)], args, item);
  }
  switch (macro) {
    case Macro::Attr:
      return lib::attr(cx, args, item);
    case Macro::Cfg:
      return lib::cfg(cx, args);
    case Macro::Nested:
      return nested::expand(cx, args, item);
    default:
      break;
  }
  // The C entry checks the index before casting; no value outside the enumeration gets here.
  unreachable(cx);
}

}  // namespace cobaltfence
