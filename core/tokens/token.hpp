// Demanding or optionally taking one token from a cursor, with the standard messages. Failures
// leave their Error in the context.
#ifndef COBALTFENCE_TOKEN_HPP
#define COBALTFENCE_TOKEN_HPP

#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence::token {

// A parenthesized group after the keyword `introducer` at `introducer_span`; "expected `(`" at
// the tree found (left in the cursor), or "expected `(` after `<introducer>`" at the introducer
// when the input has ended. Null on failure.
const TokenTree* parse_paren(Ctx& cx, StrRef introducer, Span introducer_span, IterImpl& cursor);
// Fails with parse_paren's error for when nothing follows the introducer, for a reader that found
// no group without a cursor; false.
bool missing_paren(Ctx& cx, StrRef introducer, Span introducer_span);
// Takes the next tree; it must be the punctuation `ch` ("expected `<ch>`" otherwise).
bool parse_punct(Ctx& cx, IterImpl& cursor, char32_t ch);
// Takes the next tree; it must be a literal ("expected literal" at the tree taken, or at the call
// site when the input has ended). Null on failure.
const TokenTree* parse_literal(Ctx& cx, IterImpl& cursor);
// A parenthesized group if one is next; null, with nothing taken, otherwise.
const TokenTree* parse_optional_paren(Ctx& cx, IterImpl& cursor);
// Takes the punctuation `ch` if it is next.
bool parse_optional_punct(Ctx& cx, IterImpl& cursor, char32_t ch);
// Takes the identifier spelled exactly `keyword` if it is next, and gives its span.
bool parse_optional_keyword(Ctx& cx, IterImpl& cursor, StrRef keyword, Span* span);
// Takes one tree if any is left, and fails with "unexpected token" at it.
bool parse_end(Ctx& cx, IterImpl& cursor);

}  // namespace cobaltfence::token

#endif  // COBALTFENCE_TOKEN_HPP
