// A stand-in for the C entry that answers with a fixed status per macro, so that a test can see how
// the Rust binding reports each status; built only by scripts/robustness.sh, never into the crate.
//
//   since: internal error   before: out of memory   not: malformed   cfg: `true` (the control)
//   others: nothing
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../../core/abi/cobaltfence_abi.h"

extern "C" int32_t cobaltfence_v1_expand(uint32_t macro_index, const cobaltfence_v1_host* host,
                                         uint32_t args, uint8_t, uint32_t, uint8_t,
                                         cobaltfence_v1_buffer* out) {
  out->ptr = nullptr;
  out->len = 0;
  // Ask for the arguments as the real entry would, so that the callback is exercised as well.
  cobaltfence_v1_bytes answer{nullptr, 0};
  if (host->fetch(host->ctx, args, &answer) != 0) return COBALTFENCE_V1_INTERNAL_ERROR;
  switch (macro_index) {
    case COBALTFENCE_V1_SINCE:
      return COBALTFENCE_V1_INTERNAL_ERROR;
    case COBALTFENCE_V1_BEFORE:
      return COBALTFENCE_V1_OUT_OF_MEMORY;
    case COBALTFENCE_V1_NOT:
      return COBALTFENCE_V1_MALFORMED;
    case COBALTFENCE_V1_CFG: {
      // One operation: identifier, call-site span, text `true`.
      static const uint8_t kTrue[] = {
          COBALTFENCE_V1_OP_IDENT, 0, 0, 0, 0, 4, 0, 0, 0, 't', 'r', 'u', 'e'};
      out->ptr = static_cast<uint8_t*>(std::malloc(sizeof kTrue));
      if (out->ptr == nullptr) return COBALTFENCE_V1_OUT_OF_MEMORY;
      std::memcpy(out->ptr, kTrue, sizeof kTrue);
      out->len = sizeof kTrue;
      return COBALTFENCE_V1_OK;
    }
    default:
      return COBALTFENCE_V1_OK;
  }
}

extern "C" void cobaltfence_v1_free(cobaltfence_v1_buffer buffer) {
  std::free(buffer.ptr);
}
