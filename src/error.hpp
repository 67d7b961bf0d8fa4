// Diagnostics: the library's one error value, its compile-error rendering, and results.
//
//   Result<Group> r = parse_paren(keyword, cursor);
//   if (!r) return std::move(r).error();   // handed upward unchanged
//   Group g = std::move(r).value();
#ifndef COBALTFENCE_ERROR_HPP
#define COBALTFENCE_ERROR_HPP

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "../host/tokens.hpp"

namespace cobaltfence {

// A message and the stretch of source it applies to.
class Error {
 public:
  // One span for both ends. (`new` is reserved in C++.)
  [[nodiscard]] static Error new_(Span span, std::string message);
  [[nodiscard]] static Error new2(Span start, Span end, std::string message);
  // Covers the group's contents, from its first tree to its last; the group itself when empty.
  [[nodiscard]] static Error group(Group group, std::string message);

  Span start_span() const { return start_span_; }
  Span end_span() const { return end_span_; }
  const std::string& message() const { return message_; }

 private:
  Error(Span start, Span end, std::string message)
      : start_span_(start), end_span_(end), message_(std::move(message)) {}
  Span start_span_;
  Span end_span_;
  std::string message_;
};

// `compile_error! { "message" }`: the name and `!` at the start span, braces and literal at the
// end.
[[nodiscard]] TokenStream into_compile_error(Error error);

// A value or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  explicit operator bool() const { return v_.index() == 0; }
  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const& { return std::get<1>(v_); }
  Error error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT
  explicit operator bool() const { return !error_.has_value(); }
  bool ok() const { return !error_.has_value(); }
  const Error& error() const& { return *error_; }
  Error error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

// An impossible state or a malformed answer from the compiler side. Never crosses the C entry,
// which turns it into a status; the Rust side reports it as a panic with `what()`.
struct InternalError {
  const char* what() const noexcept { return "internal error: entered unreachable code"; }
};

[[noreturn]] void unreachable();

}  // namespace cobaltfence

#endif  // COBALTFENCE_ERROR_HPP
