// The core's text: StrRef, a view of text that stands in for std::string_view (whose header costs
// more to compile than the parsers that use it), and the joining of texts in the arena.
//
// StrRef takes anything with data() and size() (std::string in tests) and compares with C strings.
#ifndef COBALTFENCE_HOST_STR_HPP
#define COBALTFENCE_HOST_STR_HPP

#include <cstddef>

#include "base/arena.hpp"
#include "base/check.hpp"

namespace cobaltfence {

namespace str_detail {
constexpr std::size_t length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
// Whether S is contiguous text: data() gives chars and size() their number.
template <class S>
S&& declval() noexcept;
template <class S>
using IfText = decltype(static_cast<const char*>(declval<const S&>().data()),
                        static_cast<std::size_t>(declval<const S&>().size()));
}  // namespace str_detail

class StrRef {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  COBALTFENCE_INLINE constexpr StrRef() : data_(nullptr), size_(0) {}
  COBALTFENCE_INLINE constexpr StrRef(const char* data, std::size_t size)
      : data_(data), size_(size) {}
  constexpr StrRef(const char* text) : data_(text), size_(str_detail::length(text)) {}  // NOLINT
  template <class S, class = str_detail::IfText<S>>
  StrRef(const S& text) : data_(text.data()), size_(text.size()) {}  // NOLINT

  COBALTFENCE_INLINE constexpr const char* data() const { return data_; }
  COBALTFENCE_INLINE constexpr std::size_t size() const { return size_; }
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
  const char* data_;
  std::size_t size_;
};

inline bool operator==(StrRef a, StrRef b) {
  return a.size() == b.size() &&
         (a.size() == 0 || COBALTFENCE_MEMCMP(a.data(), b.data(), a.size()) == 0);
}
inline bool operator!=(StrRef a, StrRef b) {
  return !(a == b);
}

// Text made during a call lives in the arena, built in an Array of chars.
// `a`, `b`, `c` and `d` joined, in the arena.
StrRef cat(Arena& arena, StrRef a, StrRef b, StrRef c = StrRef(), StrRef d = StrRef());
// Appends to text being built in `buf` (an Array of char).
void text_append(Arena& arena, Array& buf, StrRef text);
void text_push(Arena& arena, Array& buf, char c);
// The decimal digits of `value`, zero-padded on the left to at least `width`.
void text_number(Arena& arena, Array& buf, unsigned value, std::size_t width = 1);
// A Unicode scalar value: at most U+10FFFF, and no surrogate.
inline bool is_scalar_value(unsigned long c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}
// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(const unsigned char* p, std::size_t n);

// The text built so far; valid until `buf` grows.
inline StrRef text_view(const Array& buf) {
  return StrRef(static_cast<const char*>(buf.data), buf.size);
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_STR_HPP
