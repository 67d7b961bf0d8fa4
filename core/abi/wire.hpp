// The byte formats of the C entry (abi/cobaltfence_abi.h), as the C++ side reads and writes them.
//
//   CHost api(*host);                          // fetches through the Rust callback
//   Vec<TokenTree> trees = api.fetch(handle);  // decode_fetch_answer underneath
//   cobaltfence_v1_buffer out = wire::encode_result_block(result, &api);
#ifndef COBALTFENCE_HOST_WIRE_HPP
#define COBALTFENCE_HOST_WIRE_HPP

#include <cstddef>
#include <cstdint>

#include "abi/cobaltfence_abi.h"
#include "base/opt.hpp"
#include "base/str.hpp"
#include "base/vec.hpp"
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

// Bytes or arguments from the Rust side that break the C entry's formats: a fault of the binding,
// not of the user's input and not an impossible state of the core. The C entry answers it with
// COBALTFENCE_V1_MALFORMED.
struct Malformed {};
[[noreturn]] void malformed();

// The trees of the fetch answer for stream `fetched`. Tree t gets span t + 1; the contents of group
// t become the unfetched stream t + 2 of `api`, not known to be empty, which must be greater than
// `fetched` (the compiler side numbers trees in the order it answers, so this rules out cycles).
// Throws Malformed on anything malformed (unknown tag or delimiter, a flag other than 0 or 1, a
// character that is no Unicode scalar value, text that is not UTF-8, the reserved tree handle
// 0xFFFFFFFF, a group whose stream handle would not be above `fetched` or not fit in 32 bits, or a
// buffer that ends inside a tree); never reads outside [data, data + len).
Vec<TokenTree> decode_fetch_answer(std::uint32_t fetched, const std::uint8_t* data, std::size_t len,
                                   const HostApi* api);

// The text of the one tree of a fetch answer when that tree is a literal that decode_fetch_answer
// accepts; nothing for any other answer. Never throws.
Opt<StrRef> lone_literal(const std::uint8_t* data, std::size_t len);

class CHost;

// The result operations for `stream`. Trees that still carry their compiler handle and compiler
// streams that were never fetched go out as references: a stream referred to again later as a
// copy, a compiler group whose last use this is as a move, unless the result refers to a stream
// that `host` fetched (null: none was); nothing is fetched here. Made groups are walked with an
// explicit stack, so depth costs heap, not stack. The bytes are in a block from malloc, as the C
// entry hands them over ({nullptr, 0} for none).
cobaltfence_v1_buffer encode_result_block(const TokenStream& stream, const CHost* host = nullptr);

// The compiler side reached through the C host callbacks of one call.
class CHost final : public HostApi {
 public:
  // `args`: the stream whose answer may come with the host (host.args_answer).
  explicit CHost(const cobaltfence_v1_host& host, std::uint32_t args = kNoHostRef)
      : host_(host), args_(args) {}
  // Throws Malformed when the callback refuses the handle or answers with malformed bytes.
  Vec<TokenTree> fetch(std::uint32_t handle) const override;
  // Through host.fetch_shape where the host offers it.
  Vec<TokenTree> fetch_shape(std::uint32_t handle) const override;
  // Whether stream `handle` was fetched through this host; past the first few fetches, true for
  // every handle not among them (which only costs a copy where a move would do).
  bool fetched(std::uint32_t handle) const;

 private:
  static constexpr std::size_t kRemembered = 8;
  cobaltfence_v1_host host_;
  std::uint32_t args_;
  mutable std::uint32_t fetched_[kRemembered] = {};
  mutable std::size_t fetches_ = 0;
};

}  // namespace cobaltfence::wire

#endif  // COBALTFENCE_HOST_WIRE_HPP
