// The C entry as the last line of defence: whatever the fetch callback does wrong inside a call
// (throw an exception of any type, refuse a handle, answer bytes that break the format) comes back
// as a status, with no result, and leaves the next call unaffected.
//
// The fetch callback is the one place inside a call where code other than the core runs, so every
// path between the entry and the first fetch of each stream (parsing, the cursor, const insertion)
// is cut short there. The core leaves a call by a jump to the entry's guard, which the callback
// cannot take: it has no access to the call, and a jump must not cross its frame (the Rust side's,
// in the crate). An exception, which a host written in C++ may throw, unwinds through the core
// (which has no destructors) to the entry instead. Real allocation failures at every allocation of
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

// What a callback does instead of answering: throws, or returns what it returns.
using Fault = std::function<std::int32_t(cobaltfence_v1_bytes* out)>;

// Serves answers by stream handle; the fetch numbered `fault_at` (from 0) misbehaves instead.
struct ThrowingHost {
  std::vector<Bytes> answers;
  int fault_at = -1;
  Fault fault;
  int fetches = 0;

  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<ThrowingHost*>(ctx);
    if (self->fetches++ == self->fault_at) return self->fault(out);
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
  Fault raise;
  std::int32_t status;
};

const std::uint8_t kJunk[] = {9, 0, 0, 0, 0};  // an unknown tag

const std::vector<Thrower>& throwers() {
  static const std::vector<Thrower> kThrowers = {
      {"int", [](cobaltfence_v1_bytes*) -> std::int32_t { throw 7; },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"C string", [](cobaltfence_v1_bytes*) -> std::int32_t { throw "fetch failed"; },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"class that is no std::exception",
       [](cobaltfence_v1_bytes*) -> std::int32_t { throw NotAnException{3}; },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"std::runtime_error",
       [](cobaltfence_v1_bytes*) -> std::int32_t { throw std::runtime_error("x"); },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"std::logic_error",
       [](cobaltfence_v1_bytes*) -> std::int32_t { throw std::out_of_range("x"); },
       COBALTFENCE_V1_INTERNAL_ERROR},
      {"std::bad_alloc", [](cobaltfence_v1_bytes*) -> std::int32_t { throw std::bad_alloc(); },
       COBALTFENCE_V1_OUT_OF_MEMORY},
      {"std::bad_array_new_length",
       [](cobaltfence_v1_bytes*) -> std::int32_t { throw std::bad_array_new_length(); },
       COBALTFENCE_V1_OUT_OF_MEMORY},
      // The callback's faults that the core leaves the call for, by its jump.
      {"a refused handle", [](cobaltfence_v1_bytes*) { return std::int32_t{1}; },
       COBALTFENCE_V1_MALFORMED},
      {"an answer that breaks the format",
       [](cobaltfence_v1_bytes* out) {
         *out = cobaltfence_v1_bytes{kJunk, sizeof kJunk};
         return std::int32_t{0};
       },
       COBALTFENCE_V1_MALFORMED},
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

// `any(not(beta), stable, stable, ...)`: the arguments of `any` need more than the arena's first
// block, so heap blocks are live when the last fetch fails (a leak checker sees any left behind).
Site long_selector() {
  Answer list;
  list.ident(3, "not").paren(4);
  for (std::uint32_t k = 0; k < 2000; ++k) list.punct(7 + 2 * k, ',').ident(8 + 2 * k, "stable");
  return {"cfg any(not(beta), stable, ...)",
          COBALTFENCE_V1_CFG,
          {Answer().ident(1, "any").paren(2).bytes(),
           {},
           {},
           {},
           list.bytes(),
           {},
           Answer().ident(5, "beta").bytes()},
          3};
}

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
       2},
      {"attr(stable, const) on pub fn f",
       COBALTFENCE_V1_ATTR,
       {Answer().ident(1, "stable").punct(2, ',').ident(3, "const").bytes(),
        Answer().ident(4, "pub").ident(5, "fn").ident(6, "f").bytes()},
       2},
      long_selector(),
  };
}

TEST(Boundary, EveryFaultOfTheCallbackAtEveryFetchBecomesAStatusWithNoResult) {
  for (const Site& site : sites()) {
    for (int at = 0; at < site.fetches; ++at) {
      for (const Thrower& t : throwers()) {
        SCOPED_TRACE(std::string(site.name) + ", fetch " + std::to_string(at) + ", " + t.name);
        ThrowingHost host{site.answers, at, t.raise};
        const Outcome o = call(site.macro, host);
        EXPECT_EQ(o.status, t.status);
        EXPECT_EQ(o.len, 0u);
        EXPECT_TRUE(o.ptr_null);
        EXPECT_EQ(host.fetches, at + 1) << "the call went on after the fault";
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
  for (const Thrower& t : throwers()) {
    SCOPED_TRACE(t.name);
    ThrowingHost failing{site.answers, 1, t.raise};
    ASSERT_EQ(call(site.macro, failing).status, t.status);
  }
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
