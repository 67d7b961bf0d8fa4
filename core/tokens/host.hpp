// The compiler side as the token model sees it: a source of compiler streams, fetched on demand.
#ifndef COBALTFENCE_TOKENS_HOST_HPP
#define COBALTFENCE_TOKENS_HOST_HPP

#include <cstdint>

#include "base/arena.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

struct HostApi {
  // The top-level trees of compiler stream `handle` (an Array of TokenTree). An answer that
  // cannot be read leaves the call with Status::Malformed. With `shape`, identifiers and literals
  // may have an empty text: for walks that look only at punctuation and groups and send every such
  // tree back unchanged (by handle); a handle fetched that way is not fetched with texts after.
  Array (*fetch)(Ctx& cx, const HostApi& api, std::uint32_t handle, bool shape);
  void* self;
};

inline Array fetch(Ctx& cx, const HostApi& api, std::uint32_t handle, bool shape = false) {
  return api.fetch(cx, api, handle, shape);
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_TOKENS_HOST_HPP
