// Selectors: evaluation truth tables, the parser's trees and errors, and the nesting cap.
#include "selector/expr.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "lexer.hpp"
#include "support.hpp"

// Counts allocations on this thread, to show that evaluation makes none. Sanitizer runtimes bring
// their own allocator, so there the count is not kept and the check is skipped.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define COBALTFENCE_TEST_NO_ALLOC_COUNT 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define COBALTFENCE_TEST_NO_ALLOC_COUNT 1
#endif

#ifndef COBALTFENCE_TEST_NO_ALLOC_COUNT
#if defined(__GNUC__) && !defined(__clang__)
// g++ takes the malloc/free pair below, once inlined, for a mismatch with new/delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Kept per thread, so that what another thread allocates can't upset two readings compared on this
// one.
thread_local long allocations = 0;
}  // namespace
// Replaces the global operator for the whole test program, and the default array form reaches it
// too. The count goes up before malloc is tried, so a request that ends in bad_alloc is counted as
// well. A size of 0 asks for one byte, because malloc(0) may return null and operator new must
// not.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Has to be replaced together with operator new: the memory came from malloc, so free must take it
// back. A null pointer is fine, as free ignores it.
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized form that compilers may call when they know the type. free needs no size, so it is
// dropped.
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#endif

namespace cobaltfence {
namespace {

using testing::cx;
using testing::lex;
using testing::Lexed;
using testing::print;

// A plain value in the arena: nothing to destroy, copied as bytes.
static_assert(std::is_trivially_copyable_v<Expr> && std::is_trivially_destructible_v<Expr>);
// A bare number must not turn into a selector; a tree starts from one of the named makers used
// below.
static_assert(!std::is_constructible_v<Expr, int>);

// Trees built in code, so that evaluation is tested apart from the parser.
Expr stable() {
  return Expr::Stable();
}
Expr beta() {
  return Expr::Beta();
}
Expr nightly() {
  return Expr::Nightly();
}
Expr nightly(Date d) {
  return Expr::Date(d);
}
// An absent patch is stored as has_patch false with patch 0. So 1.34 and 1.34.0 hold the same
// numbers and differ in the flag alone, which evaluation and printing must look at.
Release release(std::uint16_t minor, std::optional<std::uint16_t> patch) {
  return Release{minor, patch.has_value(), patch.value_or(0)};
}
Expr stable(std::uint16_t minor, std::optional<std::uint16_t> patch = std::nullopt) {
  return Expr::Release(release(minor, patch));
}
Bound rel(std::uint16_t minor, std::optional<std::uint16_t> patch = std::nullopt) {
  return Bound::Stable(release(minor, patch));
}
Bound day(Date d) {
  return Bound::Nightly(d);
}
Expr since(Bound b) {
  return Expr::Since(b);
}
Expr before(Bound b) {
  return Expr::Before(b);
}
// A not, any or all over `children`, copied into the test's arena.
Expr group(Expr::Kind kind, std::initializer_list<Expr> children) {
  // The children go into the arena that cx() closes when the test ends, so a tree must not be kept
  // from one test to the next. list.data is read after the last push, when the array no longer
  // grows. Without children the list stays empty and the count is 0, which any() and all() rely
  // on.
  Array list{};
  for (const Expr& c : children) {
    *static_cast<Expr*>(array_push(cx().arena, list, sizeof(Expr))) = c;
  }
  return Expr::group(kind, static_cast<const Expr*>(list.data), list.size);
}
// The underscore is needed because `not` is an operator keyword in C++.
Expr not_(Expr e) {
  return group(Expr::Kind::Not, {e});
}
// Takes zero or more trees by value; an empty pack becomes an empty list, so any() builds a group
// with no children.
template <class... E>
Expr any(E... e) {
  return group(Expr::Kind::Any, {e...});
}
template <class... E>
Expr all(E... e) {
  return group(Expr::Kind::All, {e...});
}

// The date is first formatted into the arena and then copied out, so the result doesn't depend on
// the arena.
std::string text(const Date& d) {
  return to_std(to_string(cx().arena, d));
}

// The tree written back as a selector.
std::string show(const Expr& e);
// Calls show for each child, which calls back here for nested groups; that is why show is declared
// ahead. Two children `stable` and `beta` give "stable, beta", with no comma after the last.
std::string show_children(const Expr& e) {
  std::string s;
  for (std::uint32_t k = 0; k < e.count; ++k) s += (k == 0 ? "" : ", ") + show(e.children[k]);
  return s;
}
// The major number is not stored, so "1." is fixed text. The patch is written whenever it was
// given, even as 0: {34, true, 0} gives 1.34.0 and {34, false, 0} gives 1.34. The parser tests see
// that difference through this text.
std::string show(const Release& r) {
  return "1." + std::to_string(r.minor) + (r.has_patch ? "." + std::to_string(r.patch) : "");
}
// The kind is asked first, because it tells which of release() and date() applies to the bound.
std::string show(const Bound& b) {
  return b.kind() == Bound::Kind::Stable ? show(b.release()) : text(b.date());
}
// Gives one spelling per tree: no trailing comma, one space after a comma, no trace of groups
// without delimiter. Different inputs can thus share an expected text, as `stable(1.34,)` and
// `stable(1.34)` do.
std::string show(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Stable:
      return "stable";
    case Expr::Kind::Beta:
      return "beta";
    case Expr::Kind::Nightly:
      return "nightly";
    case Expr::Kind::Date:
      return "nightly(" + text(e.date()) + ")";
    case Expr::Kind::Since:
      return "since(" + show(e.bound) + ")";
    case Expr::Kind::Before:
      return "before(" + show(e.bound) + ")";
    case Expr::Kind::Release:
      return "stable(" + show(e.release()) + ")";
    case Expr::Kind::Not:
      // This records a failure and goes on, so a `not` with a wrong number of children still gets
      // printed for the message.
      EXPECT_EQ(e.count, 1u);
      return "not(" + show_children(e) + ")";
    case Expr::Kind::Any:
      return "any(" + show_children(e) + ")";
    case Expr::Kind::All:
      return "all(" + show_children(e) + ")";
  }
  // Reached when the kind is none of the cases above; no expected tree in these tests is spelled
  // this way.
  return "?";
}

constexpr Date kNewYear{2025, 1, 1};

// The same release 1.34.0 on each channel.
const Version kOnEachChannel[] = {
    {34, 0, Channel::Stable()},
    {34, 0, Channel::Beta()},
    {34, 0, Channel::Nightly(kNewYear)},
    {34, 0, Channel::Dev()},
};

// Character i of `holds` is the answer for kOnEachChannel[i], so the two must change together. The
// test reads positions 0 to 3, so a row needs four characters.
struct EvalCase {
  Expr expr;
  const char* holds;  // on stable, beta, nightly 2025-01-01, dev: `T` or `F` each
};

// Called from within the running test, so that the children are in that test's arena. A static
// table would keep pointers to children after their arena is closed.
std::vector<EvalCase> channel_cases() {
  std::vector<EvalCase> cases;
  auto add = [&](Expr e, const char* holds) { cases.push_back({e, holds}); };
  add(stable(), "TFFF");
  add(beta(), "FTFF");
  // A dev build counts as nightly here, but it has no date, so the dated form below doesn't hold
  // for it.
  add(nightly(), "FFTT");
  add(nightly(kNewYear), "FFTF");
  add(nightly({2025, 1, 2}), "FFFF");
  add(stable(34), "TFFF");
  add(stable(34, 0), "TFFF");
  add(stable(34, 2), "FFFF");
  add(stable(35), "FFFF");
  add(stable(33), "FFFF");
  // Release bounds look at the numbers and not at the channel, so these rows have the same letter
  // four times. 1.34.0 is at or after 1.34 and 1.34.0, but before 1.34.1.
  add(since(rel(34)), "TTTT");
  add(since(rel(34, 0)), "TTTT");
  add(since(rel(34, 1)), "FFFF");
  // The minor number decides before the patch: 33.9 is below 34.0 although 9 is greater than 0.
  add(since(rel(33, 9)), "TTTT");
  add(before(rel(34)), "FFFF");
  add(before(rel(34, 1)), "TTTT");
  // Against a date, stable and beta don't count as since, and dev does whatever the date is.
  // Nightly is compared by its own date, and the day itself is included.
  add(since(day(kNewYear)), "FFTT");
  add(since(day({2025, 1, 2})), "FFFT");
  add(since(day({2024, 12, 31})), "FFTT");
  // The opposite letters of the since row for the same date: stable and beta count as before it,
  // and a nightly of that very day doesn't.
  add(before(day(kNewYear)), "TTFF");
  add(before(day({2025, 1, 2})), "TTTF");
  add(not_(stable()), "FTTT");
  // With no children, any has nothing that holds and is false, and all has nothing that fails and
  // is true.
  add(any(), "FFFF");
  add(all(), "TTTT");
  add(not_(any()), "TTTT");
  add(not_(all()), "FFFF");
  add(any(beta(), nightly()), "FTTT");
  // The first child fails on each channel, so the answer on stable comes from the second.
  add(any(stable(35), stable(34, 0)), "TFFF");
  // Singles out dev: it is a nightly without the date, so the second child holds there and fails
  // on the nightly of that date.
  add(all(nightly(), not_(nightly(kNewYear))), "FFFT");
  // Together the bounds make a range that includes its lower end and not its upper: 34 lies in 31
  // to 35, but in the next row 34 is the upper end and falls out.
  add(all(since(rel(31)), before(rel(35))), "TTTT");
  add(all(since(rel(31)), before(rel(34))), "FFFF");
  return cases;
}

// Each row is checked against four versions, and again under a double negation. The traces name
// the selector and the position in kOnEachChannel when a check fails.
TEST(Eval, OnEachChannel) {
  const std::vector<EvalCase> cases = channel_cases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(show(cases[k].expr));
    // not(not(x)) agrees with x.
    const Expr twice = not_(not_(cases[k].expr));
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(cases[k].expr.eval(kOnEachChannel[i]), cases[k].holds[i] == 'T');
      EXPECT_EQ(twice.eval(kOnEachChannel[i]), cases[k].holds[i] == 'T');
    }
  }
}

// A release without a patch takes 1.34.2 like other patches of 1.34, while a written patch has to
// be equal. A written 0 is therefore not the same as none: 1.34.0 does not match 1.34.2.
TEST(Eval, AWrittenPatchMustMatchExactly) {
  const Version v{34, 2, Channel::Stable()};
  EXPECT_TRUE(stable(34).eval(v));
  EXPECT_TRUE(stable(34, 2).eval(v));
  EXPECT_FALSE(stable(34, 0).eval(v));
  EXPECT_FALSE(stable(34, 3).eval(v));
  EXPECT_FALSE(stable(34).eval(Version{35, 0, Channel::Stable()}));
}

// Pairs each of 10 bounds with each of 8 versions. It checks that the two answers differ, not
// which one is true; the table above fixes that. The bounds take in both ends of the 16-bit range
// and an all-zero date, where a comparison by subtraction or packing would go wrong first.
TEST(Eval, BeforeIsExactlyTheNegationOfSince) {
  const Bound bounds[] = {rel(0),
                          rel(34),
                          rel(34, 0),
                          rel(34, 1),
                          rel(65535),
                          rel(65535, 65535),
                          day({0, 0, 0}),
                          day(kNewYear),
                          day({2025, 1, 2}),
                          day({2999, 12, 31})};
  const Version versions[] = {
      {0, 0, Channel::Stable()},          {34, 0, Channel::Stable()},
      {34, 1, Channel::Beta()},           {33, 9, Channel::Dev()},
      {34, 0, Channel::Nightly({})},      {65535, 65535, Channel::Stable()},
      {1, 0, Channel::Nightly(kNewYear)}, {1, 0, Channel::Nightly({2999, 12, 31})},
  };
  for (const Bound& b : bounds) {
    for (const Version& v : versions) {
      SCOPED_TRACE(show(b) + " against 1." + std::to_string(v.minor) + "." +
                   std::to_string(v.patch));
      EXPECT_NE(since(b).eval(v), before(b).eval(v));
    }
  }
}

#ifndef COBALTFENCE_TEST_NO_ALLOC_COUNT
// The tree nests any, not and all, and has both kinds of bound, so one evaluation goes through the
// recursive kinds as well as the leaves. It is built before the first reading, so its own cost
// can't count.
TEST(Eval, AllocatesNothing) {
  const Expr e = all(any(beta(), not_(nightly(kNewYear)), stable(34)),
                     not_(all(since(rel(1)), before(day(kNewYear)), any())));
  const long before_control = allocations;
  // A direct call, which the compiler may not elide as it may a new-expression.
  ::operator delete(::operator new(16));
  // Without this control the test would also pass if the replaced operator were not linked in,
  // since the counter would then stay at 0.
  ASSERT_GT(allocations, before_control) << "the allocation counter is not in use";
  // Read again here, because the control call has just raised the counter.
  const long before_eval = allocations;
  // Folding the answers into a value that is checked keeps the evaluations from being dropped as
  // unused. The inner all fails on its empty any, so its not holds; the tree is then true on
  // stable, beta and dev and false on the dated nightly. Three trues under exclusive-or give true.
  bool result = false;
  for (const Version& v : kOnEachChannel) result ^= e.eval(v);
  EXPECT_EQ(allocations, before_eval);
  EXPECT_TRUE(result);
}
#endif

// Parsing: CARGO_PKG_NAME fixes the date that two messages show.
class Parse : public testing::FixedDate {};

using testing::kKeywordError;
// The messages are spelled out again here on purpose: a change of wording in the parser has to be
// made in both places.
constexpr const char* kReleaseError = "expected rustc release number, like 1.31";
// The date shown comes from the fixture, so a test that expects this text or the next has to use
// Parse.
constexpr const char* kDateError = "expected nightly date, like 2025-02-25";
constexpr const char* kBoundError =
    "expected rustc release number like 1.85, or nightly date like 2025-02-25";

// `tree` decides which half of a row is read: with a tree, the message and its two tokens are
// ignored; without one, `left` is.
struct ParseCase {
  const char* input;
  const char* tree;     // the selector read, or nullptr when it fails
  const char* message;  // on failure
  const char* start;    // on failure: the token the error starts at
  const char* end;
  const char* left;  // on success: what stays in the cursor
};

// Runs each input through lexer, cursor and parser. Tokens in the error columns are named as
// Lexed::describe names them: `,#2` is the second comma of the input, and `call site` stands where
// there is no token to point at, as at the end of `not()`. In `stable(2025-01-01)` the error runs
// from `2025` to the second `01`, hence `01#2`.
TEST_F(Parse, Selectors) {
  constexpr ParseCase cases[] = {
      {"stable", "stable", nullptr, nullptr, nullptr, ""},
      {"stable(1.34)", "stable(1.34)", nullptr, nullptr, nullptr, ""},
      {"stable(1.34,)", "stable(1.34)", nullptr, nullptr, nullptr, ""},
      {"stable(1.34.2)", "stable(1.34.2)", nullptr, nullptr, nullptr, ""},
      {"stable(1.34.0)", "stable(1.34.0)", nullptr, nullptr, nullptr, ""},
      {"stable[1.34]", "stable", nullptr, nullptr, nullptr, "[1.34]"},
      {"stable beta", "stable", nullptr, nullptr, nullptr, "beta"},
      {"beta", "beta", nullptr, nullptr, nullptr, ""},
      {"beta(1.34)", "beta", nullptr, nullptr, nullptr, "(1.34)"},
      {"nightly", "nightly", nullptr, nullptr, nullptr, ""},
      {"nightly(2025-01-01)", "nightly(2025-01-01)", nullptr, nullptr, nullptr, ""},
      {"nightly(2025-1-1,)", "nightly(2025-01-01)", nullptr, nullptr, nullptr, ""},
      {"since(1.34)", "since(1.34)", nullptr, nullptr, nullptr, ""},
      {"since(1.34,)", "since(1.34)", nullptr, nullptr, nullptr, ""},
      {"since(2025-01-01)", "since(2025-01-01)", nullptr, nullptr, nullptr, ""},
      {"before(1.34.2,)", "before(1.34.2)", nullptr, nullptr, nullptr, ""},
      {"not(nightly)", "not(nightly)", nullptr, nullptr, nullptr, ""},
      {"not(nightly,)", "not(nightly)", nullptr, nullptr, nullptr, ""},
      {"not(stable) beta", "not(stable)", nullptr, nullptr, nullptr, "beta"},
      {"any()", "any()", nullptr, nullptr, nullptr, ""},
      {"all()", "all()", nullptr, nullptr, nullptr, ""},
      {"any(stable, beta,)", "any(stable, beta)", nullptr, nullptr, nullptr, ""},
      {"all(since(1.31), before(1.34))", "all(since(1.31), before(1.34))", nullptr, nullptr,
       nullptr, ""},
      {"any(not(all(beta)), stable(1.0))", "any(not(all(beta)), stable(1.0))", nullptr, nullptr,
       nullptr, ""},
      // Groups without delimiter are seen through, around keywords and around arguments.
      {"\xC2\xABstable\xC2\xBB", "stable", nullptr, nullptr, nullptr, ""},
      {"since\xC2\xAB(1.34)\xC2\xBB", "since(1.34)", nullptr, nullptr, nullptr, ""},
      {"any(\xC2\xAB"
       "beta,\xC2\xBB nightly)",
       "any(beta, nightly)", nullptr, nullptr, nullptr, ""},
      {"stable(\xC2\xAB"
       "1.34\xC2\xBB.2)",
       "stable(1.34.2)", nullptr, nullptr, nullptr, ""},

      {"", nullptr, kKeywordError, "call site", "call site", nullptr},
      {"Stable", nullptr, kKeywordError, "Stable", "Stable", nullptr},
      {"r#stable", nullptr, kKeywordError, "r#stable", "r#stable", nullptr},
      {"1.34", nullptr, kKeywordError, "1.34", "1.34", nullptr},
      {"(stable)", nullptr, kKeywordError, "(", "(", nullptr},
      {"not()", nullptr, kKeywordError, "call site", "call site", nullptr},
      {"any(,)", nullptr, kKeywordError, ",", ",", nullptr},
      {"any(stable,,beta)", nullptr, kKeywordError, ",#2", ",#2", nullptr},
      {"any(not(any(stable, 1.34)))", nullptr, kKeywordError, "1.34", "1.34", nullptr},
      {"stable(1.34,,)", nullptr, "unexpected token", ",#2", ",#2", nullptr},
      {"stable(1.34 beta)", nullptr, "unexpected token", "beta", "beta", nullptr},
      {"since(1.34 1.35)", nullptr, "unexpected token", "1.35", "1.35", nullptr},
      {"nightly(2025-01-01 x)", nullptr, "unexpected token", "x", "x", nullptr},
      {"not(stable, beta)", nullptr, "unexpected token", "beta", "beta", nullptr},
      {"not(beta(1.34))", nullptr, "unexpected token", "(#2", "(#2", nullptr},
      {"since", nullptr, "expected `(` after `since`", "since", "since", nullptr},
      {"before", nullptr, "expected `(` after `before`", "before", "before", nullptr},
      {"not", nullptr, "expected `(` after `not`", "not", "not", nullptr},
      {"any", nullptr, "expected `(` after `any`", "any", "any", nullptr},
      {"all(all)", nullptr, "expected `(` after `all`", "all#2", "all#2", nullptr},
      {"before[1.34]", nullptr, "expected `(`", "[", "[", nullptr},
      {"since 1.34", nullptr, "expected `(`", "1.34", "1.34", nullptr},
      {"all{}", nullptr, "expected `(`", "{", "{", nullptr},
      {"any(stable beta)", nullptr, "expected `,`", "beta", "beta", nullptr},
      {"any(beta(1.34))", nullptr, "expected `,`", "(#2", "(#2", nullptr},
      {"stable()", nullptr, kReleaseError, "(", "(", nullptr},
      {"stable(beta)", nullptr, kReleaseError, "beta", "beta", nullptr},
      {"stable(2025-01-01)", nullptr, kReleaseError, "2025", "01#2", nullptr},
      {"nightly(1.34)", nullptr, kDateError, "1.34", "1.34", nullptr},
      {"nightly(2025-01)", nullptr, kDateError, "2025", "01", nullptr},
      {"since()", nullptr, kBoundError, "(", "(", nullptr},
      {"before(x, y)", nullptr, kBoundError, "x", "y", nullptr},
      {"since(1.34.x)", nullptr, kReleaseError, "1.34", "x", nullptr},
      {"all(before(2025-13-01))", nullptr, kDateError, "2025", "01", nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Kept as a whole and not just its stream, because describe needs the token list to turn the
    // error's spans back into text.
    Lexed in = lex(c.input);
    IterImpl it = iter::new_(cx(), in.stream);
    Expr e;
    const bool ok = expr::parse(cx(), it, &e);
    // A reference to the context's one error slot. Nothing in this loop clears it between rows, so
    // it is looked at as an error only when this row's parse has failed.
    const Error& error = cx().error;
    if (c.tree != nullptr) {
      // A fatal check, as `e` says nothing after a failed parse; it ends the whole test and not
      // just this row.
      ASSERT_TRUE(ok) << error.message;
      EXPECT_EQ(show(e), c.tree);
      // The parser reads one selector and leaves what follows to its caller. After `stable beta`
      // the cursor still holds `beta`, and that is no error at this level.
      EXPECT_EQ(print(iter::collect(cx(), it)), c.left);
    } else {
      ASSERT_FALSE(ok) << show(e);
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(in.describe(error.start_span), c.start);
      EXPECT_EQ(in.describe(error.end_span), c.end);
    }
  }
}

// `depth` levels of not/any/all, alternating, around `leaf`.
std::string nested(std::size_t depth, const std::string& leaf) {
  static const char* const kinds[] = {"not(", "any(", "all("};
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += kinds[i % 3];
  return s + leaf + std::string(depth, ')');
}

TEST_F(Parse, NestingUpToTheCap) {
  struct Case {
    std::size_t depth;
    const char* leaf;
    bool on_stable;
  };
  // Every third level is a `not`: 86 of them in 256 levels.
  constexpr Case cases[] = {
      {expr::kMaxDepth, "stable", true},
      {expr::kMaxDepth - 1, "stable", false},
      // The group of stable(...) below the deepest level is no nesting.
      {expr::kMaxDepth, "stable(1.99.1)", true},
      {expr::kMaxDepth, "before(2025-01-01)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The temporary string and Lexed may go at once: trees and token texts are in the arena, and
    // spans are not described here.
    IterImpl it = iter::new_(cx(), lex(nested(c.depth, c.leaf)).stream);
    Expr e;
    ASSERT_TRUE(expr::parse(cx(), it, &e)) << cx().error.message;
    // The input itself is the expected text, which works because these leaves are already written
    // the way show writes them.
    EXPECT_EQ(show(e), nested(c.depth, c.leaf));
    // Each leaf is true for stable 1.99.1, so the answer depends on the number of `not` levels. At
    // 256 levels there are 86, an even number, and the leaf's value stays; at 255 there are 85,
    // which turns it over.
    EXPECT_EQ(e.eval(Version{99, 1, Channel::Stable()}), c.on_stable);
  }
}

TEST_F(Parse, NestingPastTheCapFailsAtTheGroupThatPassesIt) {
  // describe numbers equal tokens in the order they open, so this is the first parenthesis past
  // the cap, whatever lies further in.
  const std::string deepest_paren = "(#" + std::to_string(expr::kMaxDepth + 1);
  // The rows reach the cap in different ways: with an empty innermost group, with arguments
  // further in, far past the cap, and with a level added in front. The error must be at the same
  // parenthesis each time, so the depth is checked on entering a group and before its content is
  // judged.
  for (const std::string& input :
       {nested(expr::kMaxDepth + 1, "stable"), nested(expr::kMaxDepth + 1, ""),
        nested(expr::kMaxDepth + 1, "stable(1.34)"), nested(expr::kMaxDepth + 50, "beta"),
        "not(" + nested(expr::kMaxDepth, "stable") + ")",
        "any(stable, " + nested(expr::kMaxDepth, "beta") + ")"}) {
    // The inputs are hundreds of characters long, so the trace shows just their beginning.
    SCOPED_TRACE(input.substr(0, 12));
    Lexed in = lex(input);
    IterImpl it = iter::new_(cx(), in.stream);
    Expr e;
    ASSERT_FALSE(expr::parse(cx(), it, &e));
    EXPECT_EQ(cx().error.message, "selector is nested too deeply");
    EXPECT_EQ(in.describe(cx().error.start_span), deepest_paren);
    EXPECT_EQ(in.describe(cx().error.end_span), deepest_paren);
  }
}

// A gating macro's selector: its name as the keyword, its arguments in a group, both at the call
// site; it reads as the parser reads the keyword followed by that group.
TEST_F(Parse, CallOfANameWithItsArgumentGroup) {
  struct Case {
    const char* name;
    const char* args;     // nullptr: no group
    std::string tree;     // empty: an error
    const char* message;  // the error, at `at` from start to end
    const char* at;
  };
  // Below and at the cap: the call's own group is the first level.
  const std::string deepest = nested(expr::kMaxDepth - 1, "stable");
  // 256 levels inside the call's group make 257. The call's own parenthesis isn't part of the
  // lexed text, so the one that passes the cap is number 256 there, and the error is at `(#256`.
  const std::string too_deep = nested(expr::kMaxDepth, "stable");
  // The rows keep pointers into deepest and too_deep, so both strings must stay unchanged while
  // the table is in use.
  const Case cases[] = {
      {"stable", nullptr, "stable", nullptr, nullptr},
      {"stable", "1.34", "stable(1.34)", nullptr, nullptr},
      {"beta", nullptr, "beta", nullptr, nullptr},
      {"nightly", "2025-01-01,", "nightly(2025-01-01)", nullptr, nullptr},
      {"since", "1.34", "since(1.34)", nullptr, nullptr},
      {"before", "2025-01-01", "before(2025-01-01)", nullptr, nullptr},
      {"not", "stable", "not(stable)", nullptr, nullptr},
      {"any", "", "any()", nullptr, nullptr},
      {"all", "beta, not(since(1.31))", "all(beta, not(since(1.31)))", nullptr, nullptr},
      {"not", deepest.c_str(), "not(" + deepest + ")", nullptr, nullptr},
      // The group is left over after `beta`.
      {"beta", "1.34", "", "unexpected token", "call site"},
      {"since", nullptr, "", "expected `(` after `since`", "call site"},
      {"all", nullptr, "", "expected `(` after `all`", "call site"},
      {"Since", "1.34", "", kKeywordError, "call site"},
      {"before", "1.34 x", "", "unexpected token", "x"},
      {"stable", "beta", "", kReleaseError, "beta"},
      {"not", "stable, beta", "", "unexpected token", "beta"},
      {"any", too_deep.c_str(), "", "selector is nested too deeply", "(#256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.args ? "(" + std::string(c.args).substr(0, 20) : ""));
    Lexed in = lex(c.args ? c.args : "");
    // Made even when there are no arguments, but then not passed on: a null group means the name
    // stood alone, while an empty one means `()`. So `any` with "" is `any()`, and `all` with null
    // is an error. The group has no token in `in`, so an error on it shows as the call site.
    const TokenTree group = make_group(cx(), Delimiter::Parenthesis, in.stream);
    Expr e;
    const bool ok = expr::parse_call(cx(), c.name, c.args ? &group : nullptr, &e);
    const Error& error = cx().error;
    if (c.message == nullptr) {
      ASSERT_TRUE(ok) << error.message;
      EXPECT_EQ(show(e), c.tree);
    } else {
      ASSERT_FALSE(ok) << show(e);
      EXPECT_EQ(error.message, c.message);
      EXPECT_EQ(in.describe(error.start_span), c.at);
      EXPECT_EQ(in.describe(error.end_span), c.at);
    }
  }
}

}  // namespace
}  // namespace cobaltfence
