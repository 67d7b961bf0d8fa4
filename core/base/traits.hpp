// The few pieces of <utility> and <type_traits> the core uses. Those two headers cost each of the
// core's translation units more compile time than all its other headers together, and every user
// compiles the core on each clean build.
#ifndef COBALTFENCE_HOST_TRAITS_HPP
#define COBALTFENCE_HOST_TRAITS_HPP

namespace cobaltfence {

// Declared only, for unevaluated expressions.
template <class T>
T&& declval() noexcept;

namespace traits_detail {
template <class T>
struct NoRef {
  using type = T;
};
template <class T>
struct NoRef<T&> {
  using type = T;
};
template <class T>
struct NoRef<T&&> {
  using type = T;
};
template <class T>
struct NoCv {
  using type = T;
};
template <class T>
struct NoCv<const T> {
  using type = T;
};
template <class T>
struct NoCv<volatile T> {
  using type = T;
};
template <class T>
struct NoCv<const volatile T> {
  using type = T;
};
template <bool B>
struct Enable {};
template <>
struct Enable<true> {
  using type = int;
};
template <class T>
void accept(T) noexcept;
template <class From, class To, class = void>
struct Converts {
  static constexpr bool value = false;
};
template <class From, class To>
struct Converts<From, To, decltype(accept<To>(cobaltfence::declval<From>()))> {
  static constexpr bool value = true;
};
}  // namespace traits_detail

template <class T>
using NoRef = typename traits_detail::NoRef<T>::type;
// T without reference, const or volatile: what std::decay_t gives for the core's types.
template <class T>
using Bare = typename traits_detail::NoCv<NoRef<T>>::type;

template <class T>
constexpr NoRef<T>&& move(T&& value) noexcept {
  return static_cast<NoRef<T>&&>(value);
}
template <class T>
constexpr T&& forward(NoRef<T>& value) noexcept {
  return static_cast<T&&>(value);
}
template <class T>
constexpr T&& forward(NoRef<T>&& value) noexcept {
  return static_cast<T&&>(value);
}
template <class T, class U>
struct IsSame {
  static constexpr bool value = false;
};
template <class T>
struct IsSame<T, T> {
  static constexpr bool value = true;
};

// Whether From converts to To implicitly.
template <class From, class To>
struct Converts : traits_detail::Converts<From, To> {};

// An `int` template parameter that exists only when the condition holds, for overloads:
// `template <class U, EnableIf<...> = 0>`.
template <bool Condition>
using EnableIf = typename traits_detail::Enable<Condition>::type;

// Copies as bytes; every compiler the crate supports has this built in.
template <class T>
struct IsTriviallyCopyable {
  static constexpr bool value = __is_trivially_copyable(T);
};

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_TRAITS_HPP
