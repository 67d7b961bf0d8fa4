/* The one C entry between the Rust binding (bridge/src/lib.rs) and the C++ core.
 *
 * One macro call is one call of cobaltfence_v1_expand. The Rust side keeps, for that call, a table
 * of the token trees it showed the core and of the streams it can show it, and hands the core
 * handles into them:
 *   - stream handle 0 is the argument stream, 1 the item stream;
 *   - tree handles number the fetched trees from 0 in the order they are answered;
 *   - the span of tree t is span handle t + 1; span handle 0 is Span::call_site();
 *   - the contents of group t are stream handle t + 2, so a group's stream always has a larger
 *     handle than the stream that holds the group (no cycles);
 *   - the core asks for the top-level trees of a stream with `fetch`, only when it needs them; a
 *     stream fetched again is answered with the same bytes and the same tree handles. The answer
 *     for the argument stream, which every macro reads, may come with the call instead.
 *   - `fetch_shape` answers as `fetch` does, but identifiers and literals may come without their
 *     text (a length of 0): what a walk that looks only at punctuation and groups needs, without
 *     the cost of printing every identifier of a large item. A stream answered that way is never
 *     fetched with its texts afterwards (the core reads no text of the trees it walks by shape):
 *     the Rust side refuses such a fetch, as it refuses an unknown handle.
 * Nothing is asked of the compiler before it is needed: spans only when a result names them, a
 * group's contents only when they are fetched or sent back.
 *
 * Wire formats, all integers little-endian, texts UTF-8 with a u32 byte length in front:
 *
 * fetch answer, a sequence of trees until the end of the buffer (tags: cobaltfence_v1_fetch_tag):
 *   u8 tag, u32 tree handle, then by tag:
 *     GROUP:   u8 delimiter (cobaltfence_v1_delimiter)
 *     IDENT:   text (as to_string prints it, raw prefix included)
 *     PUNCT:   u32 character, u8 spacing (cobaltfence_v1_spacing)
 *     LITERAL: text (the source text)
 *
 * result, a sequence of operations until the end of the buffer (cobaltfence_v1_result_op):
 *     TREE_REF:     u32 tree handle (the original tree, unchanged)
 *     STREAM_REF:   u32 stream handle (every top-level tree of the original stream); the last
 *                   reference to that stream in the result, so the Rust side may move it
 *     IDENT:        u32 span, text
 *     PUNCT:        u32 span, u32 character, u8 spacing
 *     LITERAL:      u32 span, text (source text of a compiler literal whose span changed)
 *     STRING:       u32 span, text (a string literal's value; the Rust side escapes it)
 *     GROUP_OPEN:   u8 delimiter, u32 span
 *     GROUP_CLOSE
 *     STREAM_COPY:  u32 stream handle, as STREAM_REF, but the stream is referred to again later
 *     TREE_MOVE:    u32 tree handle, as TREE_REF, but nothing later in the result needs that tree
 *                   (not its span, nor its contents, nor a fetched stream that holds it), so the
 *                   Rust side may move it
 *
 * Emptiness: the entry is told whether the argument stream is empty (0 or 1); the item flag may be
 * 0 for "not known". A group's contents carry no flag: the core fetches them to know.
 *
 * Every export is noexcept: no exception crosses. Malformed bytes or arguments from the Rust side,
 * an impossible state of the core and an allocation failure come back as a status, which the Rust
 * side turns into a panic.
 *
 * The Rust side mirrors every enum and struct here (bridge/src/lib.rs, by the same names without
 * the COBALTFENCE_V1_ prefix); both sides check the structs' layouts when they compile, and a test
 * (tests/abi.rs) that the enums agree.
 */
#ifndef COBALTFENCE_ABI_H
#define COBALTFENCE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum cobaltfence_v1_status {
  COBALTFENCE_V1_OK = 0,
  /* An impossible state of the core: "internal error: entered unreachable code" */
  COBALTFENCE_V1_INTERNAL_ERROR = 1,
  /* "memory allocation failed" */
  COBALTFENCE_V1_OUT_OF_MEMORY = 2,
  /* Bytes or arguments from the Rust side that break the formats below: a fault of the binding,
   * "internal error: malformed bytes at the C entry" */
  COBALTFENCE_V1_MALFORMED = 3
};

/* The macros, in the order the compiler learns them. */
enum cobaltfence_v1_macro {
  COBALTFENCE_V1_STABLE = 0,
  COBALTFENCE_V1_BETA = 1,
  COBALTFENCE_V1_NIGHTLY = 2,
  COBALTFENCE_V1_SINCE = 3,
  COBALTFENCE_V1_BEFORE = 4,
  COBALTFENCE_V1_NOT = 5,
  COBALTFENCE_V1_ANY = 6,
  COBALTFENCE_V1_ALL = 7,
  COBALTFENCE_V1_ATTR = 8,
  COBALTFENCE_V1_CFG = 9,
  COBALTFENCE_V1_NESTED = 10
};

/* The tag of a tree in a fetch answer. */
enum cobaltfence_v1_fetch_tag {
  COBALTFENCE_V1_FETCH_GROUP = 0,
  COBALTFENCE_V1_FETCH_IDENT = 1,
  COBALTFENCE_V1_FETCH_PUNCT = 2,
  COBALTFENCE_V1_FETCH_LITERAL = 3
};

/* A group's delimiter. */
enum cobaltfence_v1_delimiter {
  COBALTFENCE_V1_PARENTHESIS = 0,
  COBALTFENCE_V1_BRACE = 1,
  COBALTFENCE_V1_BRACKET = 2,
  COBALTFENCE_V1_NO_DELIMITER = 3
};

/* A punctuation's spacing. */
enum cobaltfence_v1_spacing { COBALTFENCE_V1_ALONE = 0, COBALTFENCE_V1_JOINT = 1 };

/* An operation of a result. */
enum cobaltfence_v1_result_op {
  COBALTFENCE_V1_OP_TREE_REF = 0,
  COBALTFENCE_V1_OP_STREAM_REF = 1,
  COBALTFENCE_V1_OP_IDENT = 2,
  COBALTFENCE_V1_OP_PUNCT = 3,
  COBALTFENCE_V1_OP_LITERAL = 4,
  COBALTFENCE_V1_OP_STRING = 5,
  COBALTFENCE_V1_OP_GROUP_OPEN = 6,
  COBALTFENCE_V1_OP_GROUP_CLOSE = 7,
  COBALTFENCE_V1_OP_STREAM_COPY = 8,
  COBALTFENCE_V1_OP_TREE_MOVE = 9
};

typedef struct cobaltfence_v1_bytes {
  const uint8_t* ptr;
  size_t len;
} cobaltfence_v1_bytes;

typedef struct cobaltfence_v1_host {
  void* ctx;
  /* Writes the fetch answer for `stream` to *out and returns 0, or returns non-zero for an
   * unknown handle. The bytes belong to the Rust side and stay valid until the call returns. */
  int32_t (*fetch)(void* ctx, uint32_t stream, cobaltfence_v1_bytes* out);
  /* The fetch answer for the argument stream, made before the call, as `fetch` would give it; the
   * core reads it here instead of fetching that stream. A null `ptr` means it was not made. */
  cobaltfence_v1_bytes args_answer;
  /* As `fetch`, with the texts of identifiers and literals left out (see above). Null: not
   * offered, and the core fetches instead. */
  int32_t (*fetch_shape)(void* ctx, uint32_t stream, cobaltfence_v1_bytes* out);
} cobaltfence_v1_host;

/* The result buffer; allocated by the core, released with cobaltfence_v1_free. */
typedef struct cobaltfence_v1_buffer {
  uint8_t* ptr;
  size_t len;
} cobaltfence_v1_buffer;

/* Expands one macro call. `item` is ignored for COBALTFENCE_V1_CFG, whose input is `args`.
 * `args_empty` is 1 when the argument stream is empty, else 0; `item_empty` is 1 when the item is
 * known to be empty, else 0 (which the Rust side always passes).
 * On COBALTFENCE_V1_OK, *out holds the result (possibly empty, ptr may be null). */
int32_t cobaltfence_v1_expand(uint32_t macro_index, const cobaltfence_v1_host* host, uint32_t args,
                              uint8_t args_empty, uint32_t item, uint8_t item_empty,
                              cobaltfence_v1_buffer* out);

void cobaltfence_v1_free(cobaltfence_v1_buffer buffer);

#ifdef __cplusplus
}
#endif

#endif /* COBALTFENCE_ABI_H */
