// Diagnostics: building errors and rendering them as compile_error! invocations.
#include "tokens/error.hpp"

namespace cobaltfence {

Error::Error(Span start, Span end, Str message)
    : start_span_(start), end_span_(end), message_(move(message)) {}
Error::Error(Error&& other) noexcept = default;
Error::~Error() = default;

Error Error::new_(Span span, Str message) {
  return new2(span, span, move(message));
}

Error Error::new2(Span start, Span end, Str message) {
  return Error(start, end, move(message));
}

Error Error::group(const Group& group, Str message) {
  // The group's own top-level trees: a group without delimiter inside is one tree here.
  const Span whole = group.span();
  const Vec<TokenTree> trees = group.stream_ref().to_trees();
  if (trees.empty()) return new2(whole, whole, move(message));
  const Span start = trees.front().span();
  const Span end = trees.size() > 1 ? trees.back().span() : start;
  return new2(start, end, move(message));
}

TokenStream into_compile_error(Error error) {
  TokenStream out;
  out.reserve(3);
  out.push(Ident::make("compile_error", error.start_span()));
  Punct bang = Punct::make('!', Spacing::Alone);
  bang.set_span(error.start_span());
  out.push(move(bang));
  Literal message = Literal::string(error.message());
  message.set_span(error.end_span());
  TokenStream inner;
  inner.reserve(1);
  inner.push(move(message));
  Group braces = Group::make(Delimiter::Brace, move(inner));
  braces.set_span(error.end_span());
  out.push(move(braces));
  return out;
}

void unreachable() {
  throw InternalError{};
}

}  // namespace cobaltfence
