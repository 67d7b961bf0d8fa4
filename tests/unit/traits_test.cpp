// The core's stand-ins for <utility> and <type_traits>: the answers the containers rely on, and
// that move and forward keep each argument's value category.
#include "base/traits.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/opt.hpp"
#include "base/str.hpp"

namespace cobaltfence {
namespace {

struct Plain {
  int a;
};
struct Owning {
  Owning(const Owning&) {}
};
struct FromPlain {
  FromPlain(Plain) {}  // NOLINT: implicit on purpose
};
struct ExplicitFromPlain {
  explicit ExplicitFromPlain(Plain) {}
};

static_assert(IsTriviallyCopyable<int>::value && IsTriviallyCopyable<Plain>::value, "");
static_assert(!IsTriviallyCopyable<Owning>::value && !IsTriviallyCopyable<std::string>::value, "");
static_assert(Converts<Plain, FromPlain>::value && Converts<Plain&&, FromPlain>::value, "");
static_assert(!Converts<Plain, ExplicitFromPlain>::value && !Converts<FromPlain, Plain>::value, "");
static_assert(Converts<const char*, StrRef>::value && Converts<int, long>::value, "");
static_assert(IsSame<Bare<const Plain&>, Plain>::value && IsSame<Bare<Plain&&>, Plain>::value, "");
static_assert(!IsSame<Plain, const Plain>::value, "");
// Opt's converting constructor takes what converts to its value, and nothing else.
static_assert(Converts<const char*, Opt<StrRef>>::value, "");
static_assert(!Converts<Plain, Opt<ExplicitFromPlain>>::value, "");

int category(const std::string&) {
  return 1;
}
int category(std::string&&) {
  return 2;
}

template <class T>
int forwarded(T&& value) {
  return category(cobaltfence::forward<T>(value));
}

TEST(Traits, MoveAndForwardKeepValueCategories) {
  std::string text = "a text longer than any small-string buffer";
  EXPECT_EQ(forwarded(text), 1);
  EXPECT_EQ(text, "a text longer than any small-string buffer");
  EXPECT_EQ(forwarded(cobaltfence::move(text)), 2);
  EXPECT_EQ(category(cobaltfence::move(text)), 2);
  const std::string taken = cobaltfence::move(text);
  EXPECT_EQ(taken, "a text longer than any small-string buffer");
  EXPECT_TRUE(text.empty());  // NOLINT: moved from, as intended
}

}  // namespace
}  // namespace cobaltfence
