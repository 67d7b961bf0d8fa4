// The core's optional value: the part of std::optional the core uses, with a fraction of its
// template layers, which every clean build of the crate compiles once per value type.
//
//   Opt<Span> s = parse_optional_keyword(cursor, "unsafe");
//   if (s) use(*s);
//   return kNone;
#ifndef COBALTFENCE_HOST_OPT_HPP
#define COBALTFENCE_HOST_OPT_HPP

#include <new>

#include "base/check.hpp"
#include "base/traits.hpp"

namespace cobaltfence {

struct None {};
inline constexpr None kNone{};

namespace opt_detail {

struct InPlace {};

// The value and whether it is there. For values that copy as bytes, the storage does too, so an
// optional in a constant or in a plain struct stays one; other values get the special members,
// which is why the two versions repeat their few lines.
template <class T, bool = IsTriviallyCopyable<T>::value>
struct Storage {
  constexpr Storage() noexcept : none_(), has_(false) {}
  template <class... Args>
  constexpr explicit Storage(InPlace, Args&&... args)
      : value_(cobaltfence::forward<Args>(args)...), has_(true) {}
  constexpr void reset() { has_ = false; }
  template <class... Args>
  void construct(Args&&... args) {
    new (&value_) T(cobaltfence::forward<Args>(args)...);
    has_ = true;
  }
  union {
    char none_;
    T value_;
  };
  bool has_;
};

template <class T>
struct Storage<T, false> {
  Storage() noexcept : none_(), has_(false) {}
  template <class... Args>
  explicit Storage(InPlace, Args&&... args)
      : value_(cobaltfence::forward<Args>(args)...), has_(true) {}
  Storage(const Storage& other) : none_(), has_(false) {
    if (other.has_) construct(other.value_);
  }
  Storage(Storage&& other) noexcept : none_(), has_(false) {
    if (other.has_) construct(cobaltfence::move(other.value_));
  }
  Storage& operator=(Storage other) noexcept {
    reset();
    if (other.has_) construct(cobaltfence::move(other.value_));
    return *this;
  }
  ~Storage() { reset(); }
  void reset() {
    if (has_) {
      value_.~T();
      has_ = false;
    }
  }
  template <class... Args>
  void construct(Args&&... args) {
    new (&value_) T(cobaltfence::forward<Args>(args)...);
    has_ = true;
  }
  union {
    char none_;
    T value_;
  };
  bool has_;
};

}  // namespace opt_detail

template <class T>
class Opt : private opt_detail::Storage<T> {
  using Base = opt_detail::Storage<T>;

 public:
  constexpr Opt() noexcept = default;
  constexpr Opt(None) noexcept {}                                                      // NOLINT
  constexpr Opt(const T& value) : Base(opt_detail::InPlace{}, value) {}                // NOLINT
  constexpr Opt(T&& value) : Base(opt_detail::InPlace{}, cobaltfence::move(value)) {}  // NOLINT
  // From what converts to T, as a C string to StrRef.
  template <class U, EnableIf<Converts<U&&, T>::value && !IsSame<Bare<U>, T>::value &&
                              !IsSame<Bare<U>, Opt>::value && !IsSame<Bare<U>, None>::value> = 0>
  constexpr Opt(U&& value)
      : Base(opt_detail::InPlace{}, cobaltfence::forward<U>(value)) {}  // NOLINT

  constexpr bool has_value() const { return this->has_; }
  constexpr explicit operator bool() const { return this->has_; }
  // The value, which is there.
  constexpr T& operator*() & {
    COBALTFENCE_DCHECK(this->has_);
    return this->value_;
  }
  constexpr const T& operator*() const& {
    COBALTFENCE_DCHECK(this->has_);
    return this->value_;
  }
  constexpr T&& operator*() && {
    COBALTFENCE_DCHECK(this->has_);
    return cobaltfence::move(this->value_);
  }
  constexpr T* operator->() { return &**this; }
  constexpr const T* operator->() const { return &**this; }
  constexpr T value_or(T otherwise) const { return this->has_ ? this->value_ : otherwise; }

  void reset() { Base::reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    Base::reset();
    Base::construct(cobaltfence::forward<Args>(args)...);
    return this->value_;
  }
};

template <class T>
bool operator==(const Opt<T>& a, None) {
  return !a;
}
template <class T>
bool operator!=(const Opt<T>& a, None) {
  return static_cast<bool>(a);
}
template <class T>
bool operator==(const Opt<T>& a, const Opt<T>& b) {
  return a ? (b && *a == *b) : !b;
}
template <class T>
bool operator!=(const Opt<T>& a, const Opt<T>& b) {
  return !(a == b);
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_OPT_HPP
