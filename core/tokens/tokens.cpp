// Token model: making trees, and streams with lazy compiler streams.
#include "tokens/tokens.hpp"

#include "tokens/error.hpp"
#include "tokens/host.hpp"

namespace cobaltfence {

namespace {

// Fills every field with a neutral value, so each maker sets only what its kind uses; `kNoHostRef`
// marks the tree as made here rather than received from the compiler.
TokenTree blank(TreeKind kind, Span span) {
  TokenTree t;
  t.text = StrRef();
  t.stream = nullptr;
  t.span = span;
  t.host_ref = kNoHostRef;
  t.kind = kind;
  t.delimiter = Delimiter::None;
  t.spacing = Spacing::Alone;
  return t;
}

// A stream known to be empty, or one without an api, gives an empty array without calling the
// compiler side.
Array fetch_host(Ctx& cx, const HostStream& h, bool shape) {
  if (h.empty || h.api == nullptr) return Array{};
  return h.api->fetch(cx, *h.api, h.handle, shape);
}

}  // namespace

TokenTree make_ident(StrRef text, Span span) {
  TokenTree t = blank(TreeKind::Ident, span);
  t.text = text;
  return t;
}

TokenTree make_punct(char32_t ch, Spacing spacing, Span span) {
  TokenTree t = blank(TreeKind::Punct, span);
  t.ch = ch;
  t.spacing = spacing;
  return t;
}

// The stream header is copied into the arena, so the group keeps the size `contents` has now:
// trees pushed to the caller's stream later do not show up in the group.
TokenTree make_group(Ctx& cx, Delimiter delimiter, const TokenStream& contents, Span span) {
  TokenTree t = blank(TreeKind::Group, span);
  TokenStream* s = static_cast<TokenStream*>(arena_alloc(cx.arena, sizeof(TokenStream)));
  *s = contents;
  t.stream = s;
  t.delimiter = delimiter;
  return t;
}

TokenTree make_string(Ctx& cx, StrRef value, Span span) {
  TokenTree t = blank(TreeKind::Literal, span);
  StrRef* kept = static_cast<StrRef*>(arena_alloc(cx.arena, sizeof(StrRef)));
  *kept = value;
  t.value = kept;
  // The characters written with a backslash, and the letter each is written with.
  static constexpr char kEscaped[] = {'"', '\\', '\n', '\r', '\t', '\0'};
  static constexpr char kLetters[] = {'"', '\\', 'n', 'r', 't', '0'};
  Array text{};
  // Room for the quotes and an unescaped value; each escape takes one byte more. The value a"b has
  // 3 bytes, reserves 5 and ends up as 6.
  array_reserve(cx.arena, text, value.size() + 2, 1);
  text_push(cx.arena, text, '"');
  for (char c : value) {
    std::size_t k = 0;
    while (k < sizeof kEscaped && kEscaped[k] != c) ++k;
    // `k` stops at the table's size when nothing matched; such bytes, those of multi-byte UTF-8
    // characters included, are copied as they are.
    if (k < sizeof kEscaped) {
      text_push(cx.arena, text, '\\');
      c = kLetters[k];
    }
    text_push(cx.arena, text, c);
  }
  text_push(cx.arena, text, '"');
  t.text = text_view(text);
  return t;
}

// Brackets in `text` must balance and nest at most four deep, the number of slots in `open`.
void push_template(Ctx& cx, TokenStream& out, const char* text, const Template& with) {
  static constexpr const char* kBrackets = "({[)}]";  // opening in the order of Delimiter
  TokenStream open[4];                                // the groups being built, innermost last
  Delimiter delimiter[4];
  int depth = 0;
  bool at = false;
  for (const char* p = text; *p != '\0'; ++p) {
    TokenStream& s = depth == 0 ? out : open[depth - 1];
    const char* word = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_') ++p;
    const char* bracket = COBALTFENCE_STRCHR(kBrackets, *p);
    if (p != word) {
      // The length is taken before `p` steps back to the word's last letter, so the loop's `++p`
      // lands on the character after the word. In `since(`, the length is 5 and the bracket is
      // read next.
      push(
          cx, s,
          make_ident(StrRef(word, static_cast<std::size_t>(p-- - word)), at ? with.at : with.span));
      at = false;
    } else if (*p == '@') {
      // Stays set until a word uses it, then is cleared, so it moves one identifier only.
      at = true;
    } else if (*p == '$') {
      push(cx, s, make_string(cx, with.string, with.span));
    } else if (*p == '%') {
      // A template containing `%` needs a non-null `splice`.
      extend(cx, s, *with.splice);
    } else if (bracket != nullptr && bracket < kBrackets + 3) {
      delimiter[depth] = static_cast<Delimiter>(bracket - kBrackets);
      open[depth++] = TokenStream{};
    } else if (bracket != nullptr) {
      // After the decrement `open[depth]` is the finished group and its parent lies one below. `s`
      // still names the finished group, so the parent is looked up again.
      --depth;
      const TokenTree group = make_group(cx, delimiter[depth], open[depth], with.span);
      push(cx, depth == 0 ? out : open[depth - 1], group);
    } else if (*p != ' ') {
      push(cx, s,
           make_punct(static_cast<char32_t>(*p),
                      *p == ':' && p[1] == ':' ? Spacing::Joint : Spacing::Alone,
                      *p == '#' ? with.pound : with.span));
    }
  }
}

TokenStream from_host(Ctx& cx, HostStream host) {
  // Every call makes one, for its item: one slot, without the array's growth.
  Splice* one = static_cast<Splice*>(arena_alloc(cx.arena, sizeof(Splice)));
  *one = Splice{0, host};
  TokenStream s{};
  // With no trees and its one splice at index 0, this is the form that to_trees answers with the
  // fetched array itself.
  s.splices = Array{one, 1, 1};
  return s;
}

bool is_empty(const TokenStream& s) {
  if (s.trees.size != 0) return false;
  for (std::uint32_t k = 0; k < s.splices.size; ++k) {
    // A splice not known to be empty counts as content, so a false result does not prove that a
    // fetch would yield a tree.
    if (!splices_of(s)[k].host.empty) return false;
  }
  return true;
}

void reserve(Ctx& cx, TokenStream& s, std::size_t n) {
  array_reserve(cx.arena, s.trees, n, sizeof(TokenTree));
}

void push(Ctx& cx, TokenStream& s, const TokenTree& tree) {
  *static_cast<TokenTree*>(array_push(cx.arena, s.trees, sizeof(TokenTree))) = tree;
}

void extend(Ctx& cx, TokenStream& s, const TokenStream& other) {
  const std::uint32_t base = s.trees.size;
  // An entirely empty destination takes over the arrays of `other`, which the two then share, so
  // only one of them may grow afterwards.
  if (s.splices.size == 0 && base == 0) {
    s = other;
    return;
  }
  for (std::uint32_t k = 0; k < other.splices.size; ++k) {
    Splice moved = splices_of(other)[k];
    // Indexes count from the start of the joined stream: after 2 existing trees, a splice at 1
    // moves to 3. This also keeps the splices in order.
    moved.index += base;
    *static_cast<Splice*>(array_push(cx.arena, s.splices, sizeof(Splice))) = moved;
  }
  array_append(cx.arena, s.trees, other.trees.data, other.trees.size, sizeof(TokenTree));
}

Array to_trees(Ctx& cx, const TokenStream& s) {
  if (s.splices.size == 0) return s.trees;
  if (s.trees.size == 0 && s.splices.size == 1) return fetch_host(cx, splices_of(s)[0].host, false);
  Array out{};
  array_reserve(cx.arena, out, s.trees.size, sizeof(TokenTree));
  std::uint32_t next_splice = 0;
  // Runs one past the last tree to reach splices at the very end. Trees A B with X spliced at 0
  // and Y at 2 give X A B Y.
  for (std::uint32_t k = 0; k <= s.trees.size; ++k) {
    // Several splices may share an index and come out in stored order. The order by index matters:
    // one whose index has already passed would never match, and would hold back all those after
    // it.
    while (next_splice < s.splices.size && splices_of(s)[next_splice].index == k) {
      const Array fetched = fetch_host(cx, splices_of(s)[next_splice].host, false);
      array_append(cx.arena, out, fetched.data, fetched.size, sizeof(TokenTree));
      ++next_splice;
    }
    if (k < s.trees.size) {
      array_append(cx.arena, out, trees_of(s) + k, 1, sizeof(TokenTree));
    }
  }
  return out;
}

Array to_shape_trees(Ctx& cx, const TokenStream& s) {
  if (s.trees.size == 0 && s.splices.size == 1) return fetch_host(cx, splices_of(s)[0].host, true);
  return to_trees(cx, s);
}

}  // namespace cobaltfence
