// Test support shared by the unit tests: the package name that fixes the date in messages, one
// macro call lexed whole, and texts several tables expect.
#ifndef COBALTFENCE_TESTS_SUPPORT_HPP
#define COBALTFENCE_TESTS_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer.hpp"

namespace cobaltfence::testing {

inline constexpr const char* kPrefix = "# [allow (clippy :: incompatible_msrv)]";
inline constexpr const char* kKeywordError =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

// Sets and removes a variable of the environment that std::getenv reads; Windows' C runtime has
// _putenv_s (an empty value removes it) where POSIX has setenv and unsetenv.
inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// Restores the variable `name` after each test, whatever the test set it to.
class SavedVariable : public ::testing::Test {
 protected:
  explicit SavedVariable(const char* name) : name_(name) {}
  void SetUp() override {
    if (const char* v = std::getenv(name_)) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      set_env(name_, saved_->c_str());
    } else {
      unset_env(name_);
    }
  }
  // Sets the variable, or removes it for null.
  void set(const char* value) {
    if (value == nullptr) {
      unset_env(name_);
    } else {
      set_env(name_, value);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class SavedPackageName : public SavedVariable {
 protected:
  SavedPackageName() : SavedVariable("CARGO_PKG_NAME") {}
};

// CARGO_PKG_NAME set to the package whose messages show the fixed date 2025-02-25.
class FixedDate : public SavedPackageName {
 protected:
  void SetUp() override {
    SavedPackageName::SetUp();
    set_env("CARGO_PKG_NAME", "cobaltfence-tests");
  }
};

// One macro call, its arguments and item lexed together so that every span names one token.
struct Call {
  Lexed lexed;
  TokenStream args;
  TokenStream item;
};

inline Call call(std::string_view args, std::string_view item) {
  Call c{lex("\xC2\xAB" + std::string(args) + "\xC2\xBB " + std::string(item)), TokenStream{},
         TokenStream{}};
  const TokenTree* trees = trees_of(c.lexed.stream);
  c.args = contents(trees[0]);
  for (std::size_t k = 1; k < c.lexed.stream.trees.size; ++k) push(cx(), c.item, trees[k]);
  return c;
}

// Runs `body` as the C entry runs a call: the status it leaves with, or Status::Ok.
template <class F>
Status leaves(F body) {
  return guarded(
      cx().arena, [](void* f) { (*static_cast<F*>(f))(); }, &body);
}

}  // namespace cobaltfence::testing

#endif  // COBALTFENCE_TESTS_SUPPORT_HPP
