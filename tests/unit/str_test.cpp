// The core's text: views, comparison and search, and texts joined and built in the arena.
#include "base/str.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lexer.hpp"
#include "text.hpp"

namespace cobaltfence {
namespace {

using testing::cx;

TEST(StrRef, ComparesAndSearchesLikeTheStandardTypes) {
  const StrRef a("since");
  EXPECT_EQ(a, "since");
  EXPECT_NE(a, "sinc");
  EXPECT_NE(a, "since(");
  EXPECT_EQ(a, std::string("since"));
  EXPECT_EQ(StrRef(), "");
  EXPECT_EQ(a.find('n'), 2u);
  EXPECT_EQ(a.find('x'), StrRef::npos);
  EXPECT_EQ(a.find('e', 4), 4u);
  EXPECT_EQ(a.substr(1, 3), "inc");
  EXPECT_EQ(a.substr(3), "ce");
  EXPECT_EQ(a.substr(5), "");
  // Bytes after a NUL count.
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(StrRef(with_nul), "a");
}

TEST(StrRef, PreconditionsAreCheckedInTestBuilds) {
#ifndef COBALTFENCE_DEBUG_CHECKS
  GTEST_SKIP() << "the checks are compiled out (the benchmark's build)";
#endif
  EXPECT_DEATH(StrRef("ab").substr(3), "precondition failed: from <= size_");
}

TEST(Text, JoinsAndBuildsAcrossGrowth) {
  EXPECT_EQ(cat(cx().arena, "expected `", "since", "`"), "expected `since`");
  EXPECT_EQ(cat(cx().arena, "", ""), "");
  for (const std::size_t n : {0u, 1u, 4u, 5u, 100u, 5000u}) {
    SCOPED_TRACE(n);
    std::string want;
    Array buf{};
    for (std::size_t k = 0; k < n; ++k) {
      const char c = static_cast<char>('a' + k % 26);
      text_push(cx().arena, buf, c);
      want.push_back(c);
      // Something else allocated between pushes: the text moves rather than grows in place.
      if (k % 7 == 0) (void)arena_alloc(cx().arena, 3);
    }
    EXPECT_EQ(to_std(text_view(buf)), want);
    // Appending the text to itself.
    text_append(cx().arena, buf, text_view(buf));
    EXPECT_EQ(to_std(text_view(buf)), want + want);
  }
}

}  // namespace
}  // namespace cobaltfence
