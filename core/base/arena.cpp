// The arena's blocks, its growth, the one way out of a call, and the array's growth.
#include "base/arena.hpp"

#include <cstdlib>  // abort
#include <new>      // nothrow new: the allocation the out-of-memory tests replace

#include "base/check.hpp"

namespace cobaltfence {

// Sits at the start of each heap block. `bytes` counts the whole block, header included, and grow
// doubles it for the next one.
struct ArenaBlock {
  ArenaBlock* older;
  std::size_t bytes;
};

namespace {

constexpr std::size_t kAlign = 8;
// Heap blocks double from this size up to kMaxBlock; a larger request gets a block of its own.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kMaxBlock = 1024 * 1024;
constexpr std::size_t kHeader = (sizeof(ArenaBlock) + kAlign - 1) & ~(kAlign - 1);

// Rounds up to a multiple of kAlign: 13 becomes 20 & ~7 = 16. Without the check first, a huge
// request could wrap round to a tiny one.
std::size_t round_up(Arena& arena, std::size_t bytes) {
  if (bytes > SIZE_MAX - kAlign) leave(arena, Status::OutOfMemory);
  return (bytes + kAlign - 1) & ~(kAlign - 1);
}

// A new current block with room for `bytes`.
void grow(Arena& arena, std::size_t bytes) {
  std::size_t size = arena.blocks == nullptr ? kFirstBlock : 2 * arena.blocks->bytes;
  if (size > kMaxBlock) size = kMaxBlock;
  // The subtraction cannot wrap, as `size` is at least kFirstBlock here; bytes + kHeader could.
  if (size - kHeader < bytes) {
    if (bytes > SIZE_MAX - kHeader) leave(arena, Status::OutOfMemory);
    size = bytes + kHeader;
  }
  void* raw = ::operator new(size, std::nothrow);
  if (raw == nullptr) leave(arena, Status::OutOfMemory);
  ArenaBlock* block = static_cast<ArenaBlock*>(raw);
  block->older = arena.blocks;
  block->bytes = size;
  arena.blocks = block;
  arena.reserved += size;
  arena.next = static_cast<char*>(raw) + kHeader;
  arena.end = static_cast<char*>(raw) + size;
}

}  // namespace

void arena_open(Arena& arena, void* first, std::size_t size) {
  arena.blocks = nullptr;
  arena.reserved = 0;
  arena.exit = nullptr;
  arena.next = static_cast<char*>(first);
  // The length is rounded down so that end - next stays a multiple of 8, as growing in place in
  // array_reserve needs. `first` must itself be aligned to 8 bytes, since arena_alloc rounds
  // sizes, not addresses.
  arena.end = first == nullptr ? nullptr : arena.next + (size & ~(kAlign - 1));
}

void arena_close(Arena& arena) {
  // The link lies inside the block, so it is read before the delete. The caller's first block is
  // not in this list and stays the caller's.
  while (ArenaBlock* block = arena.blocks) {
    arena.blocks = block->older;
    ::operator delete(block);
  }
  arena.next = arena.end = nullptr;
  arena.reserved = 0;
}

void* arena_alloc(Arena& arena, std::size_t bytes) {
  bytes = round_up(arena, bytes);
  if (static_cast<std::size_t>(arena.end - arena.next) < bytes) grow(arena, bytes);
  void* p = arena.next;
  arena.next += bytes;
  return p;
}

// `status` must not be Ok: longjmp turns 0 into 1, which guarded would return as Internal.
void leave(Arena& arena, Status status) {
  if (arena.exit == nullptr) std::abort();
  std::longjmp(*arena.exit, static_cast<int>(status));
}

Status guarded(Arena& arena, void (*body)(void* data), void* data) {
  std::jmp_buf here;
  std::jmp_buf* const outer = arena.exit;
  arena.exit = &here;
  // Zero on the direct return, the status when leave() jumps here. `outer` is not changed after
  // setjmp, so it survives the jump; putting it back lets guards nest.
  const int left = setjmp(here);
  if (left == 0) body(data);
  arena.exit = outer;
  return static_cast<Status>(left);
}

void array_reserve(Arena& arena, Array& array, std::size_t n, std::size_t elem) {
  if (n <= array.cap) return;
  if (n > UINT32_MAX || n > SIZE_MAX / elem) leave(arena, Status::OutOfMemory);
  const std::size_t used = array.size * elem;
  char* const data = static_cast<char*>(array.data);
  // The newest allocation grows where it lies.
  if (data != nullptr && data + round_up(arena, array.cap * elem) == arena.next &&
      static_cast<std::size_t>(arena.end - data) >= n * elem) {
    // Rounding up cannot pass `end`: the distance from `data` to `end` is a multiple of 8 and
    // already holds n * elem.
    arena.next = data + round_up(arena, n * elem);
  } else {
    void* fresh = arena_alloc(arena, n * elem);
    if (used > 0) COBALTFENCE_MEMCPY(fresh, data, used);
    array.data = fresh;
  }
  array.cap = static_cast<std::uint32_t>(n);
}

void* array_push(Arena& arena, Array& array, std::size_t elem) {
  if (array.size == array.cap) {
    // Capacities run 4, 8, 16 and so on. With a 64-bit size_t, doubling 2^31 gives 2^32, which
    // array_reserve refuses, where 32 bits would wrap to 0.
    array_reserve(arena, array, array.cap < 4 ? 4 : 2 * static_cast<std::size_t>(array.cap), elem);
  }
  return static_cast<char*>(array.data) + elem * array.size++;
}

void array_append(Arena& arena, Array& array, const void* from, std::size_t n, std::size_t elem) {
  if (n == 0) return;
  const std::size_t need = array.size + n;
  if (need > array.cap) {
    // `from` may lie in the old buffer, which the arena keeps.
    std::size_t cap = 2 * static_cast<std::size_t>(array.cap);
    array_reserve(arena, array, need > cap ? need : cap, elem);
  }
  COBALTFENCE_MEMMOVE(static_cast<char*>(array.data) + elem * array.size, from, n * elem);
  array.size = static_cast<std::uint32_t>(need);
}

}  // namespace cobaltfence
