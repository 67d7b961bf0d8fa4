// The compiler side as the token model sees it: a source of compiler streams, fetched on demand.
#ifndef COBALTFENCE_TOKENS_HOST_HPP
#define COBALTFENCE_TOKENS_HOST_HPP

#include <cstdint>

#include "base/vec.hpp"
#include "tokens/tokens.hpp"

namespace cobaltfence {

class HostApi {
 public:
  virtual ~HostApi() = default;
  // The top-level trees of compiler stream `handle`. An answer that cannot be read throws the
  // host's own exception (the C entry's: wire::Malformed).
  virtual Vec<TokenTree> fetch(std::uint32_t handle) const = 0;
  // The same trees, but identifiers and literals may have an empty text: for walks that look
  // only at punctuation and groups, and send every such tree back unchanged (by handle). The
  // same handle fetched afterwards gives the texts.
  virtual Vec<TokenTree> fetch_shape(std::uint32_t handle) const { return fetch(handle); }
};

}  // namespace cobaltfence

#endif  // COBALTFENCE_TOKENS_HOST_HPP
