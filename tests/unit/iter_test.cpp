// The cursor: order of trees, look-ahead, and groups without delimiter seen through.
#include "tokens/iter.hpp"

#include <gtest/gtest.h>

#include "lexer.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::print;

// Every tree next() yields, printed, until the end.
std::vector<std::string> drain(IterImpl& it) {
  std::vector<std::string> out;
  while (const TokenTree* t = iter::next(cx(), it)) out.push_back(print(*t));
  return out;
}

// Invisible groups dissolve at any depth, and an empty one yields nothing and doesn't end the
// iteration early. One inside brackets stays, because the cursor works on its own level and hands
// the bracket group out whole.
TEST(Iter, YieldsTopLevelTreesAndDissolvesInvisibleGroups) {
  struct Case {
    const char* input;
    std::vector<std::string> trees;
  };
  // The literals are split after the escape because a following `a` or `b` would be read as more
  // hex digits of it.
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
    IterImpl it = iter::new_(cx(), lex(c.input).stream);
    EXPECT_EQ(drain(it), c.trees);
    // A used-up cursor stays at its end.
    EXPECT_EQ(iter::next(cx(), it), nullptr);
    // Looking ahead at the end must not revive the cursor either.
    EXPECT_EQ(iter::peek(cx(), it), nullptr);
  }
}

// Repeated peeks give the same tree, and the next call to next() hands out that tree, not the one
// behind it.
TEST(Iter, PeekConsumesNothing) {
  IterImpl it = iter::new_(cx(), lex("a b").stream);
  ASSERT_NE(iter::peek(cx(), it), nullptr);
  EXPECT_EQ(print(*iter::peek(cx(), it)), "a");
  EXPECT_EQ(print(*iter::peek(cx(), it)), "a");
  EXPECT_EQ(print(*iter::next(cx(), it)), "a");
  EXPECT_EQ(print(*iter::next(cx(), it)), "b");
  EXPECT_EQ(iter::next(cx(), it), nullptr);
}

// The first peek has to open two nested groups to find `x`. Draining afterwards shows that the
// tree seen ahead is neither lost nor given twice.
TEST(Iter, PeekSeesThroughInvisibleGroups) {
  IterImpl it = iter::new_(cx(), lex("\xC2\xAB\xC2\xAB"
                                     "x"
                                     "\xC2\xBB\xC2\xBB y")
                                     .stream);
  ASSERT_NE(iter::peek(cx(), it), nullptr);
  EXPECT_EQ(print(*iter::peek(cx(), it)), "x");
  EXPECT_EQ(drain(it), (std::vector<std::string>{"x", "y"}));
}

TEST(Iter, CollectTakesLookaheadFirstAndLeavesNoInvisibleGroup) {
  // After the peek, `a` may already have left the underlying stream. Collecting must put it back
  // in front, or the result would be just "b".
  IterImpl a = iter::new_(cx(), lex("a b").stream);
  (void)iter::peek(cx(), a);
  EXPECT_EQ(print(iter::collect(cx(), a)), "a b");

  IterImpl b = iter::new_(cx(), lex("x \xC2\xAB"
                                    "y z"
                                    "\xC2\xBB")
                                    .stream);
  TokenStream rest = iter::collect(cx(), b);
  EXPECT_EQ(print(rest), "x y z");
  // The input has no group with delimiters, so a Group found here could only be an invisible one
  // that was copied instead of dissolved.
  for (std::uint32_t k = 0; k < rest.trees.size; ++k) {
    EXPECT_NE(trees_of(rest)[k].kind, TreeKind::Group);
  }

  // append_to adds to what the target already holds, so `p` has to stay in front.
  TokenStream out = lex("p").stream;
  IterImpl c = iter::new_(cx(), lex("q \xC2\xAB"
                                    "r"
                                    "\xC2\xBB")
                                    .stream);
  iter::append_to(cx(), c, out);
  EXPECT_EQ(print(out), "p q r");
}

TEST(Iter, OverAGroupLeavesTheGroupWhole) {
  testing::Lexed in =
      lex("(a \xC2\xAB"
          "b c"
          "\xC2\xBB [d])");
  // A reference to the tree in the stream, not a copy, so the last check looks at the very group
  // the cursor was made over.
  const TokenTree& group = trees_of(in.stream)[0];
  IterImpl it = iter::over(cx(), group);
  EXPECT_EQ(drain(it), (std::vector<std::string>{"a", "b", "c", "[d]"}));
  EXPECT_EQ(print(contents(group)),
            "a \xC2\xAB"
            "b c"
            "\xC2\xBB [d]");
}

// Serves one compiler stream and counts its fetches.
struct OneStreamHost {
  // Holds the address of this object, which answer() uses to find the counter. A copy would still
  // point at the first one, so the host must stay where it is.
  HostApi api{&OneStreamHost::answer, this};
  int fetches = 0;
  static Array answer(Ctx&, const HostApi& api, std::uint32_t handle, bool) {
    ++static_cast<OneStreamHost*>(api.self)->fetches;
    EXPECT_EQ(handle, 7u);
    // The trees are in the test's arena and outlive the temporary Lexed.
    return lex("x , y").stream.trees;
  }
};

TEST(Iter, OverAGroupOfACompilerStreamFetchesItAndLeavesItUnfetched) {
  OneStreamHost host;
  TokenTree group = make_group(cx(), Delimiter::Parenthesis,
                               from_host(cx(), HostStream{&host.api, 7, false}), Span(3));
  // A mark with no meaning of its own: it is compared at the end to show that iterating left the
  // group's field alone.
  group.host_ref = 11;
  IterImpl it = iter::over(cx(), group);
  // Checked before a tree is read: making the cursor does the one fetch.
  EXPECT_EQ(host.fetches, 1);
  EXPECT_EQ(drain(it), (std::vector<std::string>{"x", ",", "y"}));
  // The group still prints as a reference to the stream, so the fetched trees went to the cursor
  // and were not written back.
  EXPECT_EQ(print(contents(group)), "<host 7>");
  EXPECT_EQ(group.host_ref, 11u);
}

// The hint stays at a lower bound of 0 with no upper bound when fresh, after a peek and when used
// up, even though one tree is left in the first two states.
TEST(Iter, SizeHintIsAlwaysUnknown) {
  IterImpl it = iter::new_(cx(), lex("a").stream);
  auto unknown = [&] {
    const SizeHint h = iter::size_hint(it);
    return h.lower == 0 && !h.bounded;
  };
  EXPECT_TRUE(unknown());
  (void)iter::peek(cx(), it);
  EXPECT_TRUE(unknown());
  (void)iter::next(cx(), it);
  EXPECT_TRUE(unknown());
}

// The lexer records a token for the opening mark too, so describe would show that mark if `a` took
// over the span of its group.
TEST(Iter, KeepsSpansOfTreesFromInvisibleGroups) {
  testing::Lexed in =
      lex("\xC2\xAB"
          "a"
          "\xC2\xBB b");
  IterImpl it = iter::new_(cx(), in.stream);
  EXPECT_EQ(in.describe(iter::next(cx(), it)->span), "a");
  EXPECT_EQ(in.describe(iter::next(cx(), it)->span), "b");
}

}  // namespace
}  // namespace cobaltfence
