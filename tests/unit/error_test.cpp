// Errors over groups, and their rendering as compile_error! tokens.
#include "tokens/error.hpp"

#include <gtest/gtest.h>

#include "lexer.hpp"

namespace cobaltfence {
namespace {

using testing::lex;
using testing::Lexed;
using testing::print;

TEST(ErrorGroup, CoversTheGroupsContents) {
  struct Case {
    const char* input;  // one group
    const char* start;
    const char* end;
  };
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
    Group g = *in.stream.trees().front().group();
    Error e = Error::group(std::move(g), "m");
    EXPECT_EQ(in.describe(e.start_span()), c.start);
    EXPECT_EQ(in.describe(e.end_span()), c.end);
    EXPECT_EQ(e.message(), "m");
  }
}

TEST(IntoCompileError, NameAndBangAtStartBracesAndLiteralAtEnd) {
  TokenStream out = into_compile_error(Error::new2(Span(3), Span(7), "expected `(`"));
  EXPECT_EQ(print(out), "compile_error ! {\"expected `(`\"}");
  const auto& t = out.trees();
  ASSERT_EQ(t.size(), 3u);
  ASSERT_NE(t[0].ident(), nullptr);
  EXPECT_EQ(t[0].span(), Span(3));
  ASSERT_NE(t[1].punct(), nullptr);
  EXPECT_EQ(t[1].punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(t[1].span(), Span(3));
  ASSERT_NE(t[2].group(), nullptr);
  EXPECT_EQ(t[2].group()->delimiter(), Delimiter::Brace);
  EXPECT_EQ(t[2].span(), Span(7));
  const auto& inner = t[2].group()->stream_ref().trees();
  ASSERT_EQ(inner.size(), 1u);
  ASSERT_NE(inner[0].literal(), nullptr);
  EXPECT_EQ(inner[0].span(), Span(7));
  // Made tokens carry no compiler tree behind them.
  for (const TokenTree& tree : t) EXPECT_EQ(tree.host_ref(), kNoHostRef);
}

TEST(IntoCompileError, LiteralValueIsExactlyTheMessage) {
  for (const char* message : {"", "a \"quoted\" word", "back\\slash", "two\nlines"}) {
    SCOPED_TRACE(message);
    TokenStream out = into_compile_error(Error::new_(Span(5), message));
    const Literal* l = out.trees()[2].group()->stream_ref().trees()[0].literal();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->is_made_string());
    EXPECT_EQ(l->string_value(), message);
    for (const TokenTree& tree : out.trees()) EXPECT_EQ(tree.span(), Span(5));
  }
}

}  // namespace
}  // namespace cobaltfence
