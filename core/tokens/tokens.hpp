// The token model the core works on: streams of groups, identifiers, punctuation and literals, all
// in the call's arena and freed with it.
//
// A tree either is made here (by the core or by tests) or stands for a tree of the compiler, in
// which case it carries the compiler's handle (`host_ref`) and is sent back as that handle when it
// leaves unchanged. A stream may hold compiler streams that were never fetched (splices): they are
// fetched when something reads the stream, and sent back by handle otherwise, so an item that is
// only moved to the output never crosses the boundary.
//
//   TokenStream s{};
//   push(cx, s, make_ident("since", Span::call_site()));
//   push(cx, s, make_group(cx, Delimiter::Parenthesis, args));
//
// Streams and trees are plain values; copying one copies a view. Only one copy of a stream may
// grow, and a group's contents are shared by every copy of the group: to change them, build a new
// stream and point the group at it.
#ifndef COBALTFENCE_HOST_TOKENS_HPP
#define COBALTFENCE_HOST_TOKENS_HPP

#include <cstddef>
#include <cstdint>

#include "base/arena.hpp"
#include "base/str.hpp"

namespace cobaltfence {

// A source range, as an opaque handle into the compiler side's table for one call.
class Span {
 public:
  constexpr Span() = default;
  constexpr explicit Span(std::uint32_t handle) : handle_(handle) {}
  static constexpr Span call_site() { return Span(0); }
  constexpr std::uint32_t handle() const { return handle_; }
  // Only tests compare spans; the library copies and attaches them.
  constexpr bool operator==(Span other) const { return handle_ == other.handle_; }
  constexpr bool operator!=(Span other) const { return handle_ != other.handle_; }

 private:
  std::uint32_t handle_ = 0;
};

enum class Delimiter : std::uint8_t { Parenthesis = 0, Brace = 1, Bracket = 2, None = 3 };
enum class Spacing : std::uint8_t { Alone = 0, Joint = 1 };

// Sentinel for "made by the core, no compiler tree behind it".
inline constexpr std::uint32_t kNoHostRef = 0xFFFFFFFFu;

struct HostApi;  // host.hpp: fetches compiler streams on demand.
struct Ctx;      // error.hpp: the call's arena and its error.

// A compiler stream that has not been fetched yet. `empty` true means known to be empty; false
// means not known to be empty (the compiler side does not say for a group's contents or the item),
// so only a fetch tells.
struct HostStream {
  const HostApi* api = nullptr;
  std::uint32_t handle = 0;
  bool empty = false;
};

// A compiler stream spliced into a stream in front of its tree `index`.
struct Splice {
  std::uint32_t index;
  HostStream host;
};

struct TokenTree;

struct TokenStream {
  Array trees;    // TokenTree: the trees before any unfetched stream; all of them once fetched
  Array splices;  // Splice, in order of index
};

enum class TreeKind : std::uint8_t { Group, Ident, Punct, Literal };

struct TokenTree {
  // Ident: as written, a raw identifier with its `r#`. Literal: the source text, suffix and quotes
  // included (a made string: its value quoted and escaped).
  StrRef text;
  union {
    const TokenStream* stream;  // Group: the contents, without the delimiters
    char32_t ch;                // Punct
    const StrRef* value;        // Literal made by make_string: the value; else null
  };
  Span span;  // a group's covers its delimiters
  std::uint32_t host_ref;
  TreeKind kind;
  Delimiter delimiter;  // Group
  Spacing spacing;      // Punct
};

inline const TokenTree* trees_of(const TokenStream& s) {
  return static_cast<const TokenTree*>(s.trees.data);
}
inline const Splice* splices_of(const TokenStream& s) {
  return static_cast<const Splice*>(s.splices.data);
}

TokenTree make_ident(StrRef text, Span span);
TokenTree make_punct(char32_t ch, Spacing spacing, Span span = Span::call_site());
TokenTree make_group(Ctx& cx, Delimiter delimiter, const TokenStream& contents,
                     Span span = Span::call_site());
// A literal as it stands in the source. (Inline, as the helpers below that only tests and fuzzers
// use: the core's build pays for none of them.)
inline TokenTree make_literal(StrRef text, Span span) {
  TokenTree t = make_ident(text, span);
  t.kind = TreeKind::Literal;
  return t;
}
// A string literal whose value is exactly `value`; the compiler side escapes it.
TokenTree make_string(Ctx& cx, StrRef value, Span span = Span::call_site());
// A new span, no longer the compiler's tree.
inline void set_span(TokenTree& t, Span span) {
  t.span = span;
  t.host_ref = kNoHostRef;
}

inline bool is_group(const TokenTree& t, Delimiter d) {
  return t.kind == TreeKind::Group && t.delimiter == d;
}
inline bool is_punct(const TokenTree& t, char32_t ch) {
  return t.kind == TreeKind::Punct && t.ch == ch;
}
inline bool is_ident(const TokenTree& t, StrRef text) {
  return t.kind == TreeKind::Ident && t.text == text;
}
// True for a group delimited by parentheses.
inline bool is_paren_group(const TokenTree& t) {
  return is_group(t, Delimiter::Parenthesis);
}

// What the placeholders of a token template stand for.
struct Template {
  Span pound;                 // every `#`
  Span span;                  // every other token, groups included
  StrRef string;              // `$`: a string literal with this value
  Span at;                    // `@`: the word after it stands here
  const TokenStream* splice;  // `%`: these trees, compiler streams left unfetched
};

// Appends the tokens `text` spells: a word is an identifier, a bracket opens or closes a group, a
// space separates, `$`, `@` and `%` are the placeholders of `with`, and every other character is
// a punctuation of its own, joint when it is a `:` before a `:`.
//
//   push_template(cx, out, "#[allow(clippy::incompatible_msrv)]", Template{pound, bracket});
void push_template(Ctx& cx, TokenStream& out, const char* text, const Template& with);

// A stream that is exactly one compiler stream, fetched when first read.
TokenStream from_host(Ctx& cx, HostStream host);
bool is_empty(const TokenStream& s);
// Room for `n` top-level trees in all.
void reserve(Ctx& cx, TokenStream& s, std::size_t n);
void push(Ctx& cx, TokenStream& s, const TokenTree& tree);
// Appends every top-level tree of `other` in order; unfetched compiler streams stay unfetched.
void extend(Ctx& cx, TokenStream& s, const TokenStream& other);
// The top-level trees with compiler streams fetched, leaving `s` as it is (a stream fetched
// before is fetched again). A stream without splices gives its own trees.
Array to_trees(Ctx& cx, const TokenStream& s);
// Fetches every compiler stream at the top level in place.
inline void materialize(Ctx& cx, TokenStream& s) {
  if (s.splices.size == 0) return;
  s.trees = to_trees(cx, s);
  s.splices = Array{};
}

// The top-level trees for a walk that reads only punctuation and groups: a stream that is one
// compiler stream comes by shape, without the texts of its identifiers and literals (and is not
// fetched with texts after); any other stream gives its trees as to_trees does.
Array to_shape_trees(Ctx& cx, const TokenStream& s);

// A group's contents as a stream of their own (shared with the group).
inline const TokenStream& contents(const TokenTree& group) {
  return *group.stream;
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_TOKENS_HPP
