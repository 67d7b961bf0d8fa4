// The token expectation helpers and their standard messages.
#include "tokens/token.hpp"

namespace cobaltfence::token {

namespace {

// Fails with "expected `<ch>`" at `span`; false.
bool expected_punct(Ctx& cx, Span span, char32_t c) {
  // UTF-8: the lead byte's marks by length, then six bits in each continuation byte.
  static constexpr unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  char utf8[4];
  const std::size_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  // Continuation bytes are filled from the last to the first, because each takes the lowest six
  // bits still in `c`; what is left at the end belongs in the lead byte. For U+00E9, `n` is 2: the
  // last byte is 0x80 | 0x29 = 0xA9, `c` becomes 3, and the lead byte is 0xC0 | 3 = 0xC3.
  for (std::size_t k = n - 1; k > 0; --k) {
    utf8[k] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  utf8[0] = static_cast<char>(kLead[n] | c);
  return fail(cx, Error::new_(span, cat(cx.arena, "expected `", StrRef(utf8, n), "`")));
}

}  // namespace

bool missing_paren(Ctx& cx, StrRef introducer, Span introducer_span) {
  return fail(cx,
              Error::new_(introducer_span, cat(cx.arena, "expected `(` after `", introducer, "`")));
}

const TokenTree* parse_paren(Ctx& cx, StrRef introducer, Span introducer_span, IterImpl& cursor) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr) {
    missing_paren(cx, introducer, introducer_span);
    return nullptr;
  }
  if (!is_paren_group(*peeked)) {
    fail_at(cx, peeked->span, "expected `(`");
    return nullptr;
  }
  // The peek has already opened any groups without delimiter in the way, so this yields the very
  // tree that was checked.
  return iter::next(cx, cursor);
}

// The tree is consumed even when it does not match. Spacing is not compared, so the first `:` of
// `::` satisfies a demand for `:`.
bool parse_punct(Ctx& cx, IterImpl& cursor, char32_t ch) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t != nullptr && is_punct(*t, ch)) return true;
  return expected_punct(cx, t != nullptr ? t->span : Span::call_site(), ch);
}

const TokenTree* parse_literal(Ctx& cx, IterImpl& cursor) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t != nullptr && t->kind == TreeKind::Literal) return t;
  fail_at(cx, t != nullptr ? t->span : Span::call_site(), "expected literal");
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

// The text is compared as written, so `r#since` does not match `since`. `*span` is written only on
// a match, and a false answer records no Error.
bool parse_optional_keyword(Ctx& cx, IterImpl& cursor, StrRef keyword, Span* span) {
  const TokenTree* peeked = iter::peek(cx, cursor);
  if (peeked == nullptr || !is_ident(*peeked, keyword)) return false;
  *span = iter::next(cx, cursor)->span;
  return true;
}

// Leftover groups without delimiter that hold nothing still count as the end, since the cursor
// sees through them.
bool parse_end(Ctx& cx, IterImpl& cursor) {
  const TokenTree* t = iter::next(cx, cursor);
  if (t == nullptr) return true;
  return fail_at(cx, t->span, "unexpected token");
}

}  // namespace cobaltfence::token
