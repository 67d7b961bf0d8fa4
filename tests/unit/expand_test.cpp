// Tests of item gating, the lint-allow prefix, the cfg macro and the dispatch of the eleven macros.
#include "macros/expand.hpp"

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

// The output is exactly `compile_error ! {"<message>"}`, with the name and `!` at `start` and the
// braces and literal at `end`.
void expect_compile_error(const Lexed& lexed, const TokenStream& out, std::string_view message,
                          std::string_view start, std::string_view end) {
  // The text settles the wording first; the checks below cover what printing does not show, above
  // all the spans.
  EXPECT_EQ(print(out), "compile_error ! {\"" + std::string(message) + "\"}");
  const TokenTree* trees = trees_of(out);
  // Asserted, since the lines below index three trees; going on with fewer would read past the
  // end.
  ASSERT_EQ(out.trees.size, 3u);
  EXPECT_EQ(lexed.describe(trees[0].span), start);
  EXPECT_EQ(lexed.describe(trees[1].span), start);
  EXPECT_EQ(lexed.describe(trees[2].span), end);
  ASSERT_EQ(trees[2].kind, TreeKind::Group);
  const TokenStream& inner = contents(trees[2]);
  ASSERT_EQ(inner.trees.size, 1u);
  const TokenTree& literal = trees_of(inner)[0];
  ASSERT_EQ(literal.kind, TreeKind::Literal);
  ASSERT_NE(literal.value, nullptr);
  // The literal's value is compared apart from its printed form: it must be the bare message,
  // without the quotes.
  EXPECT_EQ(*literal.value, message);
  EXPECT_EQ(lexed.describe(literal.span), end);
}

// Compiler streams by handle, counting how often one is fetched.
struct FakeHost {
  // `api` keeps a pointer to this object, and streams keep a pointer to `api`. A FakeHost must
  // therefore stay where it is and outlive its streams; a copy would still call back into the
  // first one.
  HostApi api{&FakeHost::answer, this};
  std::vector<TokenStream> streams;
  int fetches = 0;

  // Static, as the HostApi holds a plain function pointer; the object comes back through `self`.
  // The handle is an index into `streams`, and one out of range throws.
  static Array answer(Ctx& cx, const HostApi& api, std::uint32_t handle, bool) {
    FakeHost& self = *static_cast<FakeHost*>(api.self);
    ++self.fetches;
    return to_trees(cx, self.streams.at(handle));
  }
  // `streams` must be filled before this is called. Emptiness is read straight from the vector, so
  // making a stream does not count as a fetch.
  TokenStream stream(std::uint32_t handle) {
    return from_host(cx(), HostStream{&api, handle, is_empty(streams.at(handle))});
  }
};

TEST(AllowIncompatibleMsrv, PrefixIsNewCallSiteTokensInFrontOfTheItem) {
  Call c = call("", "fn f() {}");
  TokenStream out = allow_incompatible_msrv(cx(), c.item);
  EXPECT_EQ(print(out), std::string(kPrefix) + " fn f () {}");

  const TokenTree* top = trees_of(out);
  // Six trees: `#` and the bracket group from the prefix, then `fn`, `f`, the parentheses and the
  // braces of the item.
  ASSERT_EQ(out.trees.size, 6u);
  ASSERT_EQ(top[0].kind, TreeKind::Punct);
  EXPECT_EQ(top[0].spacing, Spacing::Alone);
  ASSERT_EQ(top[1].kind, TreeKind::Group);
  ASSERT_EQ(contents(top[1]).trees.size, 2u);
  const TokenTree* attribute = trees_of(contents(top[1]));
  ASSERT_EQ(attribute[1].kind, TreeKind::Group);
  ASSERT_EQ(contents(attribute[1]).trees.size, 4u);
  const TokenTree* path = trees_of(contents(attribute[1]));
  ASSERT_EQ(path[1].kind, TreeKind::Punct);
  // The first colon is Joint and the second Alone, so that the two together read as `::`. Printed
  // text would not reveal a wrong spacing here.
  EXPECT_EQ(path[1].spacing, Spacing::Joint);
  ASSERT_EQ(path[2].kind, TreeKind::Punct);
  EXPECT_EQ(path[2].spacing, Spacing::Alone);

  for (const TokenTree* t :
       {&top[0], &top[1], &attribute[0], &attribute[1], &path[0], &path[1], &path[2], &path[3]}) {
    SCOPED_TRACE(print(*t));
    // Tokens made by the macro point to the call site and refer to no compiler token.
    EXPECT_EQ(t->span, Span::call_site());
    EXPECT_EQ(t->host_ref, kNoHostRef);
  }
  std::vector<std::string> item_spans;
  // Starts behind the two trees of the prefix: the item's own tokens must keep their spans, or
  // compiler messages would point to the wrong place.
  for (std::size_t k = 2; k < out.trees.size; ++k) {
    item_spans.push_back(c.lexed.describe(top[k].span));
  }
  EXPECT_EQ(item_spans, (std::vector<std::string>{"fn", "f", "(", "{"}));
}

TEST(AllowIncompatibleMsrv, ItemTreesPassUnchangedAndUnread) {
  // An undelimited group stays a group; nothing inside a group is opened.
  EXPECT_EQ(print(allow_incompatible_msrv(cx(), testing::tokens("«a b» c {«d»}"))),
            std::string(kPrefix) + " «a b» c {«d»}");
  EXPECT_EQ(print(allow_incompatible_msrv(cx(), TokenStream{})), kPrefix);

  FakeHost host{};
  host.streams = {testing::tokens("fn f() {}")};
  TokenStream out = allow_incompatible_msrv(cx(), host.stream(0));
  EXPECT_EQ(print(out), std::string(kPrefix) + " <host 0>");
  // Adding the prefix must not open the item: the compiler's stream is passed on by its handle.
  EXPECT_EQ(host.fetches, 0);
}

// `args` is what stands in the attribute's parentheses, without the macro's name; `kept` is the
// outcome on the release the table is written for.
struct GateCase {
  Macro macro;
  const char* args;
  bool kept;
};

// On stable 1.99.1. Every gating macro appears, with arguments that only its own name explains.
constexpr GateCase kGates[] = {
    {Macro::Stable, "", true},
    {Macro::Stable, "1.99", true},
    {Macro::Stable, "1.99.1,", true},
    {Macro::Stable, "1.99.0", false},
    {Macro::Stable, "1.98", false},
    {Macro::Beta, "", false},
    {Macro::Nightly, "", false},
    {Macro::Nightly, "2025-01-01", false},
    {Macro::Since, "1.80", true},
    {Macro::Since, "1.99.1", true},
    {Macro::Since, "1.99.2", false},
    {Macro::Since, "2025-01-01", false},
    {Macro::Before, "1.80", false},
    {Macro::Before, "1.100", true},
    {Macro::Before, "2025-01-01", true},
    {Macro::Not, "nightly", true},
    {Macro::Not, "stable,", false},
    {Macro::Any, "beta, nightly", false},
    {Macro::Any, "beta, stable(1.99)", true},
    {Macro::All, "stable, since(1.99)", true},
    {Macro::All, "stable, since(1.99.2)", false},
    {Macro::All, "«stable», «since(1.34)»", true},
};

TEST(Gating, KeepsTheItemBehindThePrefixOrDropsIt) {
  for (const GateCase& c : kGates) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.macro)) + ": " + c.args);
    Call in = call(c.args, "fn f() {}");
    TokenStream out = expand_macro(cx(), c.macro, in.args, in.item);
    EXPECT_EQ(print(out), c.kept ? std::string(kPrefix) + " fn f () {}" : "");
  }
}

TEST(Gating, CompilerStreamsAreFetchedOnlyForTheSelector) {
  // A kept item's top level is read for the gates stacked below (by shape, as the host offers);
  // it still goes back as the compiler's stream. A dropped item is not read at all.
  FakeHost host{};
  host.streams = {testing::tokens("1.80"), testing::tokens("pub fn f() {}")};
  TokenStream kept = expand_macro(cx(), Macro::Since, host.stream(0), host.stream(1));
  EXPECT_EQ(print(kept), std::string(kPrefix) + " <host 1>");
  // One fetch for the arguments and one for the item.
  EXPECT_EQ(host.fetches, 2);

  TokenStream dropped = expand_macro(cx(), Macro::Before, host.stream(0), host.stream(1));
  EXPECT_EQ(print(dropped), "");
  // `before(1.80)` is false, so only the arguments are fetched: the count rises by one, from 2 to
  // 3.
  EXPECT_EQ(host.fetches, 3);
}

// `start` and `end` name the tokens at which the reported span begins and ends. They differ where
// an error covers several tokens, as in `9.5 beta`.
struct GateErrorCase {
  Macro macro;
  const char* args;
  const char* message;
  const char* start;
  const char* end;
};

// A mark such as `beta#2` stands for the second `beta` in the input, which shows that the later
// token is blamed and not its equal before it.
constexpr GateErrorCase kGateErrors[] = {
    // No arguments, or an empty list: the entries never build `name()`.
    {Macro::Since, "", "expected `(` after `since`", "call site", "call site"},
    {Macro::Before, "", "expected `(` after `before`", "call site", "call site"},
    {Macro::Not, "", "expected `(` after `not`", "call site", "call site"},
    {Macro::Any, "", "expected `(` after `any`", "call site", "call site"},
    {Macro::All, "", "expected `(` after `all`", "call site", "call site"},
    // beta takes nothing: the group the entry built is left over.
    {Macro::Beta, "1.34", "unexpected token", "call site", "call site"},
    // Errors inside the arguments point at the user's tokens.
    {Macro::Since, "2.0", "expected rustc release number, like 1.31", "2.0", "2.0"},
    {Macro::Before, "9.5 beta", "expected rustc release number, like 1.31", "9.5", "beta"},
    {Macro::Since, "1.34 x", "unexpected token", "x", "x"},
    {Macro::Stable, "1.34, 1.35", "unexpected token", "1.35", "1.35"},
    {Macro::Not, "Stable",
     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, "
     "`any`, `all`",
     "Stable", "Stable"},
    {Macro::Not, "stable, beta", "unexpected token", "beta", "beta"},
    {Macro::Any, "stable beta", "expected `,`", "beta", "beta"},
    {Macro::All, "stable,, beta",
     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, "
     "`not`, `any`, `all`",
     ",#2", ",#2"},
    // The parse fails before evaluation, whatever the selector would say.
    {Macro::Any, "beta, stable beta", "expected `,`", "beta#2", "beta#2"},
};

// Neither the item nor the prefix may remain beside the error. A selector whose first part already
// holds, as in `any(stable beta)`, does not hide a mistake further on.
TEST(Gating, FailuresReplaceTheWholeOutput) {
  for (const GateErrorCase& c : kGateErrors) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.macro)) + ": " + c.args);
    Call in = call(c.args, "fn f() {}");
    TokenStream out = expand_macro(cx(), c.macro, in.args, in.item);
    expect_compile_error(in.lexed, out, c.message, c.start, c.end);
  }
}

struct CfgCase {
  const char* input;
  const char* expected;
};

// Here the input is the whole selector, name included, as `cfg` adds nothing of its own.
constexpr CfgCase kCfg[] = {
    {"stable", "true"},
    {"beta", "false"},
    {"nightly", "false"},
    {"nightly(2025-01-01)", "false"},
    {"stable(1.99)", "true"},
    {"stable(1.99.0)", "false"},
    {"since(1.99.1)", "true"},
    {"before(1.99.1)", "false"},
    {"not(beta)", "true"},
    // An empty list is valid here, unlike as the arguments of `#[all]`.
    {"all()", "true"},
    {"any()", "false"},
    {"any(beta, all(stable, since(1.34)),)", "true"},
    {"«stable»", "true"},
};

TEST(Cfg, AnswersTrueOrFalseAloneAtTheCallSite) {
  for (const CfgCase& c : kCfg) {
    SCOPED_TRACE(c.input);
    // The item is ignored for cfg.
    Call in = call(c.input, "fn f() {}");
    TokenStream out = expand_macro(cx(), Macro::Cfg, in.args, in.item);
    EXPECT_EQ(print(out), c.expected);
    // Exactly one tree, and an identifier, because `true` and `false` are identifiers in a token
    // stream and not literals.
    ASSERT_EQ(out.trees.size, 1u);
    EXPECT_EQ(trees_of(out)[0].kind, TreeKind::Ident);
    EXPECT_EQ(trees_of(out)[0].span, Span::call_site());
  }
}

// The selector's name is now the user's own token, so a bare `since` is reported at that word,
// whereas for the attribute `since` without arguments the same message points to the call site.
constexpr GateErrorCase kCfgErrors[] = {
    {Macro::Cfg, "",
     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
     "call site", "call site"},
    {Macro::Cfg, "1.34",
     "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`", "1.34",
     "1.34"},
    {Macro::Cfg, "stable stable", "unexpected token", "stable#2", "stable#2"},
    {Macro::Cfg, "beta(1.34)", "unexpected token", "(", "("},
    {Macro::Cfg, "since", "expected `(` after `since`", "since", "since"},
};

TEST(Cfg, FailuresReplaceTheWholeOutput) {
  for (const GateErrorCase& c : kCfgErrors) {
    SCOPED_TRACE(c.args);
    Call in = call(c.args, "");
    TokenStream out = expand_macro(cx(), Macro::Cfg, in.args, in.item);
    expect_compile_error(in.lexed, out, c.message, c.start, c.end);
  }
}

TEST(ExpandMacro, AttrGoesToTheConditionalAttribute) {
  Call in = call("stable, inline", "fn f() {}");
  TokenStream out = expand_macro(cx(), Macro::Attr, in.args, in.item);
  // The condition before the first comma holds, so it becomes `all()`, which is true when empty,
  // and `inline` takes effect. The item also gets the lint prefix.
  EXPECT_EQ(print(out), std::string(kPrefix) + " # [cfg_attr (all () , inline)] fn f () {}");
}

TEST(ExpandMacro, NestedGoesToTheWalkOfTheItem) {
  Call in = call("", "struct S { #[cobaltfence::beta] a: u8, b: u8 }");
  TokenStream out = expand_macro(cx(), Macro::Nested, in.args, in.item);
  // `beta` is false on stable, so its gate turns into `cfg(any())` and the compiler removes `a`.
  // The struct itself gets no prefix, unlike an item kept by a gating macro.
  EXPECT_EQ(print(out), "struct S {# [cfg (any ())] a : u8 , b : u8}");
}

}  // namespace
}  // namespace cobaltfence
