// The token expectation helpers and their standard messages.
#include "tokens/token.hpp"

namespace cobaltfence::token {

namespace {

// "expected `<ch>`"
StrRef expected_punct(Ctx& cx, char32_t c) {
  char utf8[4];
  std::size_t n;
  if (c < 0x80) {
    utf8[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    utf8[0] = static_cast<char>(0xC0 | (c >> 6));
    utf8[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    utf8[0] = static_cast<char>(0xE0 | (c >> 12));
    utf8[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    utf8[0] = static_cast<char>(0xF0 | (c >> 18));
    utf8[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  return cat(cx.arena, "expected `", StrRef(utf8, n), "`");
}

}  // namespace

Error missing_paren(Ctx& cx, StrRef introducer, Span introducer_span) {
  return Error::new_(introducer_span, cat(cx.arena, "expected `(` after `", introducer, "`"));
}

const TokenTree* parse_paren(Ctx& cx, StrRef introducer, Span introducer_span, IterImpl& cursor) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr) {
    fail(cx, missing_paren(cx, introducer, introducer_span));
    return nullptr;
  }
  if (!is_paren_group(*peeked)) {
    fail(cx, Error::new_(peeked->span, "expected `(`"));
    return nullptr;
  }
  return iter::next(cx, cursor);
}

bool parse_punct(Ctx& cx, IterImpl& cursor, char32_t ch) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t != nullptr && is_punct(*t, ch)) return true;
  return fail(cx, Error::new_(t != nullptr ? t->span : Span::call_site(), expected_punct(cx, ch)));
}

const TokenTree* parse_literal(Ctx& cx, IterImpl& cursor) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t != nullptr && t->kind == TreeKind::Literal) return t;
  fail(cx, Error::new_(t != nullptr ? t->span : Span::call_site(), "expected literal"));
  return nullptr;
}

const TokenTree* parse_optional_paren(Ctx& cx, IterImpl& cursor) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr || !is_paren_group(*peeked)) return nullptr;
  return iter::next(cx, cursor);
}

bool parse_optional_punct(Ctx& cx, IterImpl& cursor, char32_t ch) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr || !is_punct(*peeked, ch)) return false;
  iter::next(cx, cursor);
  return true;
}

bool parse_optional_keyword(Ctx& cx, IterImpl& cursor, StrRef keyword, Span* span) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr || !is_ident(*peeked, keyword)) return false;
  *span = iter::next(cx, cursor)->span;
  return true;
}

bool parse_end(Ctx& cx, IterImpl& cursor) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t == nullptr) return true;
  return fail(cx, Error::new_(t->span, "unexpected token"));
}

}  // namespace cobaltfence::token
