// Diagnostics: errors over groups, the impossible state, and compile_error! invocations.
#include "tokens/error.hpp"

namespace cobaltfence {

Error Error::group(Ctx& cx, const TokenTree& group, StrRef message) {
  // The group's own top-level trees: a group without delimiter inside is one tree here.
  const Array trees = to_trees(cx, contents(group));
  if (trees.size == 0) return new2(group.span, group.span, message);
  const TokenTree* t = static_cast<const TokenTree*>(trees.data);
  return new2(t[0].span, t[trees.size - 1].span, message);
}

bool fail_at(Ctx& cx, Span span, const char* message) {
  cx.error = Error::new_(span, message);
  return false;
}

void unreachable(Ctx& cx) {
  leave(cx.arena, Status::Internal);
}

TokenStream into_compile_error(Ctx& cx, const Error& error) {
  TokenStream out{};
  reserve(cx, out, 3);
  push(cx, out, make_ident("compile_error", error.start_span));
  push(cx, out, make_punct('!', Spacing::Alone, error.start_span));
  TokenStream inner{};
  reserve(cx, inner, 1);
  push(cx, inner, make_string(cx, error.message, error.end_span));
  push(cx, out, make_group(cx, Delimiter::Brace, inner, error.end_span));
  return out;
}

}  // namespace cobaltfence
