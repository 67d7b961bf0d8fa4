// The token expectation helpers and their standard messages.
#include "tokens/token.hpp"

#include "base/str.hpp"

namespace cobaltfence::token {

namespace {

void append_utf8(Str& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// "expected `<ch>`"
Str expected_punct(char32_t ch) {
  Str m = "expected `";
  append_utf8(m, ch);
  m += '`';
  return m;
}

bool is_punct(const TokenTree& t, char32_t ch) {
  const Punct* p = t.punct();
  return p != nullptr && p->as_char() == ch;
}

}  // namespace

Error missing_paren(StrRef introducer, Span introducer_span) {
  return Error::new_(introducer_span, "expected `(` after `" + Str(introducer) + "`");
}

Result<Group> parse_paren(StrRef introducer, Span introducer_span, IterImpl& cursor) {
  const TokenTree* peeked = cursor.peek();
  if (peeked == nullptr) return missing_paren(introducer, introducer_span);
  if (!is_paren_group(*peeked)) return Error::new_(peeked->span(), "expected `(`");
  Opt<TokenTree> t = cursor.next();
  if (!t || t->group() == nullptr) unreachable();
  return move(*t->group());
}

Result<void> parse_punct(IterImpl& cursor, char32_t ch) {
  Opt<TokenTree> t = cursor.next();
  if (t && is_punct(*t, ch)) return {};
  return Error::new_(t ? t->span() : Span::call_site(), expected_punct(ch));
}

Opt<Group> parse_optional_paren(IterImpl& cursor) {
  const TokenTree* peeked = cursor.peek();
  if (peeked == nullptr || !is_paren_group(*peeked)) return kNone;
  Opt<TokenTree> t = cursor.next();
  if (!t || t->group() == nullptr) unreachable();
  return move(*t->group());
}

bool parse_optional_punct(IterImpl& cursor, char32_t ch) {
  const TokenTree* peeked = cursor.peek();
  if (peeked == nullptr || !is_punct(*peeked, ch)) return false;
  (void)cursor.next();
  return true;
}

Opt<Span> parse_optional_keyword(IterImpl& cursor, StrRef keyword) {
  const TokenTree* peeked = cursor.peek();
  if (peeked == nullptr) return kNone;
  const Ident* ident = peeked->ident();
  if (ident == nullptr || ident->to_string() != keyword) return kNone;
  Opt<TokenTree> t = cursor.next();
  if (!t) unreachable();
  return t->span();
}

Result<void> parse_end(IterImpl& cursor) {
  Opt<TokenTree> t = cursor.next();
  if (!t) return {};
  return Error::new_(t->span(), "unexpected token");
}

}  // namespace cobaltfence::token
