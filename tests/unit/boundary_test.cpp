// The C entry as the last line of defence: an exception of any type thrown inside a call comes
// back as a status, with no result, and leaves the next call unaffected.
//
// The exceptions are thrown by the fetch callback, the one place inside a call where code other
// than the core runs, so every path between the entry and the first fetch of each stream (parsing,
// the cursor, const insertion) is unwound by them. Real allocation failures at every allocation of
// a call are forced by fuzz/alloc_failure_test.cpp, which needs its own operator new.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "abi/cobaltfence_abi.h"
#include "abi/wire.hpp"
#include "text.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fetch answers written as the Rust side writes them.
class Answer {
 public:
  Answer& ident(std::uint32_t id, std::string_view s) { return head(1, id).text(s); }
  Answer& literal(std::uint32_t id, std::string_view s) { return head(3, id).text(s); }
  Answer& punct(std::uint32_t id, char c) {
    head(2, id).u32(static_cast<std::uint8_t>(c));
    b_.push_back(0);
    return *this;
  }
  // Its contents are stream id + 2.
  Answer& paren(std::uint32_t id) {
    head(0, id);
    b_.push_back(0);
    return *this;
  }
  Bytes bytes() const { return b_; }

 private:
  Answer& head(std::uint8_t tag, std::uint32_t id) {
    b_.push_back(tag);
    return u32(id);
  }
  Answer& u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b_.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Answer& text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes b_;
};

// Serves answers by stream handle; the fetch numbered `throw_at` (from 0) throws instead.
struct ThrowingHost {
  std::vector<Bytes> answers;
  int throw_at = -1;
  std::function<void()> thrower;
  int fetches = 0;

  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<ThrowingHost*>(ctx);
    if (self->fetches++ == self->throw_at) self->thrower();
    if (stream >= self->answers.size()) return 1;
    out->ptr = self->answers[stream].data();
    out->len = self->answers[stream].size();
    return 0;
  }
};

struct Outcome {
  std::int32_t status;
  std::size_t len;
  bool ptr_null;
};

Outcome call(std::uint32_t macro, ThrowingHost& host) {
  const cobaltfence_v1_host c{&host, &ThrowingHost::fetch, {nullptr, 0}, nullptr};
  cobaltfence_v1_buffer out{reinterpret_cast<std::uint8_t*>(&host), 5};  // must be overwritten
  const std::int32_t status = cobaltfence_v1_expand(macro, &c, 0, 0, 1, 0, &out);
  const Outcome o{status, out.len, out.ptr == nullptr};
  cobaltfence_v1_free(out);
  return o;
}

struct NotAnException {
  int code;
};

struct Thrower {
  const char* name;
  std::function<void()> raise;
  std::int32_t status;
};

const std::vector<Thrower>& throwers() {
  static const std::vector<Thrower> kThrowers = {
      {"int", [] { throw 7; }, COBALTFENCE_V1_INTERNAL_ERROR},
      {"C string", [] { throw "fetch failed"; }, COBALTFENCE_V1_INTERNAL_ERROR},
      {"class that is no std::exception", [] { throw NotAnException{3}; },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"std::runtime_error", [] { throw std::runtime_error("x"); }, COBALTFENCE_V1_INTERNAL_ERROR},
      {"std::logic_error", [] { throw std::out_of_range("x"); }, COBALTFENCE_V1_INTERNAL_ERROR},
      {"InternalError", [] { unreachable(); }, COBALTFENCE_V1_INTERNAL_ERROR},
      {"wire::Malformed", [] { wire::malformed(); }, COBALTFENCE_V1_MALFORMED},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, COBALTFENCE_V1_OUT_OF_MEMORY},
      {"std::bad_array_new_length", [] { throw std::bad_array_new_length(); },
       COBALTFENCE_V1_OUT_OF_MEMORY},
  };
  return kThrowers;
}

// Calls whose fetches reach deep into the core: the selector's nested group is fetched by the
// parser, the item's stream by const insertion after the selector was evaluated.
struct Site {
  const char* name;
  std::uint32_t macro;
  std::vector<Bytes> answers;  // streams 0 (arguments), 1 (item), then group contents
  int fetches;                 // how many fetches the call makes when nothing throws
};

std::vector<Site> sites() {
  return {
      {"cfg any(not(beta))",
       COBALTFENCE_V1_CFG,
       {Answer().ident(1, "any").paren(2).bytes(),
        {},
        {},
        {},
        Answer().ident(3, "not").paren(4).bytes(),
        {},
        Answer().ident(5, "beta").bytes()},
       3},
      {"since(1.34) on an item",
       COBALTFENCE_V1_SINCE,
       {Answer().literal(1, "1.34").bytes(), Answer().ident(2, "fn").bytes()},
       1},
      {"attr(stable, const) on pub fn f",
       COBALTFENCE_V1_ATTR,
       {Answer().ident(1, "stable").punct(2, ',').ident(3, "const").bytes(),
        Answer().ident(4, "pub").ident(5, "fn").ident(6, "f").bytes()},
       2},
  };
}

TEST(Boundary, EveryExceptionTypeAtEveryFetchBecomesAStatusWithNoResult) {
  for (const Site& site : sites()) {
    for (int at = 0; at < site.fetches; ++at) {
      for (const Thrower& t : throwers()) {
        SCOPED_TRACE(std::string(site.name) + ", fetch " + std::to_string(at) + ", " + t.name);
        ThrowingHost host{site.answers, at, t.raise};
        const Outcome o = call(site.macro, host);
        EXPECT_EQ(o.status, t.status);
        EXPECT_EQ(o.len, 0u);
        EXPECT_TRUE(o.ptr_null);
        EXPECT_EQ(host.fetches, at + 1) << "the call went on after the exception";
      }
    }
    // The control: unhindered, the same call succeeds with exactly that many fetches.
    SCOPED_TRACE(site.name);
    ThrowingHost host{site.answers, -1, nullptr};
    const Outcome o = call(site.macro, host);
    EXPECT_EQ(o.status, COBALTFENCE_V1_OK);
    EXPECT_NE(o.len, 0u);
    EXPECT_EQ(host.fetches, site.fetches);
  }
}

// A failed call leaves nothing behind that the next call could see.
TEST(Boundary, TheCallAfterAFailureIsUnaffected) {
  const Site site = sites()[0];
  ThrowingHost failing{site.answers, 1, [] { throw NotAnException{1}; }};
  ASSERT_EQ(call(site.macro, failing).status, COBALTFENCE_V1_INTERNAL_ERROR);
  ThrowingHost fine{site.answers, -1, nullptr};
  const cobaltfence_v1_host c{&fine, &ThrowingHost::fetch, {nullptr, 0}, nullptr};
  cobaltfence_v1_buffer out{nullptr, 0};
  ASSERT_EQ(cobaltfence_v1_expand(COBALTFENCE_V1_CFG, &c, 0, 0, 1, 0, &out), COBALTFENCE_V1_OK);
  // `ident@0 "true"`: op 2, span 0, text.
  const Bytes want = {2, 0, 0, 0, 0, 4, 0, 0, 0, 't', 'r', 'u', 'e'};
  EXPECT_EQ(Bytes(out.ptr, out.ptr + out.len), want);
  cobaltfence_v1_free(out);
}

}  // namespace
}  // namespace cobaltfence
