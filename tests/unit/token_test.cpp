// The expectation helpers: what each takes from the cursor, and each message at its span.
#include "tokens/token.hpp"

#include <gtest/gtest.h>

#include "lexer.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

// The rest of the cursor, printed.
std::string rest(IterImpl& it) {
  // Collecting drains the cursor, so this comes after the other checks on it. A helper called on
  // the same cursor afterwards sees an exhausted one.
  return print(iter::collect(cx(), it));
}

TEST(ParseParen, TakesAParenthesizedGroupSeenThroughInvisibleGroups) {
  // The second input wraps the group in the UTF-8 bytes of « and », which the test lexer turns
  // into an invisible group. The helper has to look inside it to find the parenthesis.
  for (const char* input : {"(1.34) x", "\xC2\xAB(1.34)\xC2\xBB x"}) {
    SCOPED_TRACE(input);
    IterImpl it = iter::new_(cx(), lex(input).stream);
    // The span stands for the introducer, here `since`. It matters only when the input has run
    // out, as the failure cases show.
    const TokenTree* g = token::parse_paren(cx(), "since", Span(99), it);
    ASSERT_TRUE(g);
    EXPECT_EQ(print(contents(*g)), "1.34");
    EXPECT_EQ(rest(it), "x");
  }
}

TEST(ParseParen, FailuresAndWhatStaysInTheCursor) {
  struct Case {
    const char* input;
    const char* message;
    const char* at;  // token described, or "introducer"
    const char* left;
  };
  // An empty cursor has no token to point at, so the message names the introducer and the error
  // takes its span. Otherwise the error sits at the token found, which is left in place: after
  // failing on "[1.34] x" the cursor still holds all of "[1.34] x".
  const Case cases[] = {
      {"", "expected `(` after `since`", "introducer", ""},
      {"[1.34] x", "expected `(`", "[", "[1.34] x"},
      {"{} x", "expected `(`", "{", "{} x"},
      {"1.34", "expected `(`", "1.34", "1.34"},
      {"beta", "expected `(`", "beta", "beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The lexed input is kept in a variable because describe() turns an error's span back into the
    // token of this same input.
    Lexed in = lex(c.input);
    IterImpl it = iter::new_(cx(), in.stream);
    const TokenTree* g = token::parse_paren(cx(), "since", Span(99), it);
    ASSERT_FALSE(g);
    EXPECT_EQ(cx().error.message, c.message);
    EXPECT_EQ(cx().error.start_span, cx().error.end_span);
    // Converting to std::string compares the characters; comparing two const char* would compare
    // addresses.
    if (std::string(c.at) == "introducer") {
      EXPECT_EQ(cx().error.start_span, Span(99));
    } else {
      EXPECT_EQ(in.describe(cx().error.start_span), c.at);
    }
    EXPECT_EQ(rest(it), c.left);
  }
}

TEST(ParsePunct, MatchesTheCharacterWhateverItsSpacing) {
  IterImpl it = iter::new_(cx(), lex(",= x").stream);  // `,` joint to `=`
  // The `,` is lexed as joint to the `=`, yet it matches alone and the `=` stays behind.
  EXPECT_TRUE(token::parse_punct(cx(), it, ','));
  EXPECT_EQ(rest(it), "= x");
}

TEST(ParsePunct, FailsAndDiscardsTheTreeTaken) {
  struct Case {
    const char* input;
    char32_t ch;
    const char* message;
    const char* at;
    const char* left;
  };
  // Unlike parse_paren, a mismatch here still uses up a tree: "; x" leaves "x", and "(a) b" loses
  // the whole group and leaves "b". With no tree to blame, the error falls back to the call site.
  // The last case shows that a character outside ASCII is written into the message as UTF-8, two
  // bytes for U+00E9.
  const Case cases[] = {
      {"; x", ',', "expected `,`", ";", "x"},
      {"", '-', "expected `-`", "call site", ""},
      {"(a) b", '.', "expected `.`", "(", "b"},
      {"x", U'\u00e9', "expected `\xC3\xA9`", "x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed in = lex(c.input);
    IterImpl it = iter::new_(cx(), in.stream);
    bool r = token::parse_punct(cx(), it, c.ch);
    ASSERT_FALSE(r);
    EXPECT_EQ(cx().error.message, c.message);
    EXPECT_EQ(in.describe(cx().error.start_span), c.at);
    EXPECT_EQ(cx().error.end_span, cx().error.start_span);
    EXPECT_EQ(rest(it), c.left);
  }
}

TEST(ParseLiteral, TakesTheNextTreeWhetherOrNotItIsALiteral) {
  struct Case {
    const char* input;
    const char* literal;  // the literal given, or nullptr when it fails
    const char* at;       // on failure: the token the error is at
    const char* left;
  };
  // In the invisible-group case the literal 2025 comes from inside the group, and the cursor then
  // goes on with "- 01" after it. That input is split into two string pieces because a hex escape
  // takes in every hex digit that follows, so `\xAB2025` would be read as one oversized escape. A
  // tree that is no literal is consumed as well: "(1) 2" leaves "2".
  const Case cases[] = {
      {"1.34 x", "1.34", nullptr, "x"},
      {"\"1.34\" x", "\"1.34\"", nullptr, "x"},
      {"'c'", "'c'", nullptr, ""},
      {"\xC2\xAB"
       "2025\xC2\xBB-01",
       "2025", nullptr, "- 01"},
      {"x 1", nullptr, "x", "1"},
      {"- 1", nullptr, "-", "1"},
      {"(1) 2", nullptr, "(", "2"},
      {"", nullptr, "call site", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed in = lex(c.input);
    IterImpl it = iter::new_(cx(), in.stream);
    const TokenTree* t = token::parse_literal(cx(), it);
    if (c.literal != nullptr) {
      ASSERT_TRUE(t != nullptr) << cx().error.message;
      EXPECT_EQ(print(*t), c.literal);
    } else {
      ASSERT_FALSE(t != nullptr) << print(*t);
      EXPECT_EQ(cx().error.message, "expected literal");
      EXPECT_EQ(in.describe(cx().error.start_span), c.at);
      EXPECT_EQ(cx().error.end_span, cx().error.start_span);
    }
    EXPECT_EQ(rest(it), c.left);
  }
}

TEST(OptionalHelpers, TakeOnlyWhatMatches) {
  {
    IterImpl it = iter::new_(cx(), lex("(a) b").stream);
    const TokenTree* g = token::parse_optional_paren(cx(), it);
    ASSERT_TRUE(g != nullptr);
    EXPECT_EQ(print(contents(*g)), "a");
    // The next tree is now `b`, so the second call returns null and must leave it for rest() to
    // find.
    EXPECT_FALSE(token::parse_optional_paren(cx(), it) != nullptr);
    EXPECT_EQ(rest(it), "b");
  }
  {
    IterImpl it = iter::new_(cx(), lex("[a]").stream);
    EXPECT_FALSE(token::parse_optional_paren(cx(), it) != nullptr);
    EXPECT_EQ(rest(it), "[a]");
  }
  {
    IterImpl it = iter::new_(cx(), lex(", ;").stream);
    EXPECT_TRUE(token::parse_optional_punct(cx(), it, ','));
    EXPECT_FALSE(token::parse_optional_punct(cx(), it, ','));
    EXPECT_EQ(rest(it), ";");
    // rest() has emptied the cursor, so this tries the helper at the end of input; the null peek
    // then confirms that nothing is left.
    EXPECT_FALSE(token::parse_optional_punct(cx(), it, ','));
    EXPECT_EQ(iter::peek(cx(), it), nullptr);
  }
}

TEST(ParseOptionalKeyword, MatchesTheExactIdentifierOnly) {
  {
    Lexed in = lex("const x");
    IterImpl it = iter::new_(cx(), in.stream);
    Span s;
    ASSERT_TRUE(token::parse_optional_keyword(cx(), it, "const", &s));
    EXPECT_EQ(in.describe(s), "const");
    EXPECT_EQ(rest(it), "x");
  }
  // Near misses: a raw identifier, another case, a longer word with the keyword as prefix, a
  // string literal, and no token. Each has to stay in the cursor, so what is left prints the same
  // as the input.
  for (const char* input : {"r#const", "Const", "constant", "\"const\"", ""}) {
    SCOPED_TRACE(input);
    IterImpl it = iter::new_(cx(), lex(input).stream);
    Span s;
    EXPECT_FALSE(token::parse_optional_keyword(cx(), it, "const", &s));
    EXPECT_EQ(rest(it), input);
  }
}

TEST(ParseEnd, SucceedsOnEmptyAndConsumesOneTreeOtherwise) {
  IterImpl empty = iter::new_(cx(), lex("").stream);
  EXPECT_TRUE(token::parse_end(cx(), empty));
  // An invisible group with nothing in it counts as the end, although the stream does hold a tree.
  IterImpl invisible = iter::new_(cx(), lex("\xC2\xAB\xC2\xBB").stream);
  EXPECT_TRUE(token::parse_end(cx(), invisible));

  Lexed in = lex("x y");
  IterImpl it = iter::new_(cx(), in.stream);
  bool r = token::parse_end(cx(), it);
  ASSERT_FALSE(r);
  EXPECT_EQ(cx().error.message, "unexpected token");
  EXPECT_EQ(in.describe(cx().error.start_span), "x");
  EXPECT_EQ(cx().error.end_span, cx().error.start_span);
  // The offending `x` was consumed when it was reported, so only `y` is left.
  EXPECT_EQ(rest(it), "y");
}

}  // namespace
}  // namespace cobaltfence
