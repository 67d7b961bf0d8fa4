// The core's text types: text kept in place up to 16 characters and on the heap beyond, through
// appends, copies and moves; views, comparison and search.
#include <gtest/gtest.h>

#include <string>

#include "text.hpp"

namespace cobaltfence {
namespace {

TEST(Str, KeepsItsTextAcrossTheInPlaceLimitCopiesAndMoves) {
  for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
    SCOPED_TRACE(n);
    std::string want;
    Str s;
    for (std::size_t k = 0; k < n; ++k) {
      const char c = static_cast<char>('a' + k % 26);
      s.push_back(c);
      want.push_back(c);
    }
    EXPECT_EQ(to_std(s), want);
    Str copy = s;
    Str moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(moved, s);
    copy = moved;  // assigning to a moved-from text
    moved = std::move(s);
    EXPECT_EQ(to_std(moved), want);
    EXPECT_EQ(to_std(copy), want);
    moved += "!";
    EXPECT_EQ(to_std(moved), want + "!");
    Str& self = copy;
    copy = self;
    EXPECT_EQ(to_std(copy), want);
    copy += copy;  // appending itself, across growth when long enough
    EXPECT_EQ(to_std(copy), want + want);
  }
}

TEST(Str, ComparesAndSearchesLikeTheStandardTypes) {
  const Str a("since");
  EXPECT_EQ(a, "since");
  EXPECT_NE(a, "sinc");
  EXPECT_NE(a, "since(");
  EXPECT_EQ(a, std::string("since"));
  EXPECT_EQ(StrRef(), "");
  EXPECT_EQ(a.find('n'), 2u);
  EXPECT_EQ(a.find('x'), Str::npos);
  EXPECT_EQ(StrRef(a).find('e', 4), 4u);
  EXPECT_EQ(StrRef(a).substr(1, 3), "inc");
  EXPECT_EQ(StrRef(a).substr(3), "ce");
  EXPECT_EQ(StrRef(a).substr(5), "");
  const Str joined = Str("expected `") + a + "`";
  EXPECT_EQ(joined, "expected `since`");
  // Bytes after a NUL count.
  EXPECT_NE(Str(std::string("a\0b", 3)), "a");
}

}  // namespace
}  // namespace cobaltfence
