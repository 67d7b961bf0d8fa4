// Runs out of memory at each allocation of a macro call in turn: every one must come back as the
// out-of-memory status with no result (or, where the core can do without the allocation, as the
// result it gives anyway), with no allocation left behind, and never as a crash.
//
// The core allocates through its call's arena, whose blocks come from nothrow operator new, so
// every allocation here is an arena block. The core this program links is built with no first
// block on the entry's stack (COBALTFENCE_ENTRY_BLOCK=0), so that every call allocates; the long
// cases need several blocks, so that a failure also lands deep in a call. (The result block comes
// from malloc, which this program does not replace.)
//
// A program of its own because it replaces the global operator new, which the unit-test program
// already does for another purpose.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "abi/cobaltfence_abi.h"
#include "wire_text.hpp"

#if defined(__GNUC__) && !defined(__clang__)
// g++ takes the malloc/free pairs below, once inlined, for a mismatch with new/delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

// While armed: allocations counted from 0, every one from `fail_at` on refused (memory stays
// exhausted, as it would), and the balance of allocations and releases.
struct Injector {
  bool armed = false;
  long fail_at = -1;
  long count = 0;
  long live = 0;
};
Injector injector;

void* allocate(std::size_t n, bool nothrow) {
  if (injector.armed) {
    const long k = injector.count++;
    if (injector.fail_at >= 0 && k >= injector.fail_at) {
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    ++injector.live;
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  if (nothrow) return nullptr;
  throw std::bad_alloc();
}

void release(void* p) noexcept {
  if (p != nullptr && injector.armed) --injector.live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n, false);
}
void* operator new[](std::size_t n) {
  return allocate(n, false);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n, true);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

namespace {

using cobaltfence::fuzz::Bytes;

struct Host {
  std::vector<Bytes> answers;
  static std::int32_t fetch(void* ctx, std::uint32_t stream, cobaltfence_v1_bytes* out) {
    auto* self = static_cast<Host*>(ctx);
    if (stream >= self->answers.size()) return 1;
    out->ptr = self->answers[stream].data();
    out->len = self->answers[stream].size();
    return 0;
  }
};

struct Outcome {
  std::int32_t status;
  Bytes result;
  bool ptr_null;
  long allocations;
  long live;
};

// One call with the allocations from the one numbered `fail_at` on refused (-1: none). Nothing is
// allocated while armed except by the call itself: the answers are prepared, the result copied
// after.
Outcome call(std::uint32_t macro, Host& host, long fail_at) {
  // The shape fetch is served with the same answers: the walk of `nested` asks for it.
  const cobaltfence_v1_host c{&host, &Host::fetch, {nullptr, 0}, &Host::fetch};
  cobaltfence_v1_buffer out{nullptr, 0};
  injector = Injector{true, fail_at, 0, 0};
  const std::int32_t status = cobaltfence_v1_expand(macro, &c, 0, host.answers[0].empty() ? 1 : 0,
                                                    1, host.answers[1].empty() ? 1 : 0, &out);
  const Injector seen = injector;
  injector = Injector{};
  Outcome o{status, {}, out.ptr == nullptr, seen.count, seen.live};
  if (out.len != 0) o.result.assign(out.ptr, out.ptr + out.len);
  cobaltfence_v1_free(out);
  return o;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

struct Case {
  const char* macro_name;
  std::uint32_t macro;
  std::string args, item;
};

TEST(AllocationFailure, EachAllocationOfACallFailsCleanly) {
  const Case cases[] = {
      {"cfg", COBALTFENCE_V1_CFG, "any(beta, not(nightly), since(1.34.2), nightly(2025-01-01))",
       ""},
      {"cfg", COBALTFENCE_V1_CFG, "since(1.34 x)", ""},
      {"cfg", COBALTFENCE_V1_CFG, "before(2025-13-01)", ""},  // a message with today's date
      {"cfg", COBALTFENCE_V1_CFG, repeat("not(", 40) + "stable" + repeat(")", 40), ""},
      {"cfg", COBALTFENCE_V1_CFG, repeat("all(", 257) + repeat(")", 257), ""},  // past the cap
      {"since", COBALTFENCE_V1_SINCE, "1.34", "pub fn f() {}"},
      {"beta", COBALTFENCE_V1_BETA, "", "fn f() {}"},
      {"any", COBALTFENCE_V1_ANY, "", "fn f() {}"},
      {"attr", COBALTFENCE_V1_ATTR, "stable, derive(Debug), repr(C)", "struct S;"},
      {"attr", COBALTFENCE_V1_ATTR, "stable, «doc = \"x\"», inline", "fn f() {}"},
      {"attr", COBALTFENCE_V1_ATTR, "stable, const",
       "#[inline] «pub unsafe» extern \"C\" fn f() {}"},
      {"attr", COBALTFENCE_V1_ATTR, "stable, const", "struct S;"},
      // Groups without delimiter nested deeper than the token model drops recursively.
      {"attr", COBALTFENCE_V1_ATTR,
       "stable, " + repeat("\xC2\xAB", 8) + "inline" + repeat("\xC2\xBB", 8), "fn f() {}"},
      {"attr", COBALTFENCE_V1_ATTR, "stable, const",
       repeat("\xC2\xAB", 8) + "pub fn f() {}" + repeat("\xC2\xBB", 8)},
      {"attr", COBALTFENCE_V1_ATTR, "beta, const, inline", "fn f() {}"},
      {"nested", COBALTFENCE_V1_NESTED, "",
       "struct S { a: u8, #[cobaltfence::since(1.34)] b: u8, #[cobaltfence::beta] c: u8 }"},
      {"nested", COBALTFENCE_V1_NESTED, "",
       "fn f() { match x { #[cobaltfence::attr(stable, allow(unused))] _ => { "
       "#[::cobaltfence::not(beta)] let y = [1, #[cobaltfence::before(1.0)] 2]; } } }"},
      // Errors, the const form left alone, an inner nested, an attribute not ours.
      {"nested", COBALTFENCE_V1_NESTED, "",
       "fn f() { #[cobaltfence::since(1.x)] let a = 1; #[cobaltfence::attr(stable, const)] "
       "fn g() {} #[cobaltfence::nested] fn h() {} #[cobaltfence::all(beta,,)] let b = 2; "
       "#[doc = \"x\"] let c = 3; }"},
      {"nested", COBALTFENCE_V1_NESTED, "x", "struct S;"},
      // Rebuilt groups nested deeper than the token model drops recursively.
      {"nested", COBALTFENCE_V1_NESTED, "",
       "fn f() " + repeat("{", 12) + "#[cobaltfence::stable] let x = 1;" + repeat("}", 12)},
      // Long enough for several of the arena's blocks.
      {"cfg", COBALTFENCE_V1_CFG, "any(" + repeat("beta, not(stable), ", 400) + "stable)", ""},
      {"attr", COBALTFENCE_V1_ATTR, "stable, const", repeat("#[inline] ", 600) + "pub fn f() {}"},
      {"nested", COBALTFENCE_V1_NESTED, "",
       "struct S { " +
           repeat("#[cobaltfence::since(1.34)] a: u8, #[cobaltfence::beta] b: u8, ", 150) + "}"},
  };
  int allocating = 0;
  long most = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.macro_name) + "(" + c.args + ") " + c.item);
    auto answers = cobaltfence::fuzz::fetch_answers(c.args, c.item);
    ASSERT_TRUE(answers.has_value());
    Host host{std::move(*answers)};
    const Outcome unhindered = call(c.macro, host, -1);
    ASSERT_EQ(unhindered.status, COBALTFENCE_V1_OK);
    // A gate that drops its item may allocate nothing at all.
    if (unhindered.allocations > 0) ++allocating;
    if (unhindered.allocations > most) most = unhindered.allocations;
    EXPECT_EQ(unhindered.live, 0);
    for (long n = 0; n < unhindered.allocations; ++n) {
      const Outcome o = call(c.macro, host, n);
      // Refused, or (for an allocation whose failure the core works around, such as one made
      // while dropping a result already sent) exactly the unhindered result.
      const bool refused =
          o.status == COBALTFENCE_V1_OUT_OF_MEMORY && o.ptr_null && o.result.empty();
      const bool unharmed = o.status == COBALTFENCE_V1_OK && o.result == unhindered.result;
      if ((refused || unharmed) && o.live == 0) continue;
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                   std::to_string(unhindered.allocations));
      if (o.status == COBALTFENCE_V1_OK) {
        EXPECT_EQ(o.result, unhindered.result);
      } else {
        EXPECT_EQ(o.status, COBALTFENCE_V1_OUT_OF_MEMORY);
        EXPECT_TRUE(o.ptr_null);
        EXPECT_TRUE(o.result.empty());
      }
      EXPECT_EQ(o.live, 0) << "allocations left behind";
      if (HasFailure()) break;
    }
    // The same call afterwards is unaffected.
    const Outcome again = call(c.macro, host, -1);
    EXPECT_EQ(again.status, COBALTFENCE_V1_OK);
    EXPECT_EQ(again.result, unhindered.result);
  }
  // Nearly every case allocates; if none did, the failures above were never injected.
  EXPECT_GE(allocating, 12);
  // And some allocate several blocks: failures past a call's first block were injected too.
  EXPECT_GE(most, 3);
}

}  // namespace
