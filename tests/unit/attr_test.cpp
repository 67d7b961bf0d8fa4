// Tests of the attr macro: reading its arguments and applying attributes or `const`.
#include "macros/attr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lexer.hpp"
#include "macros/lib.hpp"
#include "support.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::lex;
using testing::Lexed;
using testing::print;

using testing::Call;
using testing::call;
using testing::kKeywordError;
using testing::kPrefix;

std::vector<std::string> spans_of(const Lexed& lexed, const TokenStream& stream) {
  std::vector<std::string> out;
  for (const TokenTree& t : stream.trees()) out.push_back(lexed.describe(t.span()));
  return out;
}

struct ParseCase {
  const char* args;
  bool holds;
  // The attribute tokens as printed, or null for the `const` form.
  const char* attribute;
};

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
    Call in = call(c.args, "");
    Result<Args> args = attr::parse(std::move(in.args));
    ASSERT_TRUE(args.ok()) << args.error().message();
    EXPECT_EQ(args.value().condition.eval(COBALTFENCE), c.holds);
    const Then& then = args.value().then;
    if (c.attribute == nullptr) {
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

constexpr ExpandCase kExpanded[] = {
    {"stable, inline", "fn f() {}", "# [cfg_attr (all () , inline)] fn f () {}", true},
    {"beta, inline", "fn f() {}", "fn f () {}", false},
    {"stable, derive(Debug), repr(C)", "struct S;",
     "# [cfg_attr (all () , derive (Debug) , repr (C))] struct S ;", true},
    {"stable, inline, const", "fn f() {}", "# [cfg_attr (all () , inline , const)] fn f () {}",
     true},
    {"since(1.34), const", "fn f() {}", "const fn f () {}", true},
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
    TokenStream out = lib::attr(std::move(in.args), std::move(in.item));
    EXPECT_EQ(print(out), c.prefixed ? std::string(kPrefix) + " " + c.expected : c.expected);
  }
}

TEST(Attr, NewTokensAreAtTheCallSiteAndUserTokensKeepTheirSpans) {
  Call in = call("stable, derive(Debug), inline", "fn f() {}");
  TokenStream out = lib::attr(std::move(in.args), std::move(in.item));
  const Vec<TokenTree>& top = out.trees();
  ASSERT_EQ(top.size(), 8u);
  EXPECT_EQ(spans_of(in.lexed, out),
            (std::vector<std::string>{"call site", "call site", "call site", "call site", "fn", "f",
                                      "(#2", "{"}));
  ASSERT_NE(top[2].punct(), nullptr);
  EXPECT_EQ(top[2].punct()->spacing(), Spacing::Alone);
  const TokenStream& body = top[3].group()->stream_ref();
  EXPECT_EQ(spans_of(in.lexed, body), (std::vector<std::string>{"call site", "call site"}));
  const TokenStream& list = body.trees()[1].group()->stream_ref();
  EXPECT_EQ(spans_of(in.lexed, list),
            (std::vector<std::string>{"call site", "call site", "call site", "derive", "(", ",#2",
                                      "inline"}));
  ASSERT_NE(list.trees()[2].punct(), nullptr);
  EXPECT_EQ(list.trees()[2].punct()->spacing(), Spacing::Alone);
  EXPECT_EQ(list.trees()[1].group()->delimiter(), Delimiter::Parenthesis);
  EXPECT_TRUE(list.trees()[1].group()->stream_ref().is_empty());
}

TEST(Attr, TheInsertedConstCarriesTheSpanOfTheArgumentsConst) {
  Call in = call("stable, const", "pub fn f() {}");
  TokenStream out = lib::attr(std::move(in.args), std::move(in.item));
  EXPECT_EQ(spans_of(in.lexed, out), (std::vector<std::string>{"call site", "call site", "pub",
                                                               "const", "fn", "f", "(", "{"}));
}

// Compiler streams by handle, counting how often one is fetched.
class FakeHost : public HostApi {
 public:
  explicit FakeHost(TokenStream item) : item_(std::move(item)) {}
  Vec<TokenTree> fetch(std::uint32_t) const override {
    ++fetches;
    return TokenStream(item_).into_trees();
  }
  TokenStream item() const { return TokenStream::from_host(HostStream{this, 3, false}); }
  mutable int fetches = 0;

 private:
  TokenStream item_;
};

TEST(Attr, OnlyTheConstFormFetchesTheItem) {
  FakeHost host(testing::tokens("fn f() {}"));
  EXPECT_EQ(print(lib::attr(testing::tokens("beta, const"), host.item())), "<host 3>");
  EXPECT_EQ(print(lib::attr(testing::tokens("stable, inline"), host.item())),
            std::string(kPrefix) + " # [cfg_attr (all () , inline)] <host 3>");
  EXPECT_EQ(host.fetches, 0);
  EXPECT_EQ(print(lib::attr(testing::tokens("stable, const"), host.item())),
            std::string(kPrefix) + " const fn f () {}");
  EXPECT_EQ(host.fetches, 1);
}

struct ErrorCase {
  const char* args;
  const char* item;
  const char* message;
  const char* start;
  const char* end;
};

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
    TokenStream out = lib::attr(std::move(in.args), std::move(in.item));
    EXPECT_EQ(print(out), "compile_error ! {\"" + std::string(c.message) + "\"}");
    const Vec<TokenTree>& trees = out.trees();
    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(in.lexed.describe(trees[0].span()), c.start);
    EXPECT_EQ(in.lexed.describe(trees[1].span()), c.start);
    EXPECT_EQ(in.lexed.describe(trees[2].span()), c.end);
    const Vec<TokenTree>& message = trees[2].group()->stream_ref().trees();
    ASSERT_EQ(message.size(), 1u);
    const TokenTree& literal = message[0];
    EXPECT_EQ(literal.literal()->string_value(), c.message);
    EXPECT_EQ(in.lexed.describe(literal.span()), c.end);
  }
}

}  // namespace
}  // namespace cobaltfence
