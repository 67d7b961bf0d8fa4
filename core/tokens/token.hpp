// Demanding or optionally taking one token from a cursor, with the standard messages.
#ifndef COBALTFENCE_TOKEN_HPP
#define COBALTFENCE_TOKEN_HPP

#include "base/opt.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence::token {

// A parenthesized group after the keyword `introducer` at `introducer_span`; "expected `(`" at
// the tree found (left in the cursor), or "expected `(` after `<introducer>`" at the introducer
// when the input has ended.
Result<Group> parse_paren(StrRef introducer, Span introducer_span, IterImpl& cursor);
// parse_paren's error when nothing follows the introducer, for a reader that found no group
// without a cursor.
Error missing_paren(StrRef introducer, Span introducer_span);
// Takes the next tree; it must be the punctuation `ch` ("expected `<ch>`" otherwise).
Result<void> parse_punct(IterImpl& cursor, char32_t ch);
// A parenthesized group if one is next; nothing taken otherwise.
Opt<Group> parse_optional_paren(IterImpl& cursor);
// Takes the punctuation `ch` if it is next.
bool parse_optional_punct(IterImpl& cursor, char32_t ch);
// Takes the identifier spelled exactly `keyword` if it is next, and gives its span.
Opt<Span> parse_optional_keyword(IterImpl& cursor, StrRef keyword);
// Takes one tree if any is left, and fails with "unexpected token" at it.
Result<void> parse_end(IterImpl& cursor);

}  // namespace cobaltfence::token

#endif  // COBALTFENCE_TOKEN_HPP
