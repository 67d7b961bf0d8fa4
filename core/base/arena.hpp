// One macro call's memory: a bump arena that everything of the call comes from, freed at once when
// the call returns, and the one growable array (element size as a parameter) built on it. Nothing
// made here has a destructor; nothing is freed early.
//
//   Arena arena;
//   arena_open(arena, buffer, sizeof buffer);  // the first block may be the caller's
//   Array list{};
//   *static_cast<int*>(array_push(arena, list, sizeof(int))) = 7;
//   arena_close(arena);
//
// Running out of memory never returns: it leaves the call (see leave()).
#ifndef COBALTFENCE_ARENA_HPP
#define COBALTFENCE_ARENA_HPP

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace cobaltfence {

// Why a call ends before its result: the C entry's statuses, by value.
enum class Status : std::uint8_t { Ok = 0, Internal = 1, OutOfMemory = 2, Malformed = 3 };

struct ArenaBlock;

struct Arena {
  char* next = nullptr;  // the free part of the current block
  char* end = nullptr;
  ArenaBlock* blocks = nullptr;  // the heap blocks, newest first
  std::size_t reserved = 0;      // bytes of every heap block, for measuring the peak
  std::jmp_buf* exit = nullptr;  // where leave() goes; null: abort
};

// Starts an arena whose first block is `first` (may be null), `size` bytes the caller owns.
void arena_open(Arena& arena, void* first, std::size_t size);
// Frees every heap block; the arena may be opened again.
void arena_close(Arena& arena);
// `bytes` of uninitialised memory aligned for any of the core's types (8 bytes).
void* arena_alloc(Arena& arena, std::size_t bytes);

// Ends the call at once with `status`, at the guard that runs it. The core has no destructors, so
// nothing is skipped; the guard is below every frame of the core and above the C entry, so no
// Rust frame is crossed.
[[noreturn]] void leave(Arena& arena, Status status);

// Runs `body(data)` with `arena`'s exit set to a guard here: its status when it leaves, else Ok.
// A jump rather than an exception: with nothing to unwind the two compile alike, and a jump works
// where the user's flags turn exceptions off.
Status guarded(Arena& arena, void (*body)(void* data), void* data);

// A growable sequence of elements of one size, in the arena. Copying an Array copies the view: two
// copies must not both grow.
struct Array {
  void* data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t cap = 0;
};

// Room for `n` elements in all, without moving on the pushes up to that.
void array_reserve(Arena& arena, Array& array, std::size_t n, std::size_t elem);
// The slot of a new last element, uninitialised.
void* array_push(Arena& arena, Array& array, std::size_t elem);
// Appends the `n` elements at `from`, which may lie inside `array`.
void array_append(Arena& arena, Array& array, const void* from, std::size_t n, std::size_t elem);
// A fresh array with the same elements. (Inline: the core itself never copies an array, and an
// inline function costs its build only where it is used.)
inline Array array_copy(Arena& arena, const Array& array, std::size_t elem) {
  Array out{};
  array_append(arena, out, array.data, array.size, elem);
  return out;
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_ARENA_HPP
