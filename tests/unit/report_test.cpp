// Tests of what a gate's output carries for the crate's rust-version: the record of the
// dependency, and for a stale gate the warning's carrier, in each place an item gives it.
#include "macros/report.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lexer.hpp"
#include "macros/expand.hpp"
#include "macros/lib.hpp"
#include "support.hpp"

namespace cobaltfence {
namespace {

using testing::Call;
using testing::call;
using testing::cx;
using testing::kPrefix;
using testing::print;

constexpr const char* kRecord =
    "# [rustfmt :: cobaltfence_rust_version = env ! (\"CARGO_PKG_RUST_VERSION\")]";

// The carrier of one note, as printed.
std::string carrier(const std::string& note) {
  return "const _ : () = {# [deprecated (note = \"" + note +
         "\")] const STALE_GATE : () = () ; let () = STALE_GATE ;} ;";
}

const std::string kAlways60 =
    "`since(1.60)` holds on every compiler that rust-version 1.70 admits: the gate can go";
const std::string kNever60 =
    "`before(1.60)` holds on no compiler that rust-version 1.70 admits: the item is never compiled";

const std::string kFloor60 =
    "`since(1.60)` holds on every compiler that cobaltfence supports (1.63 and later): the gate "
    "can go";

// CARGO_PKG_RUST_VERSION as each test sets it, restored after; CARGO_PKG_NAME is this package's,
// under which the crate's name for cobaltfence is `cobaltfence`.
class WithMsrv : public testing::SavedVariable {
 protected:
  WithMsrv() : SavedVariable("CARGO_PKG_RUST_VERSION") {}
  void SetUp() override {
    SavedVariable::SetUp();
    if (const char* v = std::getenv("CARGO_PKG_NAME")) package_ = v;
    testing::set_env("CARGO_PKG_NAME", "cobaltfence");
  }
  void TearDown() override {
    if (package_.empty()) {
      testing::unset_env("CARGO_PKG_NAME");
    } else {
      testing::set_env("CARGO_PKG_NAME", package_.c_str());
    }
    SavedVariable::TearDown();
  }

 private:
  std::string package_;
};

// The carrier that stands in any position, as printed.
std::string anywhere(bool always) {
  return std::string(":: cobaltfence :: ") + (always ? "__stale_always" : "__stale_never") +
         " ! {}";
}

struct OutputCase {
  Macro macro;
  const char* args;
  const char* item;
  std::string expected;
};

// A call under a rust-version (null: the variable unset) and the output it must give.
struct MsrvCase {
  const char* rust_version;
  Macro macro;
  const char* args;
  const char* item;
  std::string expected;
};

class Report : public WithMsrv {
 protected:
  void expect_output(const MsrvCase& c) {
    SCOPED_TRACE(std::string(c.rust_version == nullptr ? "(unset)" : c.rust_version) + ": " +
                 c.args + " on " + c.item);
    set(c.rust_version);
    Call in = call(c.args, c.item);
    EXPECT_EQ(print(expand_macro(cx(), c.macro, in.args, in.item)), c.expected);
  }
};

TEST_F(Report, AStaleGateCarriesItsWarningWhereTheItemLetsIt) {
  set("1.70");
  const std::string p = kPrefix;
  const std::string r = kRecord;
  const OutputCase cases[] = {
      // A function's body holds the carrier, after its inner attributes, wherever it stands.
      {Macro::Since, "1.60", "fn f() { 1 }",
       r + " " + p + " fn f () {" + carrier(kAlways60) + " 1}"},
      {Macro::Since, "1.60", "pub(crate) const unsafe fn f() { #![allow(unused)] #![x] 1 }",
       r + " " + p + " pub (crate) const unsafe fn f () {#! [allow (unused)] #! [x] " +
           carrier(kAlways60) + " 1}"},
      // Items that only a module or a block holds: beside them, with their own allows.
      {Macro::Since, "1.60", "#[allow(deprecated, dead_code)] #[derive(Debug)] struct S;",
       r + " " + p + " # [allow (deprecated , dead_code)] # [derive (Debug)] struct S ; " +
           "# [allow (deprecated , dead_code)] " + carrier(kAlways60)},
      {Macro::Before, "1.60", "#[allow(deprecated)] pub(crate) enum E {}",
       "# [allow (deprecated)] " + r + " " + carrier(kNever60)},
      {Macro::Before, "1.60", "impl S {}", r + " " + carrier(kNever60)},
      {Macro::Before, "1.60", "unsafe extern \"C\" {}", r + " " + carrier(kNever60)},
      {Macro::Before, "1.60", "extern crate alloc;", r + " " + carrier(kNever60)},
      // A macro_rules definition takes no record: it goes on the carrier.
      {Macro::Since, "1.60", "macro_rules! m { () => {} }",
       p + " macro_rules ! m {() => {}} " + r + " " + carrier(kAlways60)},
      // Statics with an initializer and unions stand in a module or a block alone: beside them.
      {Macro::Since, "1.60", "pub static S: fn() -> u8 = f;",
       r + " " + p + " pub static S : fn () -> u8 = f ; " + carrier(kAlways60)},
      {Macro::Before, "1.60", "union U { a: u8 }", r + " " + carrier(kNever60)},
      // What may stand in an impl, a trait or an extern block, where nothing unnamed can, and a
      // function the gate drops: the macro carrier after it, which takes no record.
      {Macro::Since, "1.60", "fn f();", r + " " + p + " fn f () ; " + anywhere(true)},
      {Macro::Since, "1.60", "type T = u8;", r + " " + p + " type T = u8 ; " + anywhere(true)},
      {Macro::Since, "1.60", "static S: u8;", r + " " + p + " static S : u8 ; " + anywhere(true)},
      {Macro::Since, "1.60", "const C: u8;", r + " " + p + " const C : u8 ; " + anywhere(true)},
      {Macro::Since, "1.60", "const C: u8 = { 1 } + 2;",
       r + " " + p + " const C : u8 = {1} + 2 ; " + anywhere(true)},
      {Macro::Before, "1.60", "fn f() {}", anywhere(false)},
      {Macro::Before, "1.60", "const C: u8 = 1;", anywhere(false)},
      {Macro::Before, "1.60", "union(1);", anywhere(false)},
      {Macro::Before, "1.60", "const fn f() {}", anywhere(false)},
      {Macro::Before, "1.60", "extern \"C\" fn f() {}", anywhere(false)},
      // The compiler ignores an attribute on a macro's use: the item's allow leaves it out.
      {Macro::Since, "1.60", "#[allow(unused, deprecated)] const C: u8 = 1;",
       r + " " + p + " # [allow (unused , deprecated)] const C : u8 = 1 ;"},
      {Macro::Before, "1.60", "#[allow(deprecated)] fn f() {}", ""},
      // A macro's use takes no record at all.
      {Macro::Since, "1.60", "m! {}", p + " m ! {} " + anywhere(true)},
      {Macro::Since, "1.60", "::a::m!(x);", p + " :: a :: m ! (x) ; " + anywhere(true)},
      // A gate of several selectors; a date bound with a release bound.
      {Macro::Any, "since(1.60), nightly", "fn f() {}",
       r + " " + p + " fn f () {" +
           carrier("`any(since(1.60), nightly)` holds on every compiler that rust-version 1.70 "
                   "admits: the gate can go") +
           "}"},
      {Macro::All, "before(1.60), since(2025-01-01)", "struct S;",
       r + " " +
           carrier("`all(before(1.60), since(2025-01-01))` holds on no compiler that "
                   "rust-version 1.70 admits: the item is never compiled")},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " on " + c.item);
    Call in = call(c.args, c.item);
    EXPECT_EQ(print(expand_macro(cx(), c.macro, in.args, in.item)), c.expected);
  }
}

TEST_F(Report, TheWarningStandsAtTheSelectorsFirstToken) {
  set("1.70");
  const std::pair<Macro, const char*> cases[] = {
      {Macro::Since, "1.60"}, {Macro::Any, "since(1.60), nightly"}, {Macro::Not, "before(1.60)"}};
  for (const auto& [macro, args] : cases) {
    SCOPED_TRACE(args);
    Call in = call(args, "fn f() {}");
    const TokenStream out = expand_macro(cx(), macro, in.args, in.item);
    ASSERT_EQ(out.trees.size, 8u) << print(out);
    // The body is the last tree; the carrier's `let () = STALE_GATE ;` ends the block inside.
    const TokenTree& body = trees_of(out)[out.trees.size - 1];
    const TokenTree& constant = trees_of(contents(body))[5];
    ASSERT_EQ(constant.kind, TreeKind::Group);
    const TokenStream& block = contents(constant);
    const TokenTree& use = trees_of(block)[block.trees.size - 2];
    EXPECT_EQ(print(use), "STALE_GATE");
    const std::string first = std::string(args).substr(0, std::string(args).find('('));
    EXPECT_EQ(in.lexed.describe(use.span), first);
  }
}

TEST_F(Report, LiveGatesAndUncheckedValuesOnlyRecord) {
  const std::string p = kPrefix;
  const std::string r = kRecord;
  const MsrvCase cases[] = {
      // Live under 1.70; the unit tests serve 1.99.1.
      {"1.70", Macro::Since, "1.80", "fn f() {}", r + " " + p + " fn f () {}"},
      {"1.70", Macro::Before, "1.80", "struct S;", ""},
      {"1.70", Macro::Before, "1.80", "fn f() {}", ""},
      {"1.70", Macro::Before, "1.99.2", "struct S;", r + " " + p + " struct S ;"},
      // A macro's use takes no record, under attributes too; a macro in a value does not count.
      {"1.70", Macro::Since, "1.80", "#[allow(x)] a::m! {}", p + " # [allow (x)] a :: m ! {}"},
      // Nor an item a declarative macro passed whole, which may be a macro's use.
      {"1.70", Macro::Since, "1.80", "«m! {}»", p + " «m ! {}»"},
      {"1.70", Macro::Since, "1.80", "static S: u8 = m!();",
       r + " " + p + " static S : u8 = m ! () ;"},
      // A dropped item records nothing unless it reports.
      {"1.70", Macro::Since, "1.99.2", "struct S;", ""},
  // No rust-version declared (cargo sets the variable empty): the record, and gates checked
  // against the compilers cobaltfence builds on. One that is not read: the record, no check.
#ifndef _WIN32  // Windows' C runtime cannot set a variable empty: an empty value removes it.
      {"", Macro::Since, "1.70", "fn f() {}", r + " " + p + " fn f () {}"},
      {"", Macro::Since, "1.60", "fn f() {}", r + " " + p + " fn f () {" + carrier(kFloor60) + "}"},
#endif
      {"1.7x", Macro::Before, "1.60", "struct S;", ""},
      {"1.7x", Macro::Since, "1.60", "struct S;", r + " " + p + " struct S ;"},
      {"2.0", Macro::Since, "1.60", "fn f() {}", r + " " + p + " fn f () {}"},
      {"1.70.0-beta", Macro::Since, "1.60", "fn f() {}", r + " " + p + " fn f () {}"},
      // Not set (not under cargo): no record, and the floor checked; not UTF-8: nothing at all.
      {nullptr, Macro::Since, "1.70", "fn f() {}", p + " fn f () {}"},
      {nullptr, Macro::Since, "1.60", "fn f() {}", p + " fn f () {" + carrier(kFloor60) + "}"},
      {"1.70\xff", Macro::Before, "1.60", "struct S;", ""},
      // No release bound: nothing is recorded or checked.
      {"1.70", Macro::Stable, "", "fn f() {}", p + " fn f () {}"},
      {"1.70", Macro::Since, "2025-01-01", "struct S;", ""},
      {"1.70", Macro::Any, "stable, beta", "fn f() {}", p + " fn f () {}"},
      // Without one, a selector stale on every compiler whatsoever is reported all the same.
      {"1.70", Macro::Any, "stable, not(stable)", "fn f() {}",
       p + " fn f () {" +
           carrier("`any(stable, not(stable))` holds on every compiler: the gate can go") + "}"},
      {"1.7x", Macro::All, "stable, beta", "struct S;", ""},
      {nullptr, Macro::All, "stable, beta", "struct S;",
       carrier("`all(stable, beta)` holds on no compiler: the item is never compiled")},
      {nullptr, Macro::Since, "1.0", "struct S;",
       p + " struct S ; " + carrier("`since(1.0)` holds on every compiler: the gate can go")},
      // A nightly date that no month has holds on no compiler.
      {nullptr, Macro::Nightly, "2025-02-30", "struct S;",
       carrier("`nightly(2025-02-30)` holds on no compiler: the item is never compiled")},
  };
  for (const MsrvCase& c : cases) expect_output(c);
}

TEST_F(Report, AttrAndNestedReportWithTheirOwnWords) {
  set("1.70");
  const std::string p = kPrefix;
  const std::string r = kRecord;
  const std::string tail = " holds on every compiler that rust-version 1.70 admits: ";
  const std::string never = " holds on no compiler that rust-version 1.70 admits: ";
  const std::string cfg_attr = "# [cfg_attr (all () , inline)]";
  struct Case {
    Macro macro;
    const char* args;
    const char* item;
    std::string expected;
  };
  const Case cases[] = {
      {Macro::Attr, "since(1.60), inline", "fn f() {}",
       r + " " + p + " " + cfg_attr + " fn f () {" +
           carrier("`since(1.60)`" + tail + "the attribute is always applied") + "}"},
      {Macro::Attr, "before(1.60), inline", "fn f() {}",
       r + " fn f () {" + carrier("`before(1.60)`" + never + "the attribute is never applied") +
           "}"},
      {Macro::Attr, "since(1.99.2), inline", "fn f() {}", r + " fn f () {}"},
      {Macro::Attr, "since(1.60), const", "fn f() {}",
       r + " " + p + " const fn f () {" +
           carrier("`since(1.60)`" + tail + "`const` is always inserted") + "}"},
      {Macro::Attr, "before(1.60), const", "fn f() {}",
       r + " fn f () {" + carrier("`before(1.60)`" + never + "`const` is never inserted") + "}"},
      // nested: beside a struct, inside a function's body; every stale gate inside reports.
      {Macro::Nested, "",
       "struct S { #[cobaltfence::since(1.60)] a: u8, #[cobaltfence::before(1.60)] b: u8 }",
       r + " struct S {# [allow (clippy :: incompatible_msrv)] a : u8 , # [cfg (any ())] b : u8} " +
           carrier("`since(1.60)`" + tail + "what the gate stands on is always kept") + " " +
           carrier("`before(1.60)`" + never + "what the gate stands on is never compiled")},
      {Macro::Nested, "", "fn f() { #[cobaltfence::attr(since(1.60), allow(x))] let a = 1; }",
       r + " fn f () {" + carrier("`since(1.60)`" + tail + "the attribute is always applied") +
           " # [allow (clippy :: incompatible_msrv)] # [cfg_attr (all () , allow (x))] let a = 1 "
           ";}"},
      {Macro::Nested, "", "struct S { #[cobaltfence::since(1.80)] a: u8 }",
       r + " struct S {# [allow (clippy :: incompatible_msrv)] a : u8}"},
      {Macro::Nested, "", "struct S { #[cobaltfence::nightly] a: u8 }",
       "struct S {# [cfg (any ())] a : u8}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " on " + c.item);
    Call in = call(c.args, c.item);
    EXPECT_EQ(print(expand_macro(cx(), c.macro, in.args, in.item)), c.expected);
  }
}

TEST_F(Report, TheReleaseGateReadFromItsLiteralReportsAsAnyOther) {
  // `since(1.80)` is read from the literal's text alone; live, it records; stale, it reports.
  set("1.70");
  Call in = call("1.80", "fn f() {}");
  EXPECT_EQ(print(expand_macro(cx(), Macro::Since, in.args, in.item)),
            std::string(kRecord) + " " + kPrefix + " fn f () {}");
  in = call("1.60", "fn f() {}");
  EXPECT_EQ(print(expand_macro(cx(), Macro::Since, in.args, in.item)),
            std::string(kRecord) + " " + kPrefix + " fn f () {" + carrier(kAlways60) + "}");
}

TEST_F(Report, StackedGatesThatNeverHoldTogetherReportAtTheOutermost) {
  const std::string p = kPrefix;
  const std::string r = kRecord;
  const MsrvCase cases[] = {
      // The gate above reads the item's top level by shape only (texts where it reports itself),
      // so the report takes the carrier that stands anywhere, after the item.
      {nullptr, Macro::Stable, "", "#[cobaltfence::beta] fn f() {}",
       p + " # [cobaltfence :: beta] fn f () {} " + anywhere(false)},
      {nullptr, Macro::Since, "1.80", "#[::cobaltfence::before(1.70)] #[derive(Debug)] struct S;",
       p + " # [:: cobaltfence :: before (1.70)] # [derive (Debug)] struct S ; " + anywhere(false)},
      {"1.70", Macro::Not, "nightly", "#[cobaltfence::any(nightly, before(1.70))] struct S;",
       r + " " + p + " # [cobaltfence :: any (nightly , before (1.70))] struct S ; " +
           anywhere(false)},
      {nullptr, Macro::Stable, "", "#[cobaltfence::since(1.80)] #[cobaltfence::beta] struct S;",
       p + " # [cobaltfence :: since (1.80)] # [cobaltfence :: beta] struct S ; " +
           anywhere(false)},
      {nullptr, Macro::Stable, "", "#[allow(deprecated)] #[cobaltfence::beta] struct S;",
       p + " # [allow (deprecated)] # [cobaltfence :: beta] struct S ;"},
      // A gate that holds on no compiler alone says so itself; so do the two below this one.
      {nullptr, Macro::Stable, "", "#[cobaltfence::all(stable, beta)] struct S;",
       p + " # [cobaltfence :: all (stable , beta)] struct S ;"},
      {nullptr, Macro::Since, "1.80", "#[cobaltfence::beta] #[cobaltfence::stable] struct S;",
       p + " # [cobaltfence :: beta] # [cobaltfence :: stable] struct S ;"},
      // Gates that may hold together, attributes that are not gates, and a malformed gate.
      {nullptr, Macro::Stable, "", "#[cobaltfence::since(1.80)] struct S;",
       p + " # [cobaltfence :: since (1.80)] struct S ;"},
      {nullptr, Macro::Stable, "", "#[cobaltfence::attr(beta, inline)] #[beta] fn f() {}",
       p + " # [cobaltfence :: attr (beta , inline)] # [beta] fn f () {}"},
      {nullptr, Macro::Stable, "", "#[cobaltfence::beta(1.80)] struct S;",
       p + " # [cobaltfence :: beta (1.80)] struct S ;"},
      // A dropped item is not read.
      {nullptr, Macro::Beta, "", "#[cobaltfence::stable] struct S;", ""},
  };
  for (const MsrvCase& c : cases) expect_output(c);
}

}  // namespace
}  // namespace cobaltfence
