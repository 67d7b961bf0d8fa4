// The core's growable array: the part of std::vector the core uses, at a fraction of its compile
// time. The crate's users compile the core on every clean build, and std::vector's layers
// (allocator traits, iterator wrappers, one reallocation path per argument type) were the largest
// part of that work. Growth is one non-template function; each element type adds only a small
// function that moves elements into a new buffer.
//
// Element types must have a move constructor that does not throw. Memory comes from operator new,
// so allocation failure is std::bad_alloc as with the standard containers.
#ifndef COBALTFENCE_HOST_VEC_HPP
#define COBALTFENCE_HOST_VEC_HPP

#include <cstddef>
#include <cstring>
#include <new>

#include "base/check.hpp"
#include "base/traits.hpp"

// Inlining hints where the compiler has them, nothing elsewhere: an attribute a compiler does not
// know is a warning on every user's terminal. Each goes first in a declaration.
// COBALTFENCE_FLATTEN inlines everything a function calls, for a loop that runs once per
// token at the crate's -Og. g++ follows the calls to any depth where they cannot be interposed
// (code built without -fPIC, as for Windows); COBALTFENCE_FLATTEN_STOP keeps a large function out
// of every flattened caller there. clang does not go as deep, and the mark would cost it 19% more
// work on the core.
#if defined(__GNUC__) || defined(__clang__)
#define COBALTFENCE_NOINLINE __attribute__((noinline))
#define COBALTFENCE_ALWAYS_INLINE __attribute__((always_inline))
#define COBALTFENCE_FLATTEN __attribute__((flatten))
#elif defined(_MSC_VER)
#define COBALTFENCE_NOINLINE __declspec(noinline)
#define COBALTFENCE_ALWAYS_INLINE
#define COBALTFENCE_FLATTEN
#else
#define COBALTFENCE_NOINLINE
#define COBALTFENCE_ALWAYS_INLINE
#define COBALTFENCE_FLATTEN
#endif
#if defined(__GNUC__) && !defined(__clang__)
#define COBALTFENCE_FLATTEN_STOP __attribute__((noinline))
#else
#define COBALTFENCE_FLATTEN_STOP
#endif

namespace cobaltfence {

namespace vec_detail {
using Relocate = void (*)(void* to, void* from, std::size_t n);
// A buffer with room for exactly `need` elements of `elem` bytes, holding the `size` elements of
// `data` moved by `relocate`; frees `data` and updates `cap`. Throws std::bad_alloc.
void* grow(void* data, std::size_t size, std::size_t& cap, std::size_t need, std::size_t elem,
           Relocate relocate);
// Frees a buffer of `bytes` (its capacity); the size lets the allocator skip looking it up.
void free_bytes(void* data, std::size_t bytes) noexcept;
}  // namespace vec_detail

template <class T>
class Vec {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  Vec() = default;
  Vec(const T* first, const T* last) { append(first, static_cast<std::size_t>(last - first)); }
  Vec(const Vec& other) { append(other.data_, other.size_); }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), cap_(other.cap_) {
    other.data_ = nullptr;
    other.size_ = other.cap_ = 0;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      clear();
      free_buffer();
      data_ = other.data_;
      size_ = other.size_;
      cap_ = other.cap_;
      other.data_ = nullptr;
      other.size_ = other.cap_ = 0;
    }
    return *this;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) *this = Vec(other);
    return *this;
  }
  ~Vec() {
    clear();
    free_buffer();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t k) {
    COBALTFENCE_DCHECK(k < size_);
    return data_[k];
  }
  const T& operator[](std::size_t k) const {
    COBALTFENCE_DCHECK(k < size_);
    return data_[k];
  }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void reserve(std::size_t n) {
    if (n > cap_) {
      data_ = static_cast<T*>(vec_detail::grow(data_, size_, cap_, n, sizeof(T), &relocate));
    }
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == cap_) return emplace_growing(cobaltfence::forward<Args>(args)...);
    return push_unchecked(cobaltfence::forward<Args>(args)...);
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(cobaltfence::move(v)); }
  void pop_back() {
    COBALTFENCE_DCHECK(size_ > 0);
    data_[--size_].~T();
  }
  // Inlined by force, as every destructor runs them: mostly on moved-from arrays, for nothing.
  COBALTFENCE_ALWAYS_INLINE void clear() {
    while (size_ > 0) data_[--size_].~T();
  }

 private:
  // Out of line, so that each append compiles only its common path. The new element is made
  // before the buffer grows, so it may be a copy of an element.
  template <class... Args>
  COBALTFENCE_NOINLINE T& emplace_growing(Args&&... args) {
    T made(cobaltfence::forward<Args>(args)...);
    reserve(size_ < 4 ? 4 : 2 * size_);
    return push_unchecked(cobaltfence::move(made));
  }
  COBALTFENCE_ALWAYS_INLINE void free_buffer() {
    if (data_ != nullptr) vec_detail::free_bytes(data_, cap_ * sizeof(T));
  }
  void append(const T* from, std::size_t n) {
    reserve(size_ + n);
    if constexpr (IsTriviallyCopyable<T>::value) {
      if (n > 0) std::memcpy(static_cast<void*>(data_ + size_), from, n * sizeof(T));
      size_ += n;
    } else {
      for (std::size_t k = 0; k < n; ++k) push_unchecked(from[k]);
    }
  }
  template <class... Args>
  T& push_unchecked(Args&&... args) {
    T* slot = new (data_ + size_) T(cobaltfence::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  static void relocate(void* to, void* from, std::size_t n) {
    static_assert(noexcept(T(cobaltfence::declval<T&&>())), "elements move without throwing");
    if constexpr (IsTriviallyCopyable<T>::value) {
      std::memcpy(to, from, n * sizeof(T));
    } else {
      T* dst = static_cast<T*>(to);
      T* src = static_cast<T*>(from);
      for (std::size_t k = 0; k < n; ++k) {
        new (dst + k) T(cobaltfence::move(src[k]));
        src[k].~T();
      }
    }
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_VEC_HPP
