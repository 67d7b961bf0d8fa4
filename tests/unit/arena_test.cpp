// The call's arena and the one growable array: alignment, growth in place and by moving, blocks
// of every size, and the way out of a call.
#include "base/arena.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support.hpp"

namespace cobaltfence {
namespace {

bool aligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % 8 == 0;
}

TEST(Arena, AllocationsAreAlignedDistinctAndSurviveGrowth) {
  alignas(8) char first[64];
  Arena arena;
  arena_open(arena, first, sizeof first);
  // Small, odd, larger than a block, and zero-sized requests, from the caller's block and the
  // heap blocks after it.
  const std::size_t sizes[] = {1, 7, 8, 13, 40, 0, 5000, 3 * 1024 * 1024, 9, 200000};
  char* made[10];
  for (std::size_t k = 0; k < 10; ++k) {
    made[k] = static_cast<char*>(arena_alloc(arena, sizes[k]));
    ASSERT_TRUE(aligned(made[k]));
    std::memset(made[k], static_cast<int>('a' + k), sizes[k]);
  }
  EXPECT_GE(made[0], first);
  EXPECT_LT(made[0], first + sizeof first);
  for (std::size_t k = 0; k < 10; ++k) {
    for (std::size_t i = 0; i < sizes[k]; ++i) ASSERT_EQ(made[k][i], static_cast<char>('a' + k));
  }
  EXPECT_GE(arena.reserved, std::size_t{3 * 1024 * 1024 + 200000});
  arena_close(arena);
  EXPECT_EQ(arena.reserved, 0u);
}

TEST(Array, GrowsInPlaceWhenNewestAndByMovingOtherwise) {
  Arena& arena = testing::cx().arena;
  Array a{};
  Array b{};
  for (std::uint32_t k = 0; k < 10000; ++k) {
    *static_cast<std::uint32_t*>(array_push(arena, a, sizeof(std::uint32_t))) = k;
    // Interleaved: b's growth makes a the older allocation half of the time.
    if (k % 3 == 0) *static_cast<std::uint64_t*>(array_push(arena, b, sizeof(std::uint64_t))) = k;
  }
  ASSERT_EQ(a.size, 10000u);
  ASSERT_EQ(b.size, 3334u);
  for (std::uint32_t k = 0; k < a.size; ++k) ASSERT_EQ(static_cast<std::uint32_t*>(a.data)[k], k);
  for (std::uint32_t k = 0; k < b.size; ++k) {
    ASSERT_EQ(static_cast<std::uint64_t*>(b.data)[k], 3u * k);
  }
  // A copy is separate; appending an array's own elements to it works across growth.
  Array c = array_copy(arena, a, sizeof(std::uint32_t));
  array_append(arena, a, a.data, a.size, sizeof(std::uint32_t));
  ASSERT_EQ(a.size, 20000u);
  ASSERT_EQ(c.size, 10000u);
  for (std::uint32_t k = 0; k < a.size; ++k) {
    ASSERT_EQ(static_cast<std::uint32_t*>(a.data)[k], k % 10000);
  }
  EXPECT_NE(c.data, a.data);
}

TEST(Leave, EndsTheCallAtItsGuardWithTheStatus) {
  for (const Status status : {Status::Internal, Status::OutOfMemory, Status::Malformed}) {
    int after = 0;
    EXPECT_EQ(testing::leaves([&] {
                leave(testing::cx().arena, status);
                ++after;
              }),
              status);
    EXPECT_EQ(after, 0);
  }
  EXPECT_EQ(testing::leaves([] {}), Status::Ok);
  // Guards nest: the inner one is left, the outer one goes on.
  Status inner = Status::Ok;
  EXPECT_EQ(testing::leaves([&] {
              inner = testing::leaves([] { unreachable(testing::cx()); });
              leave(testing::cx().arena, Status::Malformed);
            }),
            Status::Malformed);
  EXPECT_EQ(inner, Status::Internal);
}

TEST(Leave, RequestsTooLargeForMemoryLeaveAsOutOfMemory) {
  Array a{};
  EXPECT_EQ(testing::leaves([&] { (void)arena_alloc(testing::cx().arena, SIZE_MAX - 3); }),
            Status::OutOfMemory);
  EXPECT_EQ(
      testing::leaves([&] { array_reserve(testing::cx().arena, a, std::size_t{1} << 33, 1); }),
      Status::OutOfMemory);
}

}  // namespace
}  // namespace cobaltfence
