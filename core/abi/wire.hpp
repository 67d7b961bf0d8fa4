// The byte formats of the C entry (abi/cobaltfence_abi.h), as the C++ side reads and writes them,
// and the compiler side reached through the C host's callbacks.
//
//   wire::CHost host;
//   wire::chost_open(host, *c_host, args);          // host.api fetches through the callbacks
//   TokenStream s = from_host(cx, HostStream{&host.api, handle, false});
//   cobaltfence_v1_buffer out{};
//   wire::encode_result_block(cx, result, &host, &out);
#ifndef COBALTFENCE_HOST_WIRE_HPP
#define COBALTFENCE_HOST_WIRE_HPP

#include <cstddef>
#include <cstdint>

#include "abi/cobaltfence_abi.h"
#include "base/arena.hpp"
#include "base/str.hpp"
#include "tokens/error.hpp"
#include "tokens/host.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence::wire {

// The token model's delimiters and spacings cross the wire as their values.
static_assert(static_cast<int>(Delimiter::Parenthesis) == COBALTFENCE_V1_PARENTHESIS &&
              static_cast<int>(Delimiter::Brace) == COBALTFENCE_V1_BRACE &&
              static_cast<int>(Delimiter::Bracket) == COBALTFENCE_V1_BRACKET &&
              static_cast<int>(Delimiter::None) == COBALTFENCE_V1_NO_DELIMITER);
static_assert(static_cast<int>(Spacing::Alone) == COBALTFENCE_V1_ALONE &&
              static_cast<int>(Spacing::Joint) == COBALTFENCE_V1_JOINT);
static_assert(static_cast<int>(Status::Ok) == COBALTFENCE_V1_OK &&
              static_cast<int>(Status::Internal) == COBALTFENCE_V1_INTERNAL_ERROR &&
              static_cast<int>(Status::OutOfMemory) == COBALTFENCE_V1_OUT_OF_MEMORY &&
              static_cast<int>(Status::Malformed) == COBALTFENCE_V1_MALFORMED);

// The wire's little-endian u32 at `p` (4 bytes), read and written; on a little-endian host as one
// copy, which compiles to one move.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
COBALTFENCE_INLINE std::uint32_t read32(const std::uint8_t* p) {
  std::uint32_t v;
  COBALTFENCE_MEMCPY(&v, p, 4);
  return v;
}
COBALTFENCE_INLINE void put32(std::uint8_t* p, std::uint32_t v) {
  COBALTFENCE_MEMCPY(p, &v, 4);
}
#else
COBALTFENCE_INLINE std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
COBALTFENCE_INLINE void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
#endif

// Bytes or arguments from the Rust side that break the C entry's formats: a fault of the binding,
// not of the user's input and not an impossible state of the core. Leaves the call with
// Status::Malformed.
[[noreturn]] inline void malformed(Ctx& cx) {
  leave(cx.arena, Status::Malformed);
}

// The trees (an Array of TokenTree) of the fetch answer for stream `fetched`. Tree t gets span
// t + 1; the contents of group t become the unfetched stream t + 2 of `api`, not known to be
// empty, which must be greater than `fetched` (the compiler side numbers trees in the order it
// answers, so this rules out cycles). Texts point into `data`, which must outlive the call.
// Leaves with Status::Malformed on anything malformed (unknown tag or delimiter, a flag other than
// 0 or 1, a character that is no Unicode scalar value, text that is not UTF-8, the reserved tree
// handle 0xFFFFFFFF, a group whose stream handle would not be above `fetched` or not fit in 32
// bits, or a buffer that ends inside a tree); never reads outside [data, data + len).
Array decode_fetch_answer(Ctx& cx, std::uint32_t fetched, const std::uint8_t* data, std::size_t len,
                          const HostApi* api);

// The compiler side of one call, reached through the C host's callbacks. `api.self` points back
// here, so a CHost stays where chost_open put it.
struct CHost {
  static constexpr std::uint32_t kRemembered = 8;
  HostApi api;
  cobaltfence_v1_host host;
  std::uint32_t args;  // the stream whose answer may come with the host (host.args_answer)
  std::uint32_t fetched[kRemembered];  // the first streams fetched
  std::uint32_t fetches;
};

// A CHost over `host`. api.fetch leaves with Status::Malformed when the callback refuses the
// handle or answers with malformed bytes; with `shape` it asks host.fetch_shape where offered.
void chost_open(CHost& chost, const cobaltfence_v1_host& host, std::uint32_t args = kNoHostRef);

// Whether stream `handle` was fetched through `chost`; past the first few fetches, true for every
// handle not among them (which only costs a copy where a move would do).
bool was_fetched(const CHost& chost, std::uint32_t handle);

// The result operations for `stream`, into *out (which starts empty). Trees that still carry their
// compiler handle and compiler streams that were never fetched go out as references: a stream
// referred to again later as a copy, a compiler group whose last use this is as a move, unless
// the result refers to a stream that `host` fetched (null: none was); nothing is fetched here.
// Made groups are walked with an explicit stack, so depth costs heap, not stack. The bytes are in
// a block from malloc, as the C entry hands them over ({nullptr, 0} for none). The block is in
// *out as it grows: when the call leaves on the way, the caller frees it.
void encode_result_block(Ctx& cx, const TokenStream& stream, const CHost* host,
                         cobaltfence_v1_buffer* out);

}  // namespace cobaltfence::wire

#endif  // COBALTFENCE_HOST_WIRE_HPP
