// The C entry: runs one macro call and encodes its result; nothing escapes.
#include <cstdlib>
#include <new>

#include "abi/cobaltfence_abi.h"
#include "abi/wire.hpp"
#include "macros/expand.hpp"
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

namespace {

using cobaltfence::TokenStream;

// The whole call; may throw, which the C entry turns into a status.
void expand(std::uint32_t macro_index, const cobaltfence_v1_host* host, std::uint32_t args,
            std::uint8_t args_empty, std::uint32_t item, std::uint8_t item_empty,
            cobaltfence_v1_buffer* out) {
  if (host == nullptr || host->fetch == nullptr || macro_index >= cobaltfence::kMacroCount ||
      args_empty > 1 || item_empty > 1) {
    cobaltfence::wire::malformed();
  }
  const Macro macro = static_cast<Macro>(macro_index);
  // Declared first: the streams below refer to it until they are gone.
  const cobaltfence::wire::CHost api(*host, args);
  TokenStream item_stream =
      macro == Macro::Cfg ? TokenStream() : TokenStream::from_host({&api, item, item_empty == 1});
  if ((macro == Macro::Since || macro == Macro::Before) && args_empty == 0) {
    // `#[since(1.80)]`, the commonest call, decided from the argument's answer alone.
    const cobaltfence_v1_bytes& given = host->args_answer;
    if (const cobaltfence::Opt<cobaltfence::StrRef> literal =
            cobaltfence::wire::lone_literal(given.ptr, given.len)) {
      if (const cobaltfence::Opt<TokenStream> result =
              cobaltfence::expand::gate_on_release(macro == Macro::Since, *literal, item_stream)) {
        *out = cobaltfence::wire::encode_result_block(*result, &api);
        return;
      }
    }
  }
  TokenStream args_stream = TokenStream::from_host({&api, args, args_empty == 1});
  const TokenStream result = cobaltfence::expand_macro(macro, cobaltfence::move(args_stream),
                                                       cobaltfence::move(item_stream));
  *out = cobaltfence::wire::encode_result_block(result, &api);
}

// The header's C declaration cannot carry `noexcept`; this wrapper does, and catches everything.
std::int32_t expand_noexcept(std::uint32_t macro_index, const cobaltfence_v1_host* host,
                             std::uint32_t args, std::uint8_t args_empty, std::uint32_t item,
                             std::uint8_t item_empty, cobaltfence_v1_buffer* out) noexcept {
  if (out == nullptr) return COBALTFENCE_V1_MALFORMED;
  out->ptr = nullptr;
  out->len = 0;
  try {
    expand(macro_index, host, args, args_empty, item, item_empty, out);
    return COBALTFENCE_V1_OK;
  } catch (const cobaltfence::InternalError&) {
    return COBALTFENCE_V1_INTERNAL_ERROR;
  } catch (const cobaltfence::wire::Malformed&) {
    return COBALTFENCE_V1_MALFORMED;
  } catch (const std::bad_alloc&) {
    return COBALTFENCE_V1_OUT_OF_MEMORY;
  } catch (...) {
    return COBALTFENCE_V1_INTERNAL_ERROR;
  }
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
