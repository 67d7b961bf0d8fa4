// The token model: unfetched compiler streams, and deep trees copied and dropped without recursion.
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

// Serves streams from lexed texts and counts fetches.
class FakeHost : public HostApi {
 public:
  std::map<std::uint32_t, std::string> texts;
  mutable int fetches = 0;
  Vec<TokenTree> fetch(std::uint32_t handle) const override {
    ++fetches;
    return lex(texts.at(handle)).stream.into_trees();
  }
};

TEST(TokenStream, UnfetchedStreamsStayUnfetchedUntilIterated) {
  FakeHost host;
  host.texts[4] = "fn f () {}";
  TokenStream out = lex("# [x]").stream;
  out.extend(TokenStream::from_host(HostStream{&host, 4, false}));
  EXPECT_FALSE(out.is_empty());
  EXPECT_EQ(print(out), "# [x] <host 4>");
  EXPECT_EQ(host.fetches, 0);
  EXPECT_EQ(print(iter::new_(std::move(out)).collect()), "# [x] fn f () {}");
  EXPECT_EQ(host.fetches, 1);
}

TEST(TokenStream, EmptinessOfUnfetchedStreamsIsKnownWithoutFetching) {
  FakeHost host;
  EXPECT_TRUE(TokenStream::from_host(HostStream{&host, 1, true}).is_empty());
  EXPECT_FALSE(TokenStream::from_host(HostStream{&host, 1, false}).is_empty());
  EXPECT_TRUE(TokenStream().is_empty());
  EXPECT_EQ(host.fetches, 0);
}

TEST(TokenStream, SplicesKeepTheirPlaceAmongTrees) {
  FakeHost host;
  host.texts[1] = "b";
  host.texts[2] = "d";
  TokenStream s = lex("a").stream;
  s.extend(TokenStream::from_host(HostStream{&host, 1, false}));
  TokenStream tail = lex("c").stream;
  tail.extend(TokenStream::from_host(HostStream{&host, 2, false}));
  s.extend(std::move(tail));
  s.push(Ident::make("e", Span()));
  EXPECT_EQ(print(s), "a <host 1> c <host 2> e");
  s.materialize();
  EXPECT_EQ(print(s), "a b c d e");
  EXPECT_TRUE(s.splices().empty());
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
  mixed.extend(TokenStream::from_host(HostStream{&host, 1, false}));
  mixed.extend(lex("d").stream);
  mixed.extend(TokenStream::from_host(HostStream{&host, 2, false}));
  Case cases[] = {
      {"made only", lex("x [y z]").stream, "x [y z]", "x [y z]", 0},
      {"one compiler stream", TokenStream::from_host(HostStream{&host, 1, false}), "<host 1>",
       "b (c)", 1},
      {"known empty", TokenStream::from_host(HostStream{&host, 9, true}), "<host 9>", "", 0},
      {"mixed", std::move(mixed), "a <host 1> d <host 2>", "a b (c) d e", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 1; round <= 2; ++round) {
      host.fetches = 0;
      TokenStream got;
      for (TokenTree& t : c.stream.to_trees()) got.push(std::move(t));
      EXPECT_EQ(print(got), c.trees);
      EXPECT_EQ(print(c.stream), c.printed);
      // Nothing is cached: the stream is the same the second time, so it is fetched again.
      EXPECT_EQ(host.fetches, c.fetches);
    }
  }
}

std::string nested(std::size_t depth) {
  return std::string(depth, '(') + "x" + std::string(depth, ')');
}

TEST(TokenStream, DeepNestingIsCopiedAndDroppedWithoutRecursion) {
  // Far deeper than any stack could recurse through.
  const std::size_t depth = 100000;
  TokenStream deep = lex(nested(depth)).stream;
  TokenStream copy = deep;
  const TokenStream* level = &copy;
  std::size_t seen = 0;
  while (!level->trees().empty() && level->trees().front().group() != nullptr) {
    level = &level->trees().front().group()->stream_ref();
    ++seen;
  }
  EXPECT_EQ(seen, depth);
  ASSERT_EQ(level->trees().size(), 1u);
  EXPECT_EQ(print(*level), "x");
  deep = std::move(copy);  // drops the original
}

TEST(TokenStream, TreesOfEveryDepthAroundTheRecursiveDropLimitAreCopiedWhole) {
  // Shallow trees are dropped recursively, deeper ones flattened first: both must free exactly
  // what they hold (the sanitizer and valgrind runs check), and copies must stay whole.
  for (std::size_t depth = 0; depth <= 8; ++depth) {
    SCOPED_TRACE(depth);
    const std::string text = "a " + nested(depth) + " [" + nested(depth) + "]";
    TokenStream s = lex(text).stream;
    TokenStream copy = s;
    s = TokenStream();
    EXPECT_EQ(print(copy), print(lex(text).stream));
  }
}

TEST(Lexer, SplitsTokensAsRustcDoes) {
  struct Case {
    const char* input;
    const char* printed;
    std::size_t top;
  };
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
    EXPECT_EQ(s.trees().size(), c.top);
  }
  TokenStream colons = lex("a::b").stream;
  EXPECT_EQ(colons.trees()[1].punct()->spacing(), Spacing::Joint);
  EXPECT_EQ(colons.trees()[2].punct()->spacing(), Spacing::Alone);
}

}  // namespace
}  // namespace cobaltfence
