// The out-of-line halves of the containers: growth and sized frees for Vec and Str.
#include <cstdint>
#include <cstring>
#include <new>

#include "base/str.hpp"
#include "base/vec.hpp"

namespace cobaltfence {

namespace vec_detail {

// Sized where the compiler offers it (clang only with -fsized-deallocation): the allocator then
// need not look the size up.
void free_bytes(void* data, std::size_t bytes) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(data, bytes);
#else
  (void)bytes;
  ::operator delete(data);
#endif
}

void* grow(void* data, std::size_t size, std::size_t& cap, std::size_t need, std::size_t elem,
           Relocate relocate) {
  if (need > SIZE_MAX / elem) throw std::bad_alloc();
  const std::size_t bytes = need * elem;
  void* fresh = ::operator new(bytes);
  if (size > 0) relocate(fresh, data, size);
  if (data != nullptr) free_bytes(data, cap * elem);
  cap = need;
  return fresh;
}

}  // namespace vec_detail

void Str::grow(std::size_t need, const char* extra, std::size_t extra_size) {
  if (need > SIZE_MAX / 2) throw std::bad_alloc();
  const std::size_t capacity = need < 2 * capacity_ ? 2 * capacity_ : need;
  char* fresh = static_cast<char*>(::operator new(capacity));
  if (size_ > 0) std::memcpy(fresh, data(), size_);
  if (extra_size > 0) std::memcpy(fresh + size_, extra, extra_size);
  free_heap();
  u_.heap = fresh;
  capacity_ = capacity;
  size_ += extra_size;
}

void Str::free_heap() noexcept {
  if (on_heap()) vec_detail::free_bytes(u_.heap, capacity_);
}

}  // namespace cobaltfence
