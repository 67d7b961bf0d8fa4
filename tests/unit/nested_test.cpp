// Tests of the nested macro: which attributes it rewrites and into what, at which depth, what it
// leaves alone, and its errors.
#include "macros/nested.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lexer.hpp"
#include "macros/expand.hpp"
#include "macros/lib.hpp"
#include "support.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {
namespace {

using testing::call;
using testing::Call;
using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;
using testing::tokens;

constexpr const char* kAllow = "# [allow (clippy :: incompatible_msrv)]";
constexpr const char* kDrop = "# [cfg (any ())]";

std::string nested_of(std::string_view item) {
  return print(nested::expand(cx(), TokenStream{}, lex(item).stream));
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << from << " not in " << text;
    return text;
  }
  return text.replace(at, from.size(), to);
}

struct Case {
  const char* attribute;  // as written inside the item
  const char* becomes;    // as printed, empty for nothing
};

// On stable 1.99.1, the version the unit tests are built for.
const Case kAttributes[] = {
    {"#[cobaltfence::stable]", kAllow},
    {"#[cobaltfence::stable()]", kAllow},
    {"#[cobaltfence::beta]", kDrop},
    {"#[cobaltfence::nightly]", kDrop},
    {"#[cobaltfence::since(1.81)]", kAllow},
    {"#[cobaltfence::since(1.200)]", kDrop},
    {"#[cobaltfence::before(1.81)]", kDrop},
    {"#[cobaltfence::not(beta)]", kAllow},
    {"#[cobaltfence::any(beta, nightly)]", kDrop},
    {"#[cobaltfence::all(stable, since(1.34),)]", kAllow},
    {"#[::cobaltfence::since(1.81)]", kAllow},
    {"#[::cobaltfence::nightly]", kDrop},
    // The compiler hands an attribute macro the contents of any delimiter.
    {"#[cobaltfence::since[1.81]]", kAllow},
    {"#[cobaltfence::attr(stable, allow(unused), doc = \"x\")]",
     "# [allow (clippy :: incompatible_msrv)] # [cfg_attr (all () , allow (unused) , doc = "
     "\"x\")]"},
    {"#[cobaltfence::attr(beta, allow(unused))]", ""},
    {"#[cobaltfence::nested]", ""},
};

TEST(Nested, RewritesEachAttributeOfOursWhereverItStands) {
  // Fields, variants, arms, statements, parameters, elements, and deeper: closures, blocks,
  // items inside, macro arguments, and macro_rules bodies.
  const char* const kPlaces[] = {
      "struct S { a: u8, @ b: u8 }",
      "struct S(u8, @ u16);",
      "enum E { A, @ B(u8), C }",
      "fn f(e: E) -> u8 { match e { E::A => 1, @ E::B(_) => 2, _ => 3 } }",
      "fn f() { @ let x = 1; @ g(x); }",
      "fn f<@ T>(@ a: u8) {}",
      "fn f() { let v = [1, @ 2]; let t = (1, @ 2); g(1, @ 2); S { a: 1, @ b: 2 }; }",
      "fn f() { let c = |@ x: u8| { { @ let y = x; } }; }",
      "impl S { fn f(&self) { fn inner() { @ let z = 0; } } }",
      "mod m { fn f() { vec![1, @ 2]; } }",
      "macro_rules! m { () => { @ let x = 1; }; }",
      "const C: () = { @ let x = 1; };",
  };
  for (const char* place : kPlaces) {
    for (const Case& c : kAttributes) {
      const std::string item = replaced(place, "@", c.attribute);
      SCOPED_TRACE(item);
      // A removed attribute leaves no space behind in the printed form.
      EXPECT_EQ(nested_of(item),
                replaced(print(lex(place).stream), *c.becomes ? "@" : "@ ", c.becomes));
    }
  }
}

TEST(Nested, LeavesEverythingElseAsWritten) {
  const char* const kUntouched[] = {
      "struct S { #[serde(default)] a: u8, #[doc = \"cobaltfence::since\"] b: u8 }",
      "fn f() { #[cobaltfence::other] let x = 1; #[other::since(1.0)] let y = 2; }",
      "fn f() { #[cobaltfence(since(1.0))] let x = 1; #[r#cobaltfence::since(1.0)] let y = 2; }",
      // `: :` is two tokens and no path.
      "fn f() { #[cobaltfence: :since(1.0)] let x = 1; #[: :cobaltfence::beta] let y = 2; }",
      // Attributes are not looked into, nor inner ones rewritten.
      "mod m { #![cobaltfence::since(1.81)] #[cfg_attr(x, cobaltfence::since(1.81))] fn f() {} }",
      // Not an attribute.
      "fn f() { cobaltfence::since(1.81); cobaltfence::cfg!(since(1.0)); }",
      // Made const by the attr macro itself, which runs on the function later.
      "impl S { #[cobaltfence::attr(since(1.0), const)] fn f() {} }",
      "fn f() {}",
      "",
  };
  for (const char* item : kUntouched) {
    SCOPED_TRACE(item);
    EXPECT_EQ(nested_of(item), print(lex(item).stream));
  }
}

TEST(Nested, ReplacementsCarryTheSpansOfTheAttributeTheyReplace) {
  for (const char* attribute : {"#[cobaltfence::since(1.81)]", "#[cobaltfence::beta]",
                                "#[cobaltfence::attr(stable, inline)]"}) {
    SCOPED_TRACE(attribute);
    Lexed in = lex("fn f() { " + std::string(attribute) + " g(); }");
    const TokenStream out = nested::expand(cx(), TokenStream{}, in.stream);
    ASSERT_GT(out.trees.size, 3u);
    const TokenTree& body = trees_of(out)[3];
    // The body group keeps its own span though it is rebuilt.
    EXPECT_EQ(in.describe(body.span), "{");
    ASSERT_EQ(body.kind, TreeKind::Group);
    const TokenTree* stmts = trees_of(contents(body));
    const std::size_t n = contents(body).trees.size;
    // Every `#` at the `#` written, everything in brackets at the `[` written.
    std::size_t k = 0;
    for (; k + 1 < n && stmts[k].kind == TreeKind::Punct; k += 2) {
      EXPECT_EQ(in.describe(stmts[k].span), "#");
      EXPECT_EQ(in.describe(stmts[k + 1].span), "[");
      ASSERT_EQ(stmts[k + 1].kind, TreeKind::Group);
      std::vector<const TokenStream*> work;
      work.push_back(&contents(stmts[k + 1]));
      while (!work.empty()) {
        const TokenStream* s = work.back();
        work.pop_back();
        for (std::size_t j = 0; j < s->trees.size; ++j) {
          const TokenTree& t = trees_of(*s)[j];
          // The listed attributes are the user's own tokens.
          if (is_ident(t, "inline")) {
            EXPECT_EQ(in.describe(t.span), "inline");
            continue;
          }
          EXPECT_EQ(in.describe(t.span), "[") << print(t);
          if (t.kind == TreeKind::Group) work.push_back(&contents(t));
        }
      }
    }
    EXPECT_GT(k, 0u);
    ASSERT_LT(k, n);
    EXPECT_EQ(in.describe(stmts[k].span), "g");
  }
}

struct ErrorCase {
  const char* name;
  const char* args;  // the arguments as an item macro gets them: without delimiters
  // The error is about the keyword, made at the call site by the item macro: nested points at
  // the keyword written.
  bool at_keyword;
};

// Malformed arguments of each kind the selector parser and the attr macro report.
const ErrorCase kErrors[] = {
    {"since", "", true},
    {"since", "1.x", false},
    {"since", "1.80, 1.81", false},
    {"stable", "1.34 x", false},
    {"any", "beta stable", false},
    {"not", "", true},
    {"nightly", "2025-13-01", false},
    {"attr", "", false},
    {"attr", "stable", false},
    {"attr", "stable,", false},
    {"attr", "bogus, inline", false},
};

// The message of `compile_error ! {"..."}`, or a failure when that is not what it is.
std::string message_of(const TokenStream& compile_error) {
  if (compile_error.trees.size != 3 || trees_of(compile_error)[2].kind != TreeKind::Group) {
    ADD_FAILURE() << "not a compile error: " << print(compile_error);
    return std::string();
  }
  const TokenStream& inner = contents(trees_of(compile_error)[2]);
  if (inner.trees.size != 1 || trees_of(inner)[0].value == nullptr) {
    ADD_FAILURE() << "no message in " << print(compile_error);
    return std::string();
  }
  return to_std(*trees_of(inner)[0].value);
}

using NestedErrors = testing::FixedDate;

TEST_F(NestedErrors, MalformedArgumentsGiveTheItemMacrosMessageAndSpans) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.args + ")");
    // The item macro's answer, which is the compile error alone.
    Call item_call = call(c.args, "fn f() {}");
    const TokenStream reference = std::string_view(c.name) == "attr"
                                      ? lib::attr(cx(), item_call.args, item_call.item)
                                      : expand::cfg(cx(), c.name, item_call.args, item_call.item);
    ASSERT_EQ(reference.trees.size, 3u) << print(reference);

    const std::string attribute = std::string("#[cobaltfence::") + c.name + "(" + c.args + ")]";
    Lexed in = lex("struct S { a: u8, " + attribute + " b: u8 }");
    const TokenStream out = nested::expand(cx(), TokenStream{}, in.stream);
    // The attribute taken out, the field kept, one error after the item.
    ASSERT_EQ(out.trees.size, 6u) << print(out);
    EXPECT_EQ(print(trees_of(out)[2]), "{a : u8 , b : u8}");
    TokenStream error{};
    for (std::size_t k = 3; k < 6; ++k) push(cx(), error, trees_of(out)[k]);
    EXPECT_EQ(message_of(error), message_of(reference));
    // Where the item macro points at the call site (its attribute), nested points at the
    // attribute inside the item: the `#` at the start, the brackets at the end.
    for (std::size_t k = 0; k < 3; ++k) {
      std::string expected = item_call.lexed.describe(trees_of(reference)[k].span);
      if (expected == "call site") expected = c.at_keyword ? c.name : k < 2 ? "#" : "[";
      EXPECT_EQ(in.describe(trees_of(error)[k].span), expected) << k;
    }
  }
}

TEST(Nested, EachMistakeIsOneErrorAndTheRestIsStillRewritten) {
  Lexed in =
      lex("fn f() { #[cobaltfence::stable(x)] let a = 1; #[cobaltfence::beta] let b = 2; "
          "#[cobaltfence::since = \"1.0\"] let c = 3; #[cobaltfence::nested(x)] let d = 4; }");
  const TokenStream out = nested::expand(cx(), TokenStream{}, in.stream);
  EXPECT_EQ(print(out), "fn f () {let a = 1 ; " + std::string(kDrop) +
                            " let b = 2 ; let c = 3 ; let d = 4 ;} "
                            "compile_error ! {\"expected rustc release number, like 1.31\"} "
                            "compile_error ! {\"unexpected token\"} "
                            "compile_error ! {\"unexpected token\"}");
  ASSERT_EQ(out.trees.size, 13u);
  const TokenTree* t = trees_of(out);
  EXPECT_EQ(in.describe(t[4].span), "x");
  EXPECT_EQ(in.describe(t[7].span), "=#3");
  EXPECT_EQ(in.describe(t[10].span), "x#2");
}

TEST(Nested, TakesNoArguments) {
  Call c = call("since(1.0)", "struct S { #[cobaltfence::beta] a: u8 }");
  const TokenStream out = nested::expand(cx(), c.args, c.item);
  EXPECT_EQ(print(out),
            "struct S {" + std::string(kDrop) + " a : u8} compile_error ! {\"unexpected token\"}");
  ASSERT_GT(out.trees.size, 3u);
  EXPECT_EQ(c.lexed.describe(trees_of(out)[3].span), "since");
}

TEST(Nested, UnchangedGroupsComeOutAsTheyWere) {
  // The groups beside a rewritten one, and every group of an item with nothing to rewrite, keep
  // their spans and contents. (That they go back by handle, not rebuilt, shows only for compiler
  // groups: Entry.NestedSendsBackByHandleAllThatItDoesNotChange in abi_test.cpp.)
  Lexed in = lex("fn f() { { a } #[cobaltfence::beta] b; } fn g() { { c } }");
  const TokenStream out = nested::expand(cx(), TokenStream{}, in.stream);
  ASSERT_EQ(out.trees.size, 8u);
  const TokenTree* top = trees_of(out);
  EXPECT_EQ(in.describe(top[7].span), "{#3");
  EXPECT_EQ(print(top[7]), "{{c}}");
  EXPECT_EQ(print(top[3]), "{{a} " + std::string(kDrop) + " b ;}");
}

// A compiler side serving a lexed item: every stream a handle (the item's is 0), every tree a
// compiler tree (host reference: 1000 times the handle plus its place), a group's contents a
// stream not yet fetched. A fetch by shape leaves out the texts of identifiers and literals. Each
// fetch is recorded as the printed stream it asked for.
struct FakeHost {
  HostApi api{&FakeHost::answer, this};
  std::vector<TokenStream> streams;
  std::vector<std::string> asked, asked_shape;

  static Array answer(Ctx& cx, const HostApi& api, std::uint32_t handle, bool shape) {
    FakeHost& self = *static_cast<FakeHost*>(api.self);
    const TokenStream s = self.streams.at(handle);
    (shape ? self.asked_shape : self.asked).push_back(print(s));
    Array out{};
    for (std::uint32_t k = 0; k < s.trees.size; ++k) {
      TokenTree t = trees_of(s)[k];
      t.host_ref = 1000 * handle + k;
      if (t.kind == TreeKind::Group) {
        const std::uint32_t inner = static_cast<std::uint32_t>(self.streams.size());
        self.streams.push_back(contents(t));
        t = make_group(cx, t.delimiter, from_host(cx, HostStream{&api, inner, false}), t.span);
        t.host_ref = 1000 * handle + k;
      } else if (shape && t.kind != TreeKind::Punct) {
        t.text = StrRef();
      }
      *static_cast<TokenTree*>(array_push(cx.arena, out, sizeof(TokenTree))) = t;
    }
    return out;
  }
};

// Whether `s` is still one compiler stream, never replaced by trees fetched from it.
bool unfetched(const TokenStream& s) {
  return s.trees.size == 0 && s.splices.size == 1;
}

TEST(Nested, WalksCompilerStreamsByShapeAndLeavesWhatItDoesNotChangeAsItCame) {
  FakeHost host;
  host.streams.push_back(
      tokens("fn f() { {a} #[cobaltfence::beta] b; #[inline] c; } fn g() { {d} }"));
  const TokenStream out =
      nested::expand(cx(), TokenStream{}, from_host(cx(), HostStream{&host.api, 0, false}));

  // Every group is walked from its shape; only the attributes' brackets are fetched whole.
  EXPECT_EQ(host.asked_shape,
            (std::vector<std::string>{print(host.streams[0]), "",
                                      "{a} # [cobaltfence :: beta] b ; # [inline] c ;", "a", "",
                                      "{d}", "d"}));
  EXPECT_EQ(host.asked, (std::vector<std::string>{"cobaltfence :: beta", "inline"}));

  // Only the body with the gate is rebuilt; every other tree is the compiler's, and the groups
  // beside it keep their contents unfetched, to go back by handle.
  ASSERT_EQ(out.trees.size, 8u);
  const TokenTree* top = trees_of(out);
  for (std::uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(top[k].host_ref, k == 3 ? kNoHostRef : k) << k;
    if (top[k].kind == TreeKind::Group && k != 3) {
      EXPECT_TRUE(unfetched(contents(top[k]))) << k;
    }
  }
  const TokenStream& body = contents(top[3]);
  ASSERT_EQ(body.trees.size, 9u);
  // `{a}`, then the `#` and brackets made for the gate, then `b ; # [inline] c ;` as they came.
  // The item's answer gave its four groups the handles 1 to 4: the body is 2.
  const std::uint32_t kBody = 1000 * 2;
  const std::uint32_t expected[] = {kBody,     kNoHostRef, kNoHostRef, kBody + 3, kBody + 4,
                                    kBody + 5, kBody + 6,  kBody + 7,  kBody + 8};
  for (std::uint32_t k = 0; k < 9; ++k) EXPECT_EQ(trees_of(body)[k].host_ref, expected[k]) << k;
  EXPECT_TRUE(unfetched(contents(trees_of(body)[0])));
  EXPECT_TRUE(unfetched(contents(trees_of(body)[6])));
  EXPECT_EQ(print(trees_of(body)[2]), "[cfg (any ())]");
}

TEST(Nested, DeepItemsNeitherRecurseNorLoseTheirGate) {
  // Far deeper than the compiler accepts: the walk keeps its own stack.
  constexpr int kDepth = 100000;
  TokenStream s = lex("#[cobaltfence::beta] let x = 1;").stream;
  for (int k = 0; k < kDepth; ++k) {
    TokenStream outer{};
    push(cx(), outer, make_group(cx(), Delimiter::Brace, s));
    s = outer;
  }
  TokenStream item = lex("fn f()").stream;
  extend(cx(), item, s);
  const TokenStream out = nested::expand(cx(), TokenStream{}, item);
  ASSERT_EQ(out.trees.size, 4u);
  ASSERT_EQ(trees_of(out)[3].kind, TreeKind::Group);
  const TokenStream* level = &contents(trees_of(out)[3]);
  int depth = 1;
  while (level->trees.size == 1 && trees_of(*level)[0].kind == TreeKind::Group) {
    level = &contents(trees_of(*level)[0]);
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(print(*level), std::string(kDrop) + " let x = 1 ;");
}

}  // namespace
}  // namespace cobaltfence
