// The core's growable array: element lifetimes across growth, copies and moves, and appending an
// element of the array itself while it grows; the containers' debug checks.
#include "base/vec.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "base/opt.hpp"
#include "base/str.hpp"

namespace cobaltfence {
namespace {

// Counts live instances, so that a lost or doubly destroyed element shows.
struct Tracked {
  static int live;
  std::string text;
  explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
  Tracked(const Tracked& other) : text(other.text) { ++live; }
  Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++live; }
  ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(Vec, ElementsSurviveGrowthCopiesAndMovesAndAreDestroyedOnce) {
  {
    Vec<Tracked> v;
    for (int k = 0; k < 100; ++k) v.emplace_back("item " + std::to_string(k));
    ASSERT_EQ(v.size(), 100u);
    EXPECT_EQ(Tracked::live, 100);
    EXPECT_EQ(v.front().text, "item 0");
    EXPECT_EQ(v.back().text, "item 99");

    Vec<Tracked> copy(v);
    EXPECT_EQ(Tracked::live, 200);
    Vec<Tracked> moved(std::move(copy));
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(Tracked::live, 200);
    moved = v;
    EXPECT_EQ(moved[57].text, "item 57");
    v = std::move(moved);
    EXPECT_EQ(Tracked::live, 100);

    v.pop_back();
    EXPECT_EQ(v.size(), 99u);
    EXPECT_EQ(Tracked::live, 99);
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(Tracked::live, 0);
    v.emplace_back("again");
    EXPECT_EQ(v[0].text, "again");
  }
  EXPECT_EQ(Tracked::live, 0);
}

// Appending a copy of an element when the array is full must copy it before the buffer moves.
TEST(Vec, AppendingItsOwnElementWhileGrowing) {
  Vec<Tracked> v;
  v.emplace_back("first, long enough to live on the heap");
  for (int k = 0; k < 40; ++k) v.push_back(v[0]);
  ASSERT_EQ(v.size(), 41u);
  for (const Tracked& t : v) EXPECT_EQ(t.text, "first, long enough to live on the heap");
}

TEST(Vec, ReserveKeepsElementsAndRefusesImpossibleSizes) {
  Vec<std::uint64_t> v;
  v.push_back(7);
  v.reserve(1000);
  const std::uint64_t* at = v.data();
  for (std::uint64_t k = 0; k < 999; ++k) v.push_back(k);
  EXPECT_EQ(v.data(), at);  // no reallocation within the reserved room
  EXPECT_EQ(v[0], 7u);
  EXPECT_EQ(v[1000 - 1], 998u);
  EXPECT_THROW(v.reserve(SIZE_MAX / 2), std::bad_alloc);
  EXPECT_EQ(v.size(), 1000u);
}

// The test builds check the containers' preconditions: a reach past the end stops the process
// with the condition instead of reading what lies there.
TEST(ContainerChecks, PreconditionsAreCheckedInTestBuilds) {
#ifndef COBALTFENCE_DEBUG_CHECKS
  GTEST_SKIP() << "the checks are compiled out (the benchmark's build)";
#endif
  Vec<int> v;
  v.push_back(1);
  EXPECT_DEATH(v[1], "precondition failed: k < size_");
  EXPECT_DEATH((Vec<int>().back()), "precondition failed");
  EXPECT_DEATH(Vec<int>().pop_back(), "precondition failed: size_ > 0");
  EXPECT_DEATH(StrRef("ab").substr(3), "precondition failed: from <= size_");
  EXPECT_DEATH(*Opt<int>(), "precondition failed: this->has_");
}

}  // namespace
}  // namespace cobaltfence
