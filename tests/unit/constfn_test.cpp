// Tests of const insertion into a function item's signature.
#include "macros/constfn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

// The `const` of the macro's arguments followed by the item, lexed together so that every span
// names one token: the keyword is "const", the item's own tokens follow.
struct Input {
  Lexed lexed;
  Span keyword;
  TokenStream item;
};

Input input(std::string_view item) {
  Input in{lex("const " + std::string(item)), Span(), TokenStream{}};
  const TokenTree* trees = trees_of(in.lexed.stream);
  in.keyword = trees[0].span;
  for (std::size_t k = 1; k < in.lexed.stream.trees.size; ++k) push(cx(), in.item, trees[k]);
  return in;
}

struct Case {
  const char* item;
  const char* expected;
};

constexpr Case kInserted[] = {
    {"fn f() {}", "const fn f () {}"},
    {"pub fn f() {}", "pub const fn f () {}"},
    {"#[inline] pub(super) unsafe fn f() {}", "# [inline] pub (super) const unsafe fn f () {}"},
    {"async unsafe fn f() {}", "const async unsafe fn f () {}"},
    {"unsafe extern \"C\" fn f() {}", "const unsafe extern \"C\" fn f () {}"},
    {"async unsafe extern \"C\" fn f() {}", "const async unsafe extern \"C\" fn f () {}"},
    {"extern fn f() {}", "const extern fn f () {}"},
    {"pub(crate) extern \"C\" fn f() {}", "pub (crate) const extern \"C\" fn f () {}"},
    // Ranks must rise strictly; the token that breaks the run never starts a new one.
    {"unsafe async fn f() {}", "unsafe async const fn f () {}"},
    {"extern \"C\" unsafe fn f() {}", "extern \"C\" unsafe const fn f () {}"},
    {"unsafe unsafe fn f() {}", "unsafe unsafe const fn f () {}"},
    {"extern \"C\" \"C\" fn f() {}", "extern \"C\" \"C\" const fn f () {}"},
    // Any literal after `extern` is its ABI; a literal anywhere else ends the run.
    {"extern 1 fn f() {}", "const extern 1 fn f () {}"},
    {"unsafe \"C\" fn f() {}", "unsafe \"C\" const fn f () {}"},
    {"unsafe; fn f() {}", "unsafe ; const fn f () {}"},
    // Exact text only.
    {"Async unsafe fn f() {}", "Async const unsafe fn f () {}"},
    {"r#unsafe fn f() {}", "r#unsafe const fn f () {}"},
    {"Fn f() fn g() {}", "Fn f () const fn g () {}"},
    // An existing `const` is an ordinary token.
    {"const fn f() {}", "const const fn f () {}"},
    {"const unsafe fn f() {}", "const const unsafe fn f () {}"},
    // The first top-level `fn` wins, wherever it stands.
    {"type F = fn();", "type F = const fn () ;"},
    {"fn f() {} fn g() {}", "const fn f () {} fn g () {}"},
    {"impl T { fn f() {} } fn g() {}", "impl T {fn f () {}} const fn g () {}"},
    // Undelimited groups are seen through and do not survive.
    {"«pub unsafe» fn f() {}", "pub const unsafe fn f () {}"},
    {"«pub «unsafe fn»» f() {}", "pub const unsafe fn f () {}"},
    {"unsafe fn f() «{}»", "const unsafe fn f () {}"},
    {"«» fn f() {}", "const fn f () {}"},
};

TEST(InsertConst, PutsConstInFrontOfTheQualifierRun) {
  for (const Case& c : kInserted) {
    SCOPED_TRACE(c.item);
    Input in = input(c.item);
    TokenStream out;
    ASSERT_TRUE(insert_const(cx(), in.item, in.keyword, &out)) << cx().error.message;
    EXPECT_EQ(print(out), c.expected);
  }
}

TEST(InsertConst, OnlyTheNewConstCarriesTheKeywordSpan) {
  struct SpanCase {
    const char* item;
    std::vector<std::string> spans;  // of the output's top-level trees
  };
  const SpanCase cases[] = {
      {"#[inline] pub(super) unsafe fn f() {}",
       {"#", "[", "pub", "(", "const", "unsafe", "fn", "f", "(#2", "{"}},
      // The existing `const` ends no run; the new one still goes right before `fn`.
      {"const fn f() {}", {"const#2", "const", "fn", "f", "(", "{"}},
      {"«pub «extern \"C\"»» fn f() {}", {"pub", "const", "extern", "\"C\"", "fn", "f", "(", "{"}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.item);
    Input in = input(c.item);
    TokenStream out;
    ASSERT_TRUE(insert_const(cx(), in.item, in.keyword, &out)) << cx().error.message;
    std::vector<std::string> spans;
    for (std::uint32_t k = 0; k < out.trees.size; ++k) {
      spans.push_back(in.lexed.describe(trees_of(out)[k].span));
    }
    EXPECT_EQ(spans, c.spans);
  }
}

TEST(InsertConst, RefusesAnItemWithoutTopLevelFn) {
  constexpr const char* kItems[] = {
      "",
      "struct S;",
      "impl T { fn f() {} }",
      "extern \"C\" { fn f(); }",
      "struct S { f: fn() }",
      "«»",
      "r#fn f() {}",
      "FN f() {}",
      "async unsafe extern \"C\"",
  };
  for (const char* item : kItems) {
    SCOPED_TRACE(item);
    Input in = input(item);
    TokenStream out;
    cx().error = Error{};
    ASSERT_FALSE(insert_const(cx(), in.item, in.keyword, &out));
    EXPECT_EQ(cx().error.message, "only allowed on a fn item");
    EXPECT_EQ(in.lexed.describe(cx().error.start_span), "const");
    EXPECT_EQ(in.lexed.describe(cx().error.end_span), "const");
  }
}

TEST(InsertConst, QualifiersFromIdentMatchTheExactText) {
  struct QualifierCase {
    const char* text;
    Qualifiers expected;
  };
  constexpr QualifierCase kCases[] = {
      {"async", Qualifiers::Async}, {"unsafe", Qualifiers::Unsafe}, {"extern", Qualifiers::Extern},
      {"Async", Qualifiers::None},  {"r#async", Qualifiers::None},  {"externs", Qualifiers::None},
      {"fn", Qualifiers::None},     {"const", Qualifiers::None},
  };
  for (const QualifierCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qualifiers::from_ident(make_ident(c.text, Span::call_site())), c.expected);
  }
}

// A compiler-side item arrives unfetched; the walk fetches it and the output holds its trees.
struct OneStreamHost {
  HostApi api{&OneStreamHost::answer, this};
  TokenStream stream;

  static Array answer(Ctx& cx, const HostApi& api, std::uint32_t handle, bool) {
    EXPECT_EQ(handle, 7u);
    return to_trees(cx, static_cast<OneStreamHost*>(api.self)->stream);
  }
};

TEST(InsertConst, WalksAnUnfetchedCompilerItem) {
  Input in = input("pub unsafe fn f() {}");
  OneStreamHost host{};
  host.stream = in.item;
  TokenStream out;
  ASSERT_TRUE(
      insert_const(cx(), from_host(cx(), HostStream{&host.api, 7, false}), in.keyword, &out))
      << cx().error.message;
  EXPECT_EQ(print(out), "pub const unsafe fn f () {}");
  EXPECT_EQ(out.splices.size, 0u);
}

}  // namespace
}  // namespace cobaltfence
