// The C entry with no core behind it: every call expands to nothing. bench/run builds the
// packaged crate with this file as its only C++, to show what the clean build costs without the
// core's compile.
#include "abi/cobaltfence_abi.h"

extern "C" int32_t cobaltfence_v1_expand(uint32_t, const cobaltfence_v1_host*, uint32_t, uint8_t,
                                         uint32_t, uint8_t, cobaltfence_v1_buffer* out) {
  out->ptr = nullptr;
  out->len = 0;
  return COBALTFENCE_V1_OK;
}

extern "C" void cobaltfence_v1_free(cobaltfence_v1_buffer) {}
