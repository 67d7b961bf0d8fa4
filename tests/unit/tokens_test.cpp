// The token model: unfetched compiler streams and their place among made trees.
#include "tokens/tokens.hpp"

#include <gtest/gtest.h>

#include <map>

#include "lexer.hpp"
#include "tokens/host.hpp"
#include "tokens/iter.hpp"

namespace cobaltfence {
namespace {

using testing::lex;
using testing::print;

using testing::cx;

// Serves streams from lexed texts and counts fetches.
struct FakeHost {
  // The table points back at this object, and each stream made below points at the table. A copied
  // host would still answer through the original, and a host must outlive its streams.
  HostApi api{&FakeHost::answer, this};
  std::map<std::uint32_t, std::string> texts;
  int fetches = 0;

  static Array answer(Ctx&, const HostApi& api, std::uint32_t handle, bool) {
    FakeHost& self = *static_cast<FakeHost*>(api.self);
    ++self.fetches;
    // at() throws for a handle without a text, so a fetch that a test did not prepare for cannot
    // pass unnoticed.
    return lex(self.texts.at(handle)).stream.trees;
  }
  TokenStream stream(std::uint32_t handle, bool empty = false) {
    return from_host(cx(), HostStream{&api, handle, empty});
  }
};

TEST(TokenStream, UnfetchedStreamsStayUnfetchedUntilIterated) {
  FakeHost host;
  host.texts[4] = "fn f () {}";
  TokenStream out = lex("# [x]").stream;
  extend(cx(), out, host.stream(4));
  EXPECT_FALSE(is_empty(out));
  // Printing shows an unfetched stream as a placeholder with its handle, which lets a test look at
  // it without causing a fetch.
  EXPECT_EQ(print(out), "# [x] <host 4>");
  EXPECT_EQ(host.fetches, 0);
  IterImpl it = iter::new_(cx(), out);
  EXPECT_EQ(print(iter::collect(cx(), it)), "# [x] fn f () {}");
  EXPECT_EQ(host.fetches, 1);
}

TEST(TokenStream, EmptinessOfUnfetchedStreamsIsKnownWithoutFetching) {
  FakeHost host;
  // No text is registered for this handle: the answer has to come from the flag given when the
  // stream was made.
  EXPECT_TRUE(is_empty(host.stream(1, true)));
  EXPECT_FALSE(is_empty(host.stream(1)));
  EXPECT_TRUE(is_empty(TokenStream{}));
  EXPECT_EQ(host.fetches, 0);
}

TEST(TokenStream, SplicesKeepTheirPlaceAmongTrees) {
  FakeHost host;
  host.texts[1] = "b";
  host.texts[2] = "d";
  TokenStream s = lex("a").stream;
  extend(cx(), s, host.stream(1));
  TokenStream tail = lex("c").stream;
  extend(cx(), tail, host.stream(2));
  // The tail brings an unfetched stream of its own, which must land after `c` in the joined stream
  // and not at its place in the tail. The `e` pushed next must in turn come after that stream,
  // giving a, 1, c, 2, e.
  extend(cx(), s, tail);
  push(cx(), s, make_ident("e", Span()));
  EXPECT_EQ(print(s), "a <host 1> c <host 2> e");
  // This changes the stream itself: fetched trees take the place of the splices, and none remain.
  // to_trees, by contrast, leaves its stream as it was.
  materialize(cx(), s);
  EXPECT_EQ(print(s), "a b c d e");
  EXPECT_EQ(s.splices.size, 0u);
}

TEST(TokenStream, ToTreesCopiesMadeTreesAndFetchesWithoutChangingTheStream) {
  FakeHost host;
  host.texts[1] = "b (c)";
  host.texts[2] = "e";
  struct Case {
    const char* name;
    TokenStream stream;
    const char* printed;  // the stream itself, before and after
    const char* trees;    // what to_trees gives
    int fetches;          // per call
  };
  TokenStream mixed = lex("a").stream;
  extend(cx(), mixed, host.stream(1));
  extend(cx(), mixed, lex("d").stream);
  extend(cx(), mixed, host.stream(2));
  // The number of fetches equals the number of unfetched streams not known to be empty: two for
  // the mixed case, none for handle 9, which has no text and still prints as a placeholder.
  Case cases[] = {
      {"made only", lex("x [y z]").stream, "x [y z]", "x [y z]", 0},
      {"one compiler stream", host.stream(1), "<host 1>", "b (c)", 1},
      {"known empty", host.stream(9, true), "<host 9>", "", 0},
      {"mixed", mixed, "a <host 1> d <host 2>", "a b (c) d e", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 1; round <= 2; ++round) {
      // Reset in each round, so the count below is for one call and not a running total.
      host.fetches = 0;
      TokenStream got{};
      got.trees = to_trees(cx(), c.stream);
      EXPECT_EQ(print(got), c.trees);
      EXPECT_EQ(print(c.stream), c.printed);
      // Nothing is cached: the stream is the same the second time, so it is fetched again.
      EXPECT_EQ(host.fetches, c.fetches);
    }
  }
}

TEST(Lexer, SplitsTokensAsRustcDoes) {
  struct Case {
    const char* input;
    const char* printed;
    std::size_t top;
  };
  // The count covers top-level trees only, a group being one tree whatever it holds. "1.34.2"
  // gives the literal 1.34, a dot and 2, so three. In the fourth-from-last kind of input, a
  // lifetime such as 'b counts as two trees, the quote and the name.
  const Case cases[] = {
      {"1.34.2", "1.34 . 2", 3},
      {"2025-01-01", "2025 - 01 - 01", 5},
      {"1.", "1.", 1},
      {"1.34f32 1.3_4 01u8", "1.34f32 1.3_4 01u8", 3},
      {"r#const", "r#const", 1},
      {"clippy::incompatible_msrv", "clippy :: incompatible_msrv", 4},
      {"#[inline] pub(super) unsafe extern \"C\" fn f() {}",
       "# [inline] pub (super) unsafe extern \"C\" fn f () {}", 11},
      {"'a' '\\n' 'b: x", "'a' '\\n' 'b : x", 6},
      {"r#\"raw\"# b\"by\"", "r#\"raw\"# b\"by\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TokenStream s = lex(c.input).stream;
    EXPECT_EQ(print(s), c.printed);
    EXPECT_EQ(s.trees.size, c.top);
  }
  TokenStream colons = lex("a::b").stream;
  // The first colon is directly followed by another punctuation character and is joint; the second
  // is followed by an identifier and stands alone.
  EXPECT_EQ(trees_of(colons)[1].spacing, Spacing::Joint);
  EXPECT_EQ(trees_of(colons)[2].spacing, Spacing::Alone);
}

}  // namespace
}  // namespace cobaltfence
