// The core's text types: StrRef, a view of text, and Str, owned text. They stand in for
// std::string_view and std::string, whose headers and inline code were most of what the crate's
// users pay to compile the core on every clean build.
//
// Both take anything with data() and size() (std::string and std::string_view in tests, Str and
// StrRef here), and compare with each other and with C strings.
#ifndef COBALTFENCE_HOST_STR_HPP
#define COBALTFENCE_HOST_STR_HPP

#include <cstddef>
#include <cstring>

#include "base/check.hpp"
#include "base/traits.hpp"

namespace cobaltfence {

namespace str_detail {
constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
// Whether S is contiguous text: data() gives chars and size() their number.
template <class S>
using IfText = decltype(static_cast<const char*>(cobaltfence::declval<const S&>().data()),
                        static_cast<std::size_t>(cobaltfence::declval<const S&>().size()));
}  // namespace str_detail

class StrRef {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr StrRef() = default;
  constexpr StrRef(const char* data, std::size_t size) : data_(data), size_(size) {}
  constexpr StrRef(const char* text) : data_(text), size_(str_detail::length(text)) {}  // NOLINT
  template <class S, class = str_detail::IfText<S>>
  StrRef(const S& text) : data_(text.data()), size_(text.size()) {}  // NOLINT

  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](std::size_t k) const {
    COBALTFENCE_DCHECK(k < size_);
    return data_[k];
  }
  constexpr char front() const { return (*this)[0]; }
  constexpr void remove_prefix(std::size_t n) {
    COBALTFENCE_DCHECK(n <= size_);
    data_ += n;
    size_ -= n;
  }

  // The position of the first `c` at or after `from`, or npos.
  std::size_t find(char c, std::size_t from = 0) const {
    for (std::size_t k = from; k < size_; ++k) {
      if (data_[k] == c) return k;
    }
    return npos;
  }
  // At most `n` characters from `from`, which is not past the end.
  StrRef substr(std::size_t from, std::size_t n = npos) const {
    COBALTFENCE_DCHECK(from <= size_);
    const std::size_t left = size_ - from;
    return StrRef(data_ + from, n < left ? n : left);
  }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

inline bool operator==(StrRef a, StrRef b) {
  return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
inline bool operator!=(StrRef a, StrRef b) {
  return !(a == b);
}

// Owned text. Texts of up to kInPlace characters (nearly every identifier and literal) live in
// the object itself, which never points into itself, so a move copies its bytes.
class Str {
 public:
  static constexpr std::size_t npos = StrRef::npos;

  Str() = default;
  Str(const char* data, std::size_t size) { append(data, size); }
  Str(const char* text) { append(text, std::strlen(text)); }  // NOLINT
  template <class S, class = str_detail::IfText<S>>
  Str(const S& text) {  // NOLINT
    append(text.data(), text.size());
  }
  Str(const Str& other) { append(other.data(), other.size_); }
  Str(Str&& other) noexcept { take(other); }
  Str& operator=(const Str& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data(), other.size_);
    }
    return *this;
  }
  Str& operator=(Str&& other) noexcept {
    if (this != &other) {
      free_heap();
      take(other);
    }
    return *this;
  }
  ~Str() { free_heap(); }

  const char* data() const { return on_heap() ? u_.heap : u_.in_place; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size_; }
  char operator[](std::size_t k) const {
    COBALTFENCE_DCHECK(k < size_);
    return data()[k];
  }
  char front() const { return (*this)[0]; }
  std::size_t find(char c, std::size_t from = 0) const { return StrRef(*this).find(c, from); }

  void reserve(std::size_t n) {
    if (n > capacity_) grow(n);
  }
  void push_back(char c) {
    if (size_ == capacity_) grow(size_ + 1);
    mutable_data()[size_++] = c;
  }
  // `data` may point into this text.
  void append(const char* data, std::size_t size) {
    if (size > capacity_ - size_) return grow(size_ + size, data, size);
    if (size > 0) std::memcpy(mutable_data() + size_, data, size);
    size_ += size;
  }
  Str& operator+=(StrRef text) {
    append(text.data(), text.size());
    return *this;
  }
  Str& operator+=(char c) {
    push_back(c);
    return *this;
  }

 private:
  static constexpr std::size_t kInPlace = 16;

  bool on_heap() const { return capacity_ > kInPlace; }
  char* mutable_data() { return on_heap() ? u_.heap : u_.in_place; }
  // Room for at least `need` characters, then `extra` appended; the old buffer is freed only after
  // both are copied. Throws std::bad_alloc.
  void grow(std::size_t need, const char* extra = nullptr, std::size_t extra_size = 0);
  void free_heap() noexcept;
  void take(Str& other) noexcept {
    std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.size_ = 0;
    other.capacity_ = kInPlace;
  }

  union Storage {
    char in_place[kInPlace];
    char* heap;
  } u_{};
  std::size_t size_ = 0;
  std::size_t capacity_ = kInPlace;
};

inline Str operator+(Str a, StrRef b) {
  a += b;
  return a;
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_STR_HPP
