// Errors over groups, and their rendering as compile_error! tokens.
#include "tokens/error.hpp"

#include <gtest/gtest.h>

#include "lexer.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

TEST(ErrorGroup, CoversTheGroupsContents) {
  struct Case {
    const char* input;  // one group
    const char* start;
    const char* end;
  };
  // An empty group has nothing inside to point at, so the group's own span, described by its
  // opening delimiter, serves as both ends. A nested group counts as one tree: `([a] b)` starts at
  // `[`, not at `a`, and the undelimited group is both ends by itself. Its literal is split
  // because a hex escape takes in the hex digits that follow it, so `\xAB` directly before `a`
  // would become one longer escape.
  const Case cases[] = {
      {"()", "(", "("},
      {"(x)", "x", "x"},
      {"(x , y)", "x", "y"},
      {"(1.34 . 2)", "1.34", "2"},
      {"([a] b)", "[", "b"},
      {"(\xC2\xAB"
       "a b"
       "\xC2\xBB)",
       "\xC2\xAB", "\xC2\xAB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Lexed in = lex(c.input);
    Error e = Error::group(cx(), trees_of(in.stream)[0], "m");
    EXPECT_EQ(in.describe(e.start_span), c.start);
    EXPECT_EQ(in.describe(e.end_span), c.end);
    EXPECT_EQ(e.message, "m");
  }
}

TEST(IntoCompileError, NameAndBangAtStartBracesAndLiteralAtEnd) {
  // Two different spans show which tokens take the start and which the end; with equal ones a
  // mix-up would go unnoticed.
  TokenStream out = into_compile_error(cx(), Error::new2(Span(3), Span(7), "expected `(`"));
  EXPECT_EQ(print(out), "compile_error ! {\"expected `(`\"}");
  const TokenTree* t = trees_of(out);
  ASSERT_EQ(out.trees.size, 3u);
  EXPECT_EQ(t[0].kind, TreeKind::Ident);
  EXPECT_EQ(t[0].span, Span(3));
  ASSERT_EQ(t[1].kind, TreeKind::Punct);
  EXPECT_EQ(t[1].spacing, Spacing::Alone);
  EXPECT_EQ(t[1].span, Span(3));
  ASSERT_EQ(t[2].kind, TreeKind::Group);
  EXPECT_EQ(t[2].delimiter, Delimiter::Brace);
  EXPECT_EQ(t[2].span, Span(7));
  const TokenStream& inner = contents(t[2]);
  ASSERT_EQ(inner.trees.size, 1u);
  EXPECT_EQ(trees_of(inner)[0].kind, TreeKind::Literal);
  EXPECT_EQ(trees_of(inner)[0].span, Span(7));
  // Made tokens carry no compiler tree behind them.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t[k].host_ref, kNoHostRef);
}

TEST(IntoCompileError, LiteralValueIsExactlyTheMessage) {
  // `value` must hold the message as given, although a quote or a backslash needs escaping in a
  // literal's source text. The empty message still makes a literal.
  for (const char* message : {"", "a \"quoted\" word", "back\\slash", "two\nlines"}) {
    SCOPED_TRACE(message);
    TokenStream out = into_compile_error(cx(), Error::new_(Span(5), message));
    const TokenTree& l = trees_of(contents(trees_of(out)[2]))[0];
    ASSERT_EQ(l.kind, TreeKind::Literal);
    ASSERT_NE(l.value, nullptr);
    EXPECT_EQ(*l.value, message);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(trees_of(out)[k].span, Span(5));
  }
}

}  // namespace
}  // namespace cobaltfence
