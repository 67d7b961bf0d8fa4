// The cursor: order of trees, look-ahead, and groups without delimiter seen through.
#include "tokens/iter.hpp"

#include <gtest/gtest.h>

#include "lexer.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::lex;
using testing::print;

// Every tree next() yields, printed, until the end.
std::vector<std::string> drain(IterImpl& it) {
  std::vector<std::string> out;
  while (Opt<TokenTree> t = it.next()) out.push_back(print(*t));
  return out;
}

TEST(Iter, YieldsTopLevelTreesAndDissolvesInvisibleGroups) {
  struct Case {
    const char* input;
    std::vector<std::string> trees;
  };
  const Case cases[] = {
      {"", {}},
      {"a (b c) d", {"a", "(b c)", "d"}},
      {"\xC2\xAB"
       "a b"
       "\xC2\xBB c",
       {"a", "b", "c"}},
      {"\xC2\xAB\xC2\xAB"
       "x"
       "\xC2\xBB\xC2\xBB",
       {"x"}},
      {"\xC2\xAB\xC2\xBB x", {"x"}},
      {"\xC2\xAB\xC2\xBB", {}},
      {"[\xC2\xAB"
       "a"
       "\xC2\xBB]",
       {"[\xC2\xAB"
        "a"
        "\xC2\xBB]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    IterImpl it = iter::new_(lex(c.input).stream);
    EXPECT_EQ(drain(it), c.trees);
    // A used-up cursor stays at its end.
    EXPECT_FALSE(it.next().has_value());
    EXPECT_EQ(it.peek(), nullptr);
  }
}

TEST(Iter, PeekConsumesNothing) {
  IterImpl it = iter::new_(lex("a b").stream);
  ASSERT_NE(it.peek(), nullptr);
  EXPECT_EQ(print(*it.peek()), "a");
  EXPECT_EQ(print(*it.peek()), "a");
  EXPECT_EQ(print(*it.next()), "a");
  EXPECT_EQ(print(*it.next()), "b");
  EXPECT_FALSE(it.next().has_value());
}

TEST(Iter, PeekSeesThroughInvisibleGroups) {
  IterImpl it = iter::new_(lex("\xC2\xAB\xC2\xAB"
                               "x"
                               "\xC2\xBB\xC2\xBB y")
                               .stream);
  ASSERT_NE(it.peek(), nullptr);
  EXPECT_EQ(print(*it.peek()), "x");
  EXPECT_EQ(drain(it), (std::vector<std::string>{"x", "y"}));
}

TEST(Iter, CollectTakesLookaheadFirstAndLeavesNoInvisibleGroup) {
  IterImpl a = iter::new_(lex("a b").stream);
  (void)a.peek();
  EXPECT_EQ(print(a.collect()), "a b");

  IterImpl b = iter::new_(lex("x \xC2\xAB"
                              "y z"
                              "\xC2\xBB")
                              .stream);
  TokenStream rest = b.collect();
  EXPECT_EQ(print(rest), "x y z");
  for (const TokenTree& t : rest.trees()) EXPECT_EQ(t.group(), nullptr);

  TokenStream out = lex("p").stream;
  IterImpl c = iter::new_(lex("q \xC2\xAB"
                              "r"
                              "\xC2\xBB")
                              .stream);
  c.append_to(out);
  EXPECT_EQ(print(out), "p q r");
}

TEST(Iter, OverAGroupLeavesTheGroupWhole) {
  testing::Lexed in =
      lex("(a \xC2\xAB"
          "b c"
          "\xC2\xBB [d])");
  const Group& group = *in.stream.trees().front().group();
  IterImpl it = iter::over(group);
  EXPECT_EQ(drain(it), (std::vector<std::string>{"a", "b", "c", "[d]"}));
  EXPECT_EQ(print(group.stream_ref()),
            "a \xC2\xAB"
            "b c"
            "\xC2\xBB [d]");
}

// Serves one compiler stream and counts its fetches.
class OneStreamHost : public HostApi {
 public:
  Vec<TokenTree> fetch(std::uint32_t handle) const override {
    ++fetches;
    EXPECT_EQ(handle, 7u);
    return lex("x , y").stream.into_trees();
  }
  mutable int fetches = 0;
};

TEST(Iter, OverAGroupOfACompilerStreamFetchesItAndLeavesItUnfetched) {
  OneStreamHost host;
  const Group group(Delimiter::Parenthesis, TokenStream::from_host(HostStream{&host, 7, false}),
                    Span(3), 11);
  IterImpl it = iter::over(group);
  EXPECT_EQ(host.fetches, 1);
  EXPECT_EQ(drain(it), (std::vector<std::string>{"x", ",", "y"}));
  EXPECT_EQ(print(group.stream_ref()), "<host 7>");
  EXPECT_EQ(group.host_ref(), 11u);
}

TEST(Iter, SizeHintIsAlwaysUnknown) {
  IterImpl it = iter::new_(lex("a").stream);
  const SizeHint unknown{0, kNone};
  EXPECT_EQ(it.size_hint(), unknown);
  (void)it.peek();
  EXPECT_EQ(it.size_hint(), unknown);
  (void)it.next();
  EXPECT_EQ(it.size_hint(), unknown);
}

TEST(Iter, KeepsSpansOfTreesFromInvisibleGroups) {
  testing::Lexed in =
      lex("\xC2\xAB"
          "a"
          "\xC2\xBB b");
  IterImpl it = iter::new_(std::move(in.stream));
  EXPECT_EQ(in.describe(it.next()->span()), "a");
  EXPECT_EQ(in.describe(it.next()->span()), "b");
}

}  // namespace
}  // namespace cobaltfence
