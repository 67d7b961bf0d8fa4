// Test-side glue for the core's text view: printing them in assertion messages, and turning them
// into std::string for tests that build text.
#ifndef COBALTFENCE_TESTS_TEXT_HPP
#define COBALTFENCE_TESTS_TEXT_HPP

#include <ostream>
#include <string>

#include "base/str.hpp"

namespace cobaltfence {

inline std::ostream& operator<<(std::ostream& os, StrRef s) {
  return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

inline std::string to_std(StrRef s) {
  return std::string(s.data(), s.size());
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_TESTS_TEXT_HPP
