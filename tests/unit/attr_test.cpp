// Tests of the attr macro: reading its arguments and applying attributes or `const`.
#include "macros/attr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lexer.hpp"
#include "macros/lib.hpp"
#include "support.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

using testing::Call;
using testing::call;
using testing::kKeywordError;
using testing::kPrefix;

// Turns the span of each top-level tree into the text that describe gives it; the contents of
// groups are not entered, so a test that wants those calls this again on the group's stream.
// Repeated tokens are told apart by a number that runs on from the arguments into the item: with
// `derive(Debug)` in the arguments, the parenthesis after `f` is "(#2".
std::vector<std::string> spans_of(const Lexed& lexed, const TokenStream& stream) {
  std::vector<std::string> out;
  for (std::uint32_t k = 0; k < stream.trees.size; ++k) {
    out.push_back(lexed.describe(trees_of(stream)[k].span));
  }
  return out;
}

struct ParseCase {
  // Holds both the selector and what follows its comma, as the macro receives them.
  const char* args;
  bool holds;
  // The attribute tokens as printed, or null for the `const` form.
  const char* attribute;
};

// A trailing comma is treated differently by the two forms: after `const` it is accepted and
// dropped, while after an attribute it stays among the tokens, so `stable, inline,` prints as
// "inline ,".
constexpr ParseCase kParsed[] = {
    {"stable, inline", true, "inline"},
    {"beta, derive(Debug), repr(C)", false, "derive (Debug) , repr (C)"},
    {"stable, const", true, nullptr},
    {"stable, const,", true, nullptr},
    {"not(stable), «const»", false, nullptr},
    // `const` counts only as the first token after the comma, and only spelled exactly so.
    {"stable, inline, const", true, "inline , const"},
    {"stable, constant", true, "constant"},
    {"stable, Const", true, "Const"},
    {"stable, r#const", true, "r#const"},
    {"stable, inline,", true, "inline ,"},
    // Undelimited groups are dissolved into the attribute tokens.
    {"stable, «doc = \"x\"», «inline»", true, "doc = \"x\" , inline"},
};

TEST(AttrParse, ReadsTheSelectorAndTheAttributesOrConst) {
  for (const ParseCase& c : kParsed) {
    SCOPED_TRACE(c.args);
    // The item is empty because parse is handed the arguments alone.
    Call in = call(c.args, "");
    Args args;
    ASSERT_TRUE(attr::parse(cx(), in.args, &args)) << cx().error.message;
    // The expected truth values depend on COBALTFENCE: the rows need a value for which `stable`
    // holds and `beta` does not.
    EXPECT_EQ(args.condition.eval(COBALTFENCE), c.holds);
    const Then& then = args.then;
    if (c.attribute == nullptr) {
      // The kind decides which member is looked at next: keyword for the `const` form, tokens for
      // attributes. A wrong kind ends the test before either is read.
      ASSERT_EQ(then.kind, Then::Kind::Const);
      EXPECT_EQ(in.lexed.describe(then.keyword), "const");
    } else {
      ASSERT_EQ(then.kind, Then::Kind::Attribute);
      EXPECT_EQ(print(then.tokens), c.attribute);
    }
  }
}

struct ExpandCase {
  const char* args;
  const char* item;
  const char* expected;  // after the lint-allow prefix when `prefixed`
  bool prefixed;
};

// `all ()` is a cfg predicate with no conditions and so is true, which makes the emitted cfg_attr
// apply its list unconditionally; the selector was already decided by the macro. The `since(1.80)`
// row needs COBALTFENCE to be at least that release. The group in `«a» b` survives in the
// attribute form because new tokens are put in front of the item without walking it.
constexpr ExpandCase kExpanded[] = {
    {"stable, inline", "fn f() {}", "# [cfg_attr (all () , inline)] fn f () {}", true},
    {"beta, inline", "fn f() {}", "fn f () {}", false},
    {"stable, derive(Debug), repr(C)", "struct S;",
     "# [cfg_attr (all () , derive (Debug) , repr (C))] struct S ;", true},
    {"stable, inline, const", "fn f() {}", "# [cfg_attr (all () , inline , const)] fn f () {}",
     true},
    {"since(1.80), const", "fn f() {}", "const fn f () {}", true},
    {"stable, const,", "pub unsafe fn f() {}", "pub const unsafe fn f () {}", true},
    {"any(beta, nightly), const", "pub unsafe fn f() {}", "pub unsafe fn f () {}", false},
    // When the selector does not hold the item is not even looked at.
    {"beta, const", "struct S;", "struct S ;", false},
    {"nightly, inline", "«a» b", "«a» b", false},
    {"stable, inline", "«a» b", "# [cfg_attr (all () , inline)] «a» b", true},
};

TEST(Attr, AppliesTheAttributesOrConstOnlyWhenTheSelectorHolds) {
  for (const ExpandCase& c : kExpanded) {
    SCOPED_TRACE(std::string(c.args) + " | " + c.item);
    Call in = call(c.args, c.item);
    TokenStream out = lib::attr(cx(), in.args, in.item);
    // A selector that fails gives back the item alone, without even the prefix.
    EXPECT_EQ(print(out), c.prefixed ? std::string(kPrefix) + " " + c.expected : c.expected);
  }
}

TEST(Attr, NewTokensAreAtTheCallSiteAndUserTokensKeepTheirSpans) {
  Call in = call("stable, derive(Debug), inline", "fn f() {}");
  TokenStream out = lib::attr(cx(), in.args, in.item);
  const TokenTree* top = trees_of(out);
  // Two trees of prefix, `#` and the bracket group of the new attribute, then `fn`, `f`, `(...)`
  // and `{...}` make eight. The assertion also guards the indexing of top below.
  ASSERT_EQ(out.trees.size, 8u);
  EXPECT_EQ(spans_of(in.lexed, out),
            (std::vector<std::string>{"call site", "call site", "call site", "call site", "fn", "f",
                                      "(#2", "{"}));
  ASSERT_EQ(top[2].kind, TreeKind::Punct);
  EXPECT_EQ(top[2].spacing, Spacing::Alone);
  ASSERT_EQ(top[3].kind, TreeKind::Group);
  const TokenStream& body = contents(top[3]);
  EXPECT_EQ(spans_of(in.lexed, body), (std::vector<std::string>{"call site", "call site"}));
  ASSERT_EQ(trees_of(body)[1].kind, TreeKind::Group);
  const TokenStream& list = contents(trees_of(body)[1]);
  // The first comma, after `all ()`, is made by the macro. The comma between `derive(Debug)` and
  // `inline` is the user's, and it is ",#2" because the first one in the arguments ended the
  // selector.
  EXPECT_EQ(spans_of(in.lexed, list),
            (std::vector<std::string>{"call site", "call site", "call site", "derive", "(", ",#2",
                                      "inline"}));
  ASSERT_EQ(trees_of(list)[2].kind, TreeKind::Punct);
  EXPECT_EQ(trees_of(list)[2].spacing, Spacing::Alone);
  ASSERT_TRUE(is_paren_group(trees_of(list)[1]));
  EXPECT_TRUE(is_empty(contents(trees_of(list)[1])));
}

TEST(Attr, TheInsertedConstCarriesTheSpanOfTheArgumentsConst) {
  Call in = call("stable, const", "pub fn f() {}");
  TokenStream out = lib::attr(cx(), in.args, in.item);
  // Only the two prefix trees are at the call site. The new `const` stands between the item's
  // tokens but points into the arguments, so a diagnostic placed on it shows the user's own
  // `const`.
  EXPECT_EQ(spans_of(in.lexed, out), (std::vector<std::string>{"call site", "call site", "pub",
                                                               "const", "fn", "f", "(", "{"}));
}

// Compiler streams by handle, counting how often one is fetched.
struct FakeHost {
  // The api stores this object's address, so a FakeHost must stay where it was built: a copy's api
  // would still lead to the original.
  HostApi api{&FakeHost::answer, this};
  TokenStream item_trees;
  int fetches = 0;

  // The handle is ignored; whichever stream is asked for, the trees of item_trees are the answer.
  static Array answer(Ctx& cx, const HostApi& api, std::uint32_t, bool) {
    FakeHost& self = *static_cast<FakeHost*>(api.self);
    ++self.fetches;
    return to_trees(cx, self.item_trees);
  }
  // Each call wraps handle 3 in a new, unfetched stream, which prints as "<host 3>" until its
  // trees are needed.
  TokenStream item() { return from_host(cx(), HostStream{&api, 3, false}); }
};

TEST(Attr, OnlyTheConstFormFetchesTheItem) {
  FakeHost host{};
  host.item_trees = testing::tokens("fn f() {}");
  EXPECT_EQ(print(lib::attr(cx(), testing::tokens("beta, const"), host.item())), "<host 3>");
  EXPECT_EQ(print(lib::attr(cx(), testing::tokens("stable, inline"), host.item())),
            std::string(kPrefix) + " # [cfg_attr (all () , inline)] <host 3>");
  // Checked after both calls: neither a failed selector nor the attribute form, nor printing the
  // result, may ask the host for the item.
  EXPECT_EQ(host.fetches, 0);
  EXPECT_EQ(print(lib::attr(cx(), testing::tokens("stable, const"), host.item())),
            std::string(kPrefix) + " const fn f () {}");
  // Finding the `fn` means walking the item, which costs exactly one fetch.
  EXPECT_EQ(host.fetches, 1);
}

struct ErrorCase {
  const char* args;
  const char* item;
  const char* message;
  // Spans as describe names them: start is expected on `compile_error` and `!`, end on the group
  // and the literal inside it.
  const char* start;
  const char* end;
};

// Errors at the end of the arguments have no token to point at and fall back to the call site;
// others name the offending token. In `stable, const,,` the first comma ends the selector and the
// second is the permitted trailing one, so ",#3" is reported.
constexpr ErrorCase kErrors[] = {
    {"", "fn f() {}", kKeywordError, "call site", "call site"},
    {"Stable, inline", "fn f() {}", kKeywordError, "Stable", "Stable"},
    {"stable", "fn f() {}", "expected `,`", "call site", "call site"},
    {"stable inline", "fn f() {}", "expected `,`", "inline", "inline"},
    {"beta(1.34), inline", "fn f() {}", "expected `,`", "(", "("},
    {"stable,", "fn f() {}", "expected one or more attrs", "call site", "call site"},
    {"stable, «»", "fn f() {}", "expected one or more attrs", "call site", "call site"},
    {"stable, const, inline", "fn f() {}", "unexpected token", "inline", "inline"},
    {"stable, const,,", "fn f() {}", "unexpected token", ",#3", ",#3"},
    {"stable, const [x]", "fn f() {}", "unexpected token", "[", "["},
    // The arguments are read in full whatever the selector says.
    {"beta, const, inline", "fn f() {}", "unexpected token", "inline", "inline"},
    {"before(1.34) inline", "fn f() {}", "expected `,`", "inline", "inline"},
    {"since(2.0), inline", "fn f() {}", "expected rustc release number, like 1.31", "2.0", "2.0"},
    // The item must hold a top-level `fn` once the selector holds.
    {"stable, const", "struct S;", "only allowed on a fn item", "const", "const"},
    {"stable, const,", "impl T { fn f() {} }", "only allowed on a fn item", "const", "const"},
    {"stable, const", "", "only allowed on a fn item", "const", "const"},
};

TEST(Attr, FailuresReplaceTheWholeOutput) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(std::string(c.args) + " | " + c.item);
    Call in = call(c.args, c.item);
    TokenStream out = lib::attr(cx(), in.args, in.item);
    // Nothing of the item or the prefix remains beside the error.
    EXPECT_EQ(print(out), "compile_error ! {\"" + std::string(c.message) + "\"}");
    const TokenTree* trees = trees_of(out);
    // The three trees are `compile_error`, `!` and the brace group; the count is asserted before
    // they are indexed.
    ASSERT_EQ(out.trees.size, 3u);
    EXPECT_EQ(in.lexed.describe(trees[0].span), c.start);
    EXPECT_EQ(in.lexed.describe(trees[1].span), c.start);
    EXPECT_EQ(in.lexed.describe(trees[2].span), c.end);
    ASSERT_EQ(trees[2].kind, TreeKind::Group);
    const TokenStream& message = contents(trees[2]);
    ASSERT_EQ(message.trees.size, 1u);
    const TokenTree& literal = trees_of(message)[0];
    ASSERT_EQ(literal.kind, TreeKind::Literal);
    ASSERT_NE(literal.value, nullptr);
    // The literal's value is the bare message, without the quotes that print shows around it.
    EXPECT_EQ(*literal.value, c.message);
    EXPECT_EQ(in.lexed.describe(literal.span), c.end);
  }
}

}  // namespace
}  // namespace cobaltfence
