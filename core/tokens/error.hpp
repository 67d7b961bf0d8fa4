// Diagnostics: the library's one error value, its compile-error rendering, and results.
//
//   Result<Group> r = parse_paren(keyword, cursor);
//   if (!r) return cobaltfence::move(r).error();   // handed upward unchanged
//   Group g = cobaltfence::move(r).value();
#ifndef COBALTFENCE_ERROR_HPP
#define COBALTFENCE_ERROR_HPP

#include <new>

#include "base/opt.hpp"
#include "base/str.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

// A message and the stretch of source it applies to.
class Error {
 public:
  // One span for both ends. (`new` is reserved in C++.)
  [[nodiscard]] static Error new_(Span span, Str message);
  [[nodiscard]] static Error new2(Span start, Span end, Str message);
  // Covers the group's contents, from its first tree to its last; the group itself when empty.
  // Reads the contents again (a compiler stream is fetched again), which only errors pay for.
  [[nodiscard]] static Error group(const Group& group, Str message);

  // Out of line, so that the many results that only pass an error on do not each compile the
  // string's moves.
  Error(Error&& other) noexcept;
  Error(const Error& other) = delete;
  Error& operator=(Error&& other) noexcept = delete;
  Error& operator=(const Error& other) = delete;
  ~Error();

  Span start_span() const { return start_span_; }
  Span end_span() const { return end_span_; }
  const Str& message() const { return message_; }

 private:
  Error(Span start, Span end, Str message);
  Span start_span_;
  Span end_span_;
  Str message_;
};

// An impossible state of the core. Never crosses the C entry, which turns it into a status; the
// Rust side reports it as a panic with `what()`.
struct InternalError {
  const char* what() const noexcept { return "internal error: entered unreachable code"; }
};

[[noreturn]] void unreachable();

// `compile_error! { "message" }`: the name and `!` at the start span, braces and literal at the
// end.
[[nodiscard]] TokenStream into_compile_error(Error error);

// A value or an Error. A plain tagged union rather than std::variant, which costs the crate's
// clean build more compile time than it saves in code.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : ok_(true) { new (&value_) T(cobaltfence::move(value)); }           // NOLINT
  Result(Error error) : ok_(false) { new (&error_) Error(cobaltfence::move(error)); }  // NOLINT
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(cobaltfence::move(other.value_));
    } else {
      new (&error_) Error(cobaltfence::move(other.error_));
    }
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result& operator=(Result&&) = delete;
  ~Result() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  explicit operator bool() const { return ok_; }
  bool ok() const { return ok_; }
  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T value() && { return cobaltfence::move(checked_value()); }
  const Error& error() const& { return const_cast<Result*>(this)->checked_error(); }
  Error error() && { return cobaltfence::move(checked_error()); }

 private:
  // Asking a result for what it does not hold is a bug of the caller.
  T& checked_value() {
    if (!ok_) unreachable();
    return value_;
  }
  Error& checked_error() {
    if (ok_) unreachable();
    return error_;
  }
  union {
    T value_;
    Error error_;
  };
  bool ok_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(cobaltfence::move(error)) {}  // NOLINT
  explicit operator bool() const { return !error_.has_value(); }
  bool ok() const { return !error_.has_value(); }
  const Error& error() const& { return *error_; }
  Error error() && { return cobaltfence::move(*error_); }

 private:
  Opt<Error> error_;
};

}  // namespace cobaltfence

#endif  // COBALTFENCE_ERROR_HPP
