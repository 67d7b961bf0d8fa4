// The C entry's byte formats: fetch answers in, result operations out, and the entry's statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "abi/wire.hpp"
#include "support.hpp"
#include "text.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::leaves;

using Bytes = std::vector<std::uint8_t>;

// Hand-built buffers, written the way the Rust side writes them.
class Buf {
 public:
  Buf& u8(std::uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Buf& u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Buf& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // Fetch answer trees: tree t has span t + 1, and a group's contents are stream t + 2.
  Buf& group(std::uint32_t tree, std::uint8_t delim) { return u8(0).u32(tree).u8(delim); }
  Buf& ident(std::uint32_t tree, std::string_view s) { return u8(1).u32(tree).text(s); }
  Buf& punct(std::uint32_t tree, std::uint32_t ch, bool joint) {
    return u8(2).u32(tree).u32(ch).u8(joint ? 1 : 0);
  }
  Buf& literal(std::uint32_t tree, std::string_view s) { return u8(3).u32(tree).text(s); }
  const Bytes& bytes() const { return b_; }

 private:
  Bytes b_;
};

// Reads result operations back as text, one word per operation, independently of the encoder:
// `tree#7 move#7 stream#1 copy#1 ident@0:allow punct@0:':'j lit@3:1u8 str@0:"msg" (@0 ... )`.
std::string show_result(const std::uint8_t* data, std::size_t len) {
  const Bytes b(data, data + len);
  std::size_t i = 0;
  auto u8 = [&]() -> std::uint32_t {
    if (i + 1 > b.size()) throw std::string("truncated");
    return b[i++];
  };
  auto u32 = [&]() {
    if (i + 4 > b.size()) throw std::string("truncated");
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= std::uint32_t{b[i++]} << (8 * k);
    return v;
  };
  auto text = [&]() {
    const std::uint32_t n = u32();
    if (i + n > b.size()) throw std::string("truncated");
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(i),
                  b.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    return s;
  };
  std::string out;
  try {
    while (i < b.size()) {
      if (!out.empty()) out += ' ';
      switch (u8()) {
        case 0:
          out += "tree#" + std::to_string(u32());
          break;
        case 1:
          out += "stream#" + std::to_string(u32());
          break;
        case 2: {
          const std::uint32_t span = u32();
          out += "ident@" + std::to_string(span) + ":" + text();
          break;
        }
        case 3: {
          const std::uint32_t span = u32();
          const std::uint32_t ch = u32();
          const std::uint32_t spacing = u8();
          out += "punct@" + std::to_string(span) + ":'" + static_cast<char>(ch) + "'" +
                 (spacing == 1   ? "j"
                  : spacing == 0 ? ""
                                 : "?");
          break;
        }
        case 4: {
          const std::uint32_t span = u32();
          out += "lit@" + std::to_string(span) + ":" + text();
          break;
        }
        case 5: {
          const std::uint32_t span = u32();
          out += "str@" + std::to_string(span) + ":\"" + text() + "\"";
          break;
        }
        case 6: {
          static constexpr const char* kOpen[] = {"(", "{", "[", "«", "?"};
          const std::uint32_t d = u8();
          out += std::string(kOpen[d < 4 ? d : 4]) + "@" + std::to_string(u32());
          break;
        }
        case 7:
          out += ")";
          break;
        case 8:
          out += "copy#" + std::to_string(u32());
          break;
        case 9:
          out += "move#" + std::to_string(u32());
          break;
        default:
          return out + "<bad op>";
      }
    }
  } catch (const std::string& e) {
    return out + "<" + e + ">";
  }
  return out;
}

// A compiler side that must not be asked: encoding sends unfetched streams back by handle.
Array no_fetch(Ctx&, const HostApi&, std::uint32_t handle, bool) {
  ADD_FAILURE() << "stream " << handle << " was fetched";
  return Array{};
}
const HostApi kNoFetch{&no_fetch, nullptr};

std::string show_result(const Bytes& b) {
  return show_result(b.data(), b.size());
}

// The result block of `s`, as the C entry hands it over.
cobaltfence_v1_buffer encode_block(const TokenStream& s, const wire::CHost* host = nullptr) {
  cobaltfence_v1_buffer block{reinterpret_cast<std::uint8_t*>(&block), 3};  // must be overwritten
  wire::encode_result_block(cx(), s, host, &block);
  return block;
}

// The result encoding of `s`, copied out.
Bytes encode(const TokenStream& s, const wire::CHost* host = nullptr) {
  const cobaltfence_v1_buffer block = encode_block(s, host);
  Bytes out(block.ptr, block.ptr + block.len);
  cobaltfence_v1_free(block);
  return out;
}

// The trees of a fetch answer, as an Array of TokenTree.
Array decode(const Bytes& b, std::uint32_t fetched = 0, const HostApi* api = nullptr) {
  return wire::decode_fetch_answer(cx(), fetched, b.data(), b.size(), api);
}

bool leaves_malformed(const Bytes& b, std::uint32_t fetched = 0) {
  return leaves([&] { (void)decode(b, fetched); }) == Status::Malformed;
}

const TokenTree* trees(const Array& a) {
  return static_cast<const TokenTree*>(a.data);
}

// A tree that stands for compiler tree `handle`, as decoding gives it.
TokenTree from_compiler(TokenTree t, std::uint32_t handle) {
  t.host_ref = handle;
  return t;
}

TokenStream host_stream(const HostApi& api, std::uint32_t handle, bool empty = false) {
  return from_host(cx(), HostStream{&api, handle, empty});
}

// --- fetch answers ------------------------------------------------------------------------------

TEST(FetchAnswer, DecodesEachKindWithItsHandleAndSpan) {
  const HostApi& api = kNoFetch;
  const Bytes b = Buf()
                      .ident(10, "r#match")
                      .punct(11, ':', true)
                      .punct(12, 0x1F600, false)
                      .literal(13, "b\"x\\n\"")
                      .group(14, 2)
                      .group(0xFFFFFFFDu, 3)
                      .bytes();
  const Array decoded = decode(b, 3, &api);
  ASSERT_EQ(decoded.size, 6u);
  const TokenTree* t = trees(decoded);

  ASSERT_EQ(t[0].kind, TreeKind::Ident);
  EXPECT_EQ(t[0].text, "r#match");
  EXPECT_EQ(t[0].host_ref, 10u);
  EXPECT_EQ(t[0].span, Span(11));
  // Texts are read in place, not copied.
  EXPECT_EQ(t[0].text.data(), reinterpret_cast<const char*>(b.data() + 9));

  ASSERT_EQ(t[1].kind, TreeKind::Punct);
  EXPECT_EQ(t[1].ch, U':');
  EXPECT_EQ(t[1].spacing, Spacing::Joint);
  EXPECT_EQ(t[1].host_ref, 11u);
  EXPECT_EQ(t[1].span, Span(12));
  ASSERT_EQ(t[2].kind, TreeKind::Punct);
  EXPECT_EQ(t[2].ch, U'\U0001F600');
  EXPECT_EQ(t[2].spacing, Spacing::Alone);

  ASSERT_EQ(t[3].kind, TreeKind::Literal);
  EXPECT_EQ(t[3].text, "b\"x\\n\"");
  EXPECT_EQ(t[3].value, nullptr);  // not a made string
  EXPECT_EQ(t[3].span, Span(14));

  // A group's contents stay with the compiler until someone iterates them, and are not known to
  // be empty until then.
  const TokenTree& g = t[4];
  ASSERT_EQ(g.kind, TreeKind::Group);
  EXPECT_EQ(g.delimiter, Delimiter::Bracket);
  EXPECT_EQ(g.span, Span(15));
  EXPECT_EQ(g.host_ref, 14u);
  EXPECT_EQ(contents(g).trees.size, 0u);
  ASSERT_EQ(contents(g).splices.size, 1u);
  EXPECT_EQ(splices_of(contents(g))[0].index, 0u);
  EXPECT_EQ(splices_of(contents(g))[0].host.handle, 16u);
  EXPECT_EQ(splices_of(contents(g))[0].host.api, &api);
  EXPECT_FALSE(is_empty(contents(g)));

  // The highest group handle whose stream handle still fits.
  const TokenTree& last = t[5];
  ASSERT_EQ(last.kind, TreeKind::Group);
  EXPECT_EQ(last.delimiter, Delimiter::None);
  EXPECT_EQ(last.span, Span(0xFFFFFFFEu));
  ASSERT_EQ(contents(last).splices.size, 1u);
  EXPECT_EQ(splices_of(contents(last))[0].host.handle, 0xFFFFFFFFu);
  EXPECT_NE(&contents(last), &contents(g));
}

TEST(FetchAnswer, EmptyAnswerIsAnEmptyStream) {
  EXPECT_EQ(wire::decode_fetch_answer(cx(), 0, nullptr, 0, nullptr).size, 0u);
  const std::uint8_t byte = 0;
  EXPECT_EQ(wire::decode_fetch_answer(cx(), 0, &byte, 0, nullptr).size, 0u);
  EXPECT_EQ(leaves([] { (void)wire::decode_fetch_answer(cx(), 0, nullptr, 1, nullptr); }),
            Status::Malformed);
}

TEST(FetchAnswer, RefusesMalformedTrees) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t fetched;
  };
  const Case cases[] = {
      {"unknown tag", Buf().u8(4).u32(1).bytes(), 0},
      {"delimiter 4", Buf().group(1, 4).bytes(), 0},
      // Group 3's contents are stream 5: fetching them must not answer with group 3 again.
      {"a group holding the stream being fetched", Buf().group(3, 3).bytes(), 5},
      {"a group from before the stream being fetched", Buf().group(2, 0).bytes(), 5},
      {"a group whose stream handle overflows", Buf().group(0xFFFFFFFEu, 0).bytes(), 0},
      {"spacing 2", Buf().u8(2).u32(1).u32('+').u8(2).bytes(), 0},
      {"surrogate char", Buf().punct(1, 0xD800, false).bytes(), 0},
      {"char above U+10FFFF", Buf().punct(1, 0x110000, false).bytes(), 0},
      {"reserved tree handle", Buf().ident(0xFFFFFFFFu, "x").bytes(), 0},
      {"text longer than the buffer", Buf().u8(1).u32(1).u32(5).u8('a').bytes(), 0},
      {"text length near 2^32", Buf().u8(3).u32(1).u32(0xFFFFFFFFu).u8('1').bytes(), 0},
      {"invalid UTF-8", Buf().u8(1).u32(1).u32(1).u8(0xFF).bytes(), 0},
      {"overlong UTF-8", Buf().u8(1).u32(1).u32(2).u8(0xC0).u8(0x80).bytes(), 0},
      {"UTF-8 surrogate", Buf().u8(1).u32(1).u32(3).u8(0xED).u8(0xA0).u8(0x80).bytes(), 0},
      {"UTF-8 cut short", Buf().u8(1).u32(1).u32(2).u8(0xE2).u8(0x82).bytes(), 0},
      {"a valid tree, then junk", Buf().ident(1, "x").u8(9).bytes(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(leaves_malformed(c.bytes, c.fetched));
  }
}

// Every cut of a valid answer either falls between trees (and yields the trees before it) or
// inside one (and is refused); nothing is read past the cut.
TEST(FetchAnswer, EveryTruncationIsRefusedOrEndsBetweenTrees) {
  std::vector<std::size_t> boundaries = {0};
  Buf b;
  b.group(1, 0);
  boundaries.push_back(b.bytes().size());
  b.ident(3, "héllo");
  boundaries.push_back(b.bytes().size());
  b.punct(4, '#', false);
  boundaries.push_back(b.bytes().size());
  b.literal(5, "\"s\"");
  boundaries.push_back(b.bytes().size());

  const Bytes& full = b.bytes();
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    // A heap copy of exactly n bytes, so that a read past the end shows under AddressSanitizer.
    std::vector<std::uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    cut.shrink_to_fit();
    std::size_t trees = 0;
    bool boundary = false;
    for (std::size_t k = 0; k < boundaries.size(); ++k) {
      if (boundaries[k] == n) {
        boundary = true;
        trees = k;
      }
    }
    std::size_t got = 0;
    const Status status = leaves([&] { got = decode(cut).size; });
    if (boundary) {
      EXPECT_EQ(status, Status::Ok);
      EXPECT_EQ(got, trees);
    } else {
      EXPECT_EQ(status, Status::Malformed);
    }
  }
}

// --- the C host ---------------------------------------------------------------------------------

// Serves canned answers by stream handle and counts the calls.
struct FakeHost {
  std::map<std::uint32_t, Bytes> answers;
  std::vector<std::uint32_t> asked;
  // The argument stream's answer, handed over with the call instead of fetched; null: not given.
  const Bytes* given = nullptr;
  // Whether fetch_shape is offered, and the streams asked through it (answered as by fetch).
  bool shape = false;
  std::vector<std::uint32_t> asked_shape;

  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<FakeHost*>(ctx);
    self->asked.push_back(stream);
    auto it = self->answers.find(stream);
    if (it == self->answers.end()) return 1;
    out->ptr = it->second.data();
    out->len = it->second.size();
    return 0;
  }
  static std::int32_t fetch_shape(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<FakeHost*>(ctx);
    const std::int32_t answered = fetch(ctx, stream, out);
    self->asked.pop_back();
    self->asked_shape.push_back(stream);
    return answered;
  }
  cobaltfence_v1_host c() {
    cobaltfence_v1_host h{this, &FakeHost::fetch, {nullptr, 0}, nullptr};
    if (given != nullptr) h.args_answer = {given->data(), given->size()};
    if (shape) h.fetch_shape = &FakeHost::fetch_shape;
    return h;
  }
};

TEST(CHost, FetchesNestedStreamsOnlyWhenIterated) {
  FakeHost fake;
  fake.answers[0] = Buf().ident(0, "f").group(1, 0).bytes();
  fake.answers[3] = Buf().literal(2, "1").bytes();
  const cobaltfence_v1_host c = fake.c();
  wire::CHost api;
  wire::chost_open(api, c);
  EXPECT_EQ(api.api.self, &api);

  const Array top = to_trees(cx(), host_stream(api.api, 0));
  ASSERT_EQ(top.size, 2u);
  EXPECT_EQ(fake.asked, std::vector<std::uint32_t>{0});

  const Array inner = to_trees(cx(), contents(trees(top)[1]));
  ASSERT_EQ(inner.size, 1u);
  ASSERT_EQ(trees(inner)[0].kind, TreeKind::Literal);
  EXPECT_EQ(trees(inner)[0].text, "1");
  EXPECT_EQ(trees(inner)[0].span, Span(3));
  EXPECT_EQ((std::vector<std::uint32_t>{0, 3}), fake.asked);
}

TEST(CHost, RefusedHandleAndMalformedAnswerAreMalformed) {
  FakeHost fake;
  fake.answers[0] = Buf().u8(1).u32(1).u32(3).u8('a').bytes();  // truncated text
  const cobaltfence_v1_host c = fake.c();
  wire::CHost api;
  wire::chost_open(api, c);
  EXPECT_EQ(leaves([&] { (void)fetch(cx(), api.api, 0); }), Status::Malformed);
  EXPECT_EQ(leaves([&] { (void)fetch(cx(), api.api, 7); }), Status::Malformed);
  EXPECT_EQ((std::vector<std::uint32_t>{0, 7}), fake.asked);
}

// --- results ------------------------------------------------------------------------------------

TEST(Result, MadeTokensAreEncodedWithTheirSpans) {
  TokenStream s{};
  push(cx(), s, make_ident("compile_error", Span(5)));
  TokenTree bang = make_punct('!', Spacing::Alone);
  set_span(bang, Span(5));
  push(cx(), s, bang);
  push(cx(), s, make_punct(':', Spacing::Joint));
  TokenStream inner{};
  TokenTree msg = make_string(cx(), "say \"hi\"");
  set_span(msg, Span(6));
  push(cx(), inner, msg);
  push(cx(), inner, make_literal("1u8", Span(2)));
  TokenTree braces = make_group(cx(), Delimiter::Brace, inner);
  set_span(braces, Span(6));
  push(cx(), s, braces);
  push(cx(), s, make_group(cx(), Delimiter::None, TokenStream{}));
  // The value of a made string goes out unescaped: the Rust side escapes it.
  EXPECT_EQ(show_result(encode(s)),
            "ident@5:compile_error punct@5:'!' punct@0:':'j {@6 str@6:\"say \"hi\"\" lit@2:1u8 ) "
            "«@0 )");
}

TEST(Result, CompilerTreesAndStreamsGoBackByHandleWithoutFetching) {
  const HostApi& api = kNoFetch;
  TokenStream s{};
  push(cx(), s, make_punct('#', Spacing::Alone));
  push(cx(), s, make_group(cx(), Delimiter::Parenthesis, host_stream(api, 0)));
  push(cx(), s, from_compiler(make_ident("since", Span(3)), 12));
  // A compiler group whose span changed is rebuilt around its still unfetched contents.
  TokenTree moved =
      from_compiler(make_group(cx(), Delimiter::Bracket, host_stream(api, 4), Span(9)), 13);
  set_span(moved, Span(2));
  push(cx(), s, moved);
  // A compiler literal whose span changed goes back as its text.
  TokenTree lit = from_compiler(make_literal("1.34", Span(8)), 14);
  set_span(lit, Span(0));
  push(cx(), s, lit);
  extend(cx(), s, host_stream(api, 1));
  extend(cx(), s, host_stream(api, 5, true));  // empty: nothing to send
  EXPECT_EQ(show_result(encode(s)),
            "punct@0:'#' (@0 stream#0 ) tree#12 [@2 stream#4 ) lit@0:1.34 stream#1");
}

TEST(Result, SplicesLandBetweenTheTreesTheyWereAddedBetween) {
  const HostApi& api = kNoFetch;
  TokenStream s = host_stream(api, 0);
  push(cx(), s, make_ident("a", Span(0)));
  extend(cx(), s, host_stream(api, 1));
  extend(cx(), s, host_stream(api, 2));
  push(cx(), s, make_ident("b", Span(0)));
  EXPECT_EQ(show_result(encode(s)), "stream#0 ident@0:a stream#1 stream#2 ident@0:b");
  EXPECT_EQ(show_result(encode(TokenStream{})), "");
}

// Only the last reference to a stream may move it on the Rust side; earlier ones are copies, at any
// depth and whatever other streams lie between.
TEST(Result, AStreamSentTwiceIsACopyBeforeItsLastReference) {
  const HostApi& api = kNoFetch;
  TokenStream s = host_stream(api, 1);
  extend(cx(), s, host_stream(api, 4));
  push(cx(), s, make_group(cx(), Delimiter::Parenthesis, host_stream(api, 1)));
  extend(cx(), s, host_stream(api, 1));
  extend(cx(), s, host_stream(api, 0));
  EXPECT_EQ(show_result(encode(s)), "copy#1 stream#4 (@0 copy#1 ) stream#1 stream#0");
  const cobaltfence_v1_buffer block = encode_block(s);
  EXPECT_EQ(show_result(Bytes(block.ptr, block.ptr + block.len)),
            "copy#1 stream#4 (@0 copy#1 ) stream#1 stream#0");
  cobaltfence_v1_free(block);
  for (const TokenStream& empty : {TokenStream{}, host_stream(api, 3, true)}) {
    const cobaltfence_v1_buffer none = encode_block(empty);
    EXPECT_EQ(none.ptr, nullptr);
    EXPECT_EQ(none.len, 0u);
  }
}

// A compiler group is moved at its last use on the Rust side, which also reads a tree for its span
// (span t + 1), for its contents (stream t + 2), and for a stream that was fetched (all of it).
TEST(Result, ACompilerGroupMovesAtItsLastUse) {
  static const HostApi& api = kNoFetch;
  // Compiler group 7: span 8, contents stream 9.
  static const auto group = [] {
    return from_compiler(make_group(cx(), Delimiter::Brace, host_stream(api, 9), Span(8)), 7);
  };
  static const auto at_its_span = [] { return make_ident("x", Span(8)); };
  struct Case {
    const char* name;
    TokenStream (*make)();
    const char* want;
  };
  const Case cases[] = {
      {"alone",
       [] {
         TokenStream s{};
         push(cx(), s, group());
         return s;
       },
       "move#7"},
      {"twice",
       [] {
         TokenStream s{};
         push(cx(), s, group());
         push(cx(), s, group());
         return s;
       },
       "tree#7 move#7"},
      {"its span used after",
       [] {
         TokenStream s{};
         push(cx(), s, group());
         push(cx(), s, at_its_span());
         return s;
       },
       "tree#7 ident@8:x"},
      {"its span used before",
       [] {
         TokenStream s{};
         push(cx(), s, at_its_span());
         push(cx(), s, group());
         return s;
       },
       "ident@8:x move#7"},
      {"its span on a made group after",
       [] {
         TokenStream s{};
         push(cx(), s, group());
         TokenTree made = make_group(cx(), Delimiter::Parenthesis, TokenStream{});
         set_span(made, Span(8));
         push(cx(), s, made);
         return s;
       },
       "tree#7 (@8 )"},
      {"its contents sent after",
       [] {
         TokenStream s{};
         push(cx(), s, group());
         extend(cx(), s, host_stream(api, 9));
         return s;
       },
       "tree#7 stream#9"},
      {"not a group",
       [] {
         TokenStream s{};
         push(cx(), s, from_compiler(make_ident("fn", Span(6)), 5));
         return s;
       },
       "tree#5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show_result(encode(c.make())), c.want);
  }

  // A stream the core fetched is sent as all its trees again: nothing may move then.
  FakeHost fake;
  fake.answers[1] = Bytes();
  const cobaltfence_v1_host c = fake.c();
  wire::CHost host;
  wire::chost_open(host, c);
  TokenStream s{};
  push(cx(), s, group());
  extend(cx(), s, host_stream(api, 1));
  EXPECT_EQ(show_result(encode(s, &host)), "move#7 stream#1");
  (void)fetch(cx(), host.api, 1);
  EXPECT_EQ(show_result(encode(s, &host)), "tree#7 stream#1");
  const cobaltfence_v1_buffer block = encode_block(s, &host);
  EXPECT_EQ(show_result(Bytes(block.ptr, block.ptr + block.len)), "tree#7 stream#1");
  cobaltfence_v1_free(block);

  // Past the fetches a host remembers, any stream may have been one of them.
  FakeHost busy;
  for (std::uint32_t k = 10; k < 19; ++k) busy.answers[k] = Bytes();
  const cobaltfence_v1_host bc = busy.c();
  wire::CHost busy_host;
  wire::chost_open(busy_host, bc);
  for (std::uint32_t k = 10; k < 18; ++k) (void)fetch(cx(), busy_host.api, k);
  EXPECT_EQ(show_result(encode(s, &busy_host)), "move#7 stream#1");
  (void)fetch(cx(), busy_host.api, 18);
  EXPECT_EQ(show_result(encode(s, &busy_host)), "tree#7 stream#1");
}

// The uses are sorted one way for short outputs and another for long ones: a group sent twice, in
// an order far from its handles', moves at its second reference only, whichever sort ran.
TEST(Result, EachGroupMovesAtItsLastUseInShortAndLongOutputs) {
  for (const std::uint32_t groups : {1u, 3u, 16u, 17u, 40u}) {
    SCOPED_TRACE(groups);
    TokenStream s{};
    std::string want;
    const auto group = [](std::uint32_t handle) {
      return from_compiler(make_group(cx(), Delimiter::Brace, TokenStream{}, Span()), handle);
    };
    // Handles descending, then ascending: the second reference of each comes last.
    for (std::uint32_t k = groups; k-- > 0;) {
      push(cx(), s, group(100 + k));
      want += (want.empty() ? "" : " ") + std::string("tree#") + std::to_string(100 + k);
    }
    for (std::uint32_t k = 0; k < groups; ++k) {
      push(cx(), s, group(100 + k));
      want += " move#" + std::to_string(100 + k);
    }
    EXPECT_EQ(show_result(encode(s)), want);
  }
}

// Deep made nesting is walked with an explicit stack: a recursive encoder would overflow here.
TEST(Result, DeeplyNestedMadeGroupsDoNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  TokenStream s{};
  push(cx(), s, make_ident("x", Span(1)));
  for (int k = 0; k < kDepth; ++k) {
    TokenStream outer{};
    push(cx(), outer, make_group(cx(), Delimiter::Parenthesis, s));
    s = outer;
  }
  const Bytes b = encode(s);
  // 6 bytes per open, 1 per close, 10 for the identifier.
  ASSERT_EQ(b.size(), static_cast<std::size_t>(kDepth) * 7 + 10);
  for (int k = 0; k < kDepth; ++k) {
    ASSERT_EQ(b[static_cast<std::size_t>(k) * 6], 6) << k;
    ASSERT_EQ(b[b.size() - 1 - static_cast<std::size_t>(k)], 7) << k;
  }
}

// --- the C entry --------------------------------------------------------------------------------

struct Call {
  std::int32_t status;
  std::string result;
};

Call run(std::uint32_t macro, FakeHost& fake, std::uint32_t args, bool args_empty,
         std::uint32_t item, bool item_empty) {
  const cobaltfence_v1_host c = fake.c();
  cobaltfence_v1_buffer out{reinterpret_cast<std::uint8_t*>(&fake), 99};  // must be overwritten
  const std::int32_t status =
      cobaltfence_v1_expand(macro, &c, args, args_empty ? 1 : 0, item, item_empty ? 1 : 0, &out);
  Bytes b;
  if (out.len != 0) b.assign(out.ptr, out.ptr + out.len);
  if (status != COBALTFENCE_V1_OK) {
    EXPECT_EQ(out.len, 0u);
  }
  cobaltfence_v1_free(out);
  return {status, show_result(b)};
}

TEST(Entry, GatedItemGoesBackAsOneStreamRefAndOnlyItsTopLevelIsRead) {
  // A kept item's top level is read for gates stacked below; it goes back whole, by handle.
  FakeHost fake;
  fake.answers[0] = Buf().literal(0, "1.80").bytes();
  fake.answers[1] = Buf().ident(1, "fn").ident(2, "f").group(3, 1).bytes();
  const Call kept = run(COBALTFENCE_V1_SINCE, fake, 0, false, 1, false);
  EXPECT_EQ(kept.status, COBALTFENCE_V1_OK);
  EXPECT_EQ(kept.result,
            "punct@0:'#' [@0 ident@0:allow (@0 ident@0:clippy punct@0:':'j punct@0:':' "
            "ident@0:incompatible_msrv ) ) stream#1");
  EXPECT_EQ(fake.asked, (std::vector<std::uint32_t>{0, 1}));

  const Call dropped = run(COBALTFENCE_V1_BETA, fake, 0, true, 1, false);
  EXPECT_EQ(dropped.status, COBALTFENCE_V1_OK);
  EXPECT_EQ(dropped.result, "");
}

TEST(Entry, CfgAnswersWithAnIdentAndErrorsWithCompileError) {
  FakeHost fake;
  fake.answers[0] = Buf().ident(0, "stable").bytes();
  fake.answers[1] = Buf().ident(1, "stable").ident(2, "stable").bytes();
  EXPECT_EQ(run(COBALTFENCE_V1_CFG, fake, 0, false, 0, false).result, "ident@0:true");
  EXPECT_EQ(run(COBALTFENCE_V1_CFG, fake, 1, false, 0, false).result,
            "ident@3:compile_error punct@3:'!' {@3 str@3:\"unexpected token\" )");
}

TEST(Entry, NestedSendsBackByHandleAllThatItDoesNotChange) {
  // `fn {a} {#[cobaltfence::beta] b}`: every group is looked into, attributes' brackets included,
  // and only the body with the gate is rebuilt; `fn`, `{a}` and `b` go back as they came.
  FakeHost fake;
  fake.answers[1] = Buf().ident(0, "fn").group(1, 1).group(2, 1).bytes();
  fake.answers[3] = Buf().ident(3, "a").bytes();
  fake.answers[4] = Buf().punct(4, '#', false).group(5, 2).ident(6, "b").bytes();
  fake.answers[7] = Buf()
                        .ident(7, "cobaltfence")
                        .punct(8, ':', true)
                        .punct(9, ':', false)
                        .ident(10, "beta")
                        .bytes();
  const std::string expected =
      "tree#0 move#1 {@3 punct@5:'#' [@6 ident@6:cfg (@6 ident@6:any (@6 ) ) ) tree#6 )";
  const Call out = run(COBALTFENCE_V1_NESTED, fake, 0, true, 1, false);
  EXPECT_EQ(out.status, COBALTFENCE_V1_OK);
  EXPECT_EQ(out.result, expected);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 3, 4, 7}), fake.asked);

  // Offered, the shape fetch serves the walk; only the attribute's brackets are fetched whole.
  // The texts left out of a shape answer are never read: the trees go back by handle.
  FakeHost shaped;
  shaped.shape = true;
  shaped.answers = fake.answers;
  shaped.answers[1] = Buf().ident(0, "").group(1, 1).group(2, 1).bytes();
  shaped.answers[3] = Buf().ident(3, "").bytes();
  shaped.answers[4] = Buf().punct(4, '#', false).group(5, 2).ident(6, "").bytes();
  const Call walked = run(COBALTFENCE_V1_NESTED, shaped, 0, true, 1, false);
  EXPECT_EQ(walked.status, COBALTFENCE_V1_OK);
  EXPECT_EQ(walked.result, expected);
  EXPECT_EQ((std::vector<std::uint32_t>{1, 3, 4}), shaped.asked_shape);
  EXPECT_EQ((std::vector<std::uint32_t>{7}), shaped.asked);
}

TEST(Entry, MalformedCallsComeBackAsMalformed) {
  FakeHost fake;
  fake.answers[0] = Buf().ident(0, "stable").u8(2).bytes();  // a tree cut short
  EXPECT_EQ(run(COBALTFENCE_V1_CFG, fake, 0, false, 0, true).status, COBALTFENCE_V1_MALFORMED);
  EXPECT_EQ(run(COBALTFENCE_V1_CFG, fake, 5, false, 0, true).status,
            COBALTFENCE_V1_MALFORMED);  // a handle the callback refuses
  // An undelimited group that holds its own stream would have the cursor fetch it forever.
  fake.answers[2] = Buf().group(0, 3).bytes();
  EXPECT_EQ(run(COBALTFENCE_V1_CFG, fake, 2, false, 0, true).status, COBALTFENCE_V1_MALFORMED);
  EXPECT_EQ(run(11, fake, 0, false, 1, false).status, COBALTFENCE_V1_MALFORMED);
  fake.answers[1] = Buf().ident(1, "fn").bytes();
  EXPECT_EQ(run(COBALTFENCE_V1_STABLE, fake, 0, true, 1, false).status, COBALTFENCE_V1_OK);
  cobaltfence_v1_buffer out{nullptr, 0};
  EXPECT_EQ(cobaltfence_v1_expand(COBALTFENCE_V1_STABLE, nullptr, 0, 1, 1, 0, &out),
            COBALTFENCE_V1_MALFORMED);
  const cobaltfence_v1_host no_callback{&fake, nullptr, {nullptr, 0}, nullptr};
  EXPECT_EQ(cobaltfence_v1_expand(COBALTFENCE_V1_STABLE, &no_callback, 0, 1, 1, 0, &out),
            COBALTFENCE_V1_MALFORMED);
  const cobaltfence_v1_host c = fake.c();
  EXPECT_EQ(cobaltfence_v1_expand(COBALTFENCE_V1_STABLE, &c, 0, 2, 1, 0, &out),
            COBALTFENCE_V1_MALFORMED);
  EXPECT_EQ(cobaltfence_v1_expand(COBALTFENCE_V1_STABLE, &c, 0, 1, 1, 0, nullptr),
            COBALTFENCE_V1_MALFORMED);
}

// The argument's answer handed over with the call gives what fetching it gives. For since and
// before whose argument is one literal, the entry decides from those bytes without reading them as
// tokens, so each such argument below, read either way, must give the same status and result.
TEST(Entry, ArgumentAnswerGivenWithTheCallActsAsItsFetch) {
  std::vector<Bytes> args;
  for (const char* text : {"1.34",
                           "1.0",
                           "1.95",
                           "1.96",
                           "1.034",
                           "1.65535",
                           "1.65536",
                           "1.99999999999999999999",
                           "1.",
                           "1",
                           "1.3a",
                           "1.34f32",
                           "1.3_4",
                           "1.+5",
                           "1.-5",
                           "2.34",
                           "11.34",
                           "01.34",
                           "1.34.2",
                           " 1.34",
                           "2025-01-01",
                           "\"1.34\"",
                           "\xff"
                           "1.34"}) {
    args.push_back(Buf().literal(0, text).bytes());
  }
  args.push_back(Buf().literal(0, "1.34").punct(1, '.', false).literal(2, "2").bytes());
  args.push_back(Buf().literal(0, "1.34").punct(1, ',', false).bytes());
  args.push_back(Buf().ident(0, "x").bytes());
  args.push_back(Buf().literal(kNoHostRef, "1.34").bytes());  // the reserved handle
  args.push_back(Buf().literal(0, "1.34").u8(3).bytes());     // a second tree cut short
  args.push_back(Buf().u8(3).u32(0).u32(9).u8('1').bytes());  // text cut short

  const std::uint32_t macros[] = {COBALTFENCE_V1_SINCE, COBALTFENCE_V1_BEFORE,
                                  COBALTFENCE_V1_STABLE, COBALTFENCE_V1_CFG};
  int shortcuts = 0;
  for (const Bytes& arg : args) {
    for (const std::uint32_t macro : macros) {
      // The item, which a gate that keeps it reads at its top level.
      const Bytes item = Buf().ident(40, "fn").ident(41, "f").punct(42, ';', false).bytes();
      FakeHost fetched;
      fetched.answers[0] = arg;
      fetched.answers[1] = item;
      const Call by_fetch = run(macro, fetched, 0, false, 1, false);
      FakeHost handed;
      handed.given = &arg;
      handed.answers[1] = item;
      const Call by_hand = run(macro, handed, 0, false, 1, false);
      const std::string shown = show_result(arg) + " for macro " + std::to_string(macro);
      EXPECT_EQ(by_hand.status, by_fetch.status) << shown;
      EXPECT_EQ(by_hand.result, by_fetch.result) << shown;
      EXPECT_EQ(std::count(handed.asked.begin(), handed.asked.end(), 0u), 0) << shown;
      const bool gate = macro == COBALTFENCE_V1_SINCE || macro == COBALTFENCE_V1_BEFORE;
      if (gate && by_fetch.status == COBALTFENCE_V1_OK &&
          by_fetch.result.find("compile_error") == std::string::npos) {
        ++shortcuts;
      }
    }
  }
  // Both gates over the releases that read (1.34, 1.0, 1.95, 1.96, 1.034, 1.65535, 1.+5), and
  // over 1.34.2 and a trailing comma, which take the token reading.
  EXPECT_EQ(shortcuts, 18);
}

}  // namespace
}  // namespace cobaltfence
