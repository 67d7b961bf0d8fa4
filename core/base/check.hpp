// Debug checks of preconditions: COBALTFENCE_DCHECK(cond) aborts with the condition and its place
// when `cond` is false, where COBALTFENCE_DEBUG_CHECKS is defined (the unit-test, sanitizer and
// fuzz builds); in the crate's build it compiles to nothing and `cond` is not evaluated.
//
//   T& operator[](std::size_t k) { COBALTFENCE_DCHECK(k < size_); return data_[k]; }
#ifndef COBALTFENCE_CHECK_HPP
#define COBALTFENCE_CHECK_HPP

// COBALTFENCE_INLINE: inlined even at -O0, the level the core is built at, for the few tiny
// functions a call runs once per token; nothing where the compiler has no such attribute (an
// attribute it does not know would be a warning on every user's terminal).
#if defined(__GNUC__) || defined(__clang__)
#define COBALTFENCE_INLINE __attribute__((always_inline)) inline
#else
#define COBALTFENCE_INLINE inline
#endif

// The C library's memory functions, without <cstring> where the compiler has them built in: the
// header costs every user's build about 10 M instructions of g++.
#if defined(__GNUC__) || defined(__clang__)
#define COBALTFENCE_MEMCPY __builtin_memcpy
#define COBALTFENCE_MEMCMP __builtin_memcmp
#define COBALTFENCE_MEMMOVE __builtin_memmove
#define COBALTFENCE_STRCHR __builtin_strchr
#else
#include <cstring>
#define COBALTFENCE_MEMCPY std::memcpy
#define COBALTFENCE_MEMCMP std::memcmp
#define COBALTFENCE_MEMMOVE std::memmove
#define COBALTFENCE_STRCHR std::strchr
#endif

#if defined(COBALTFENCE_DEBUG_CHECKS)

#include <cstdio>   // fprintf
#include <cstdlib>  // abort

namespace cobaltfence::check_detail {
[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition failed: %s\n", file, line, condition);
  std::abort();
}
}  // namespace cobaltfence::check_detail

#define COBALTFENCE_DCHECK(cond) \
  ((cond) ? static_cast<void>(0) : ::cobaltfence::check_detail::fail(#cond, __FILE__, __LINE__))

#else

#define COBALTFENCE_DCHECK(cond) static_cast<void>(0)

#endif

#endif  // COBALTFENCE_CHECK_HPP
