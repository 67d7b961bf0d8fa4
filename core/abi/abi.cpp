// The C entry: runs one macro call in an arena of its own and encodes its result; nothing escapes.
#include <cstdlib>  // free: the result block is from malloc
#include <new>      // bad_alloc, which a host callback may throw

#include "abi/cobaltfence_abi.h"
#include "abi/wire.hpp"
#include "base/arena.hpp"
#include "macros/lib.hpp"
#include "tokens/error.hpp"

using cobaltfence::Macro;

// The structs cross as they are: the Rust side checks the same sizes and alignments.
static_assert(sizeof(cobaltfence_v1_bytes) == 2 * sizeof(void*) &&
              alignof(cobaltfence_v1_bytes) == alignof(void*));
static_assert(sizeof(cobaltfence_v1_buffer) == 2 * sizeof(void*) &&
              alignof(cobaltfence_v1_buffer) == alignof(void*));
static_assert(sizeof(cobaltfence_v1_host) == 5 * sizeof(void*) &&
              alignof(cobaltfence_v1_host) == alignof(void*));
// The C entry's macro numbers are the core's.
constexpr bool same(cobaltfence::Macro m, cobaltfence_v1_macro c) {
  return static_cast<int>(m) == static_cast<int>(c);
}
static_assert(same(Macro::Stable, COBALTFENCE_V1_STABLE) &&
              same(Macro::Beta, COBALTFENCE_V1_BETA) &&
              same(Macro::Nightly, COBALTFENCE_V1_NIGHTLY) &&
              same(Macro::Since, COBALTFENCE_V1_SINCE) &&
              same(Macro::Before, COBALTFENCE_V1_BEFORE) && same(Macro::Not, COBALTFENCE_V1_NOT) &&
              same(Macro::Any, COBALTFENCE_V1_ANY) && same(Macro::All, COBALTFENCE_V1_ALL) &&
              same(Macro::Attr, COBALTFENCE_V1_ATTR) && same(Macro::Cfg, COBALTFENCE_V1_CFG) &&
              same(Macro::Nested, COBALTFENCE_V1_NESTED) &&
              cobaltfence::kMacroCount == COBALTFENCE_V1_NESTED + 1);

// The arena's first block, on the entry's stack: most calls need no more, and allocate nothing.
// A build may set it to 0 to have every call's memory come from the heap (the allocation-failure
// test does, to fail each block of a call in turn).
#ifndef COBALTFENCE_ENTRY_BLOCK
#define COBALTFENCE_ENTRY_BLOCK 8192
#endif

namespace {

using cobaltfence::Ctx;
using cobaltfence::TokenStream;
namespace wire = cobaltfence::wire;

// One call's arguments, host and result, for the body that runs under the arena's guard.
struct Call {
  Ctx* cx;
  wire::CHost host;
  Macro macro;
  std::uint32_t args;
  bool args_empty;
  std::uint32_t item;
  bool item_empty;
  cobaltfence_v1_buffer result;  // the block so far, freed by the entry when the call leaves
};

void run(void* data) {
  Call& call = *static_cast<Call*>(data);
  Ctx& cx = *call.cx;
  const TokenStream item =
      call.macro == Macro::Cfg
          ? TokenStream{}
          : cobaltfence::from_host(cx, {&call.host.api, call.item, call.item_empty});
  // Every macro reads its arguments, whose answer mostly comes with the call: taken as the trees
  // they are, with no stream to fetch them through.
  TokenStream args{};
  if (!call.args_empty) args.trees = call.host.api.fetch(cx, call.host.api, call.args, false);
  const TokenStream result = cobaltfence::expand_macro(cx, call.macro, args, item);
  wire::encode_result_block(cx, result, &call.host, &call.result);
}

// The header's C declaration cannot carry `noexcept`; this wrapper does. The core leaves a call by
// a jump to the guard (running out of memory, malformed bytes, the impossible state), never by an
// exception; nothing leaves while a Rust frame is live, since the Rust callbacks return before the
// answer is read. A host written in C++ may still throw out of its callback: the core has no
// destructors, so that unwinds through it to the catch here, which costs nothing until it runs.
std::int32_t expand_noexcept(std::uint32_t macro_index, const cobaltfence_v1_host* host,
                             std::uint32_t args, std::uint8_t args_empty, std::uint32_t item,
                             std::uint8_t item_empty, cobaltfence_v1_buffer* out) noexcept {
  if (out == nullptr) return COBALTFENCE_V1_MALFORMED;
  out->ptr = nullptr;
  out->len = 0;
  if (host == nullptr || host->fetch == nullptr || macro_index >= cobaltfence::kMacroCount ||
      args_empty > 1 || item_empty > 1) {
    return COBALTFENCE_V1_MALFORMED;
  }
  alignas(8) char first[COBALTFENCE_ENTRY_BLOCK + 8];  // + 8: never an array of size 0
  Ctx cx{};
  cobaltfence::arena_open(cx.arena, COBALTFENCE_ENTRY_BLOCK == 0 ? nullptr : first,
                          COBALTFENCE_ENTRY_BLOCK);
  Call call{&cx,
            {},
            static_cast<Macro>(macro_index),
            args,
            args_empty == 1,
            item,
            item_empty == 1,
            {nullptr, 0}};
  wire::chost_open(call.host, *host, args);
  cobaltfence::Status status;
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
  try {
    status = cobaltfence::guarded(cx.arena, &run, &call);
  } catch (const std::bad_alloc&) {
    status = cobaltfence::Status::OutOfMemory;
  } catch (...) {
    status = cobaltfence::Status::Internal;
  }
#else
  // Built without exceptions (the user's flags may say so): nothing can throw.
  status = cobaltfence::guarded(cx.arena, &run, &call);
#endif
  cobaltfence::arena_close(cx.arena);
  if (status == cobaltfence::Status::Ok) {
    *out = call.result;
  } else {
    std::free(call.result.ptr);
  }
  return static_cast<std::int32_t>(status);
}

}  // namespace

extern "C" std::int32_t cobaltfence_v1_expand(std::uint32_t macro_index,
                                              const cobaltfence_v1_host* host, std::uint32_t args,
                                              std::uint8_t args_empty, std::uint32_t item,
                                              std::uint8_t item_empty, cobaltfence_v1_buffer* out) {
  return expand_noexcept(macro_index, host, args, args_empty, item, item_empty, out);
}

extern "C" void cobaltfence_v1_free(cobaltfence_v1_buffer buffer) {
  std::free(buffer.ptr);
}
