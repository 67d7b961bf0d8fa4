// Fuzz bytes to token streams and back: the decoder the structured fuzzer runs, the encoder seeds
// use.
#include "token_program.hpp"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace cobaltfence::fuzz {

namespace {

// Words a selector, an attribute or a function item is made of, and near misses of them.
// New names go at the end, so that the corpus keeps its meaning.
constexpr std::array<std::string_view, 58> kIdents = {
    "stable",  "beta",   "nightly",  "since", "before",    "not",      "any",         "all",
    "attr",    "const",  "fn",       "async", "unsafe",    "extern",   "Stable",      "r#stable",
    "r#fn",    "pub",    "struct",   "S",     "f",         "x",        "inline",      "derive",
    "Debug",   "repr",   "C",        "cfg",   "cfg_attr",  "impl",     "T",           "type",
    "F",       "crate",  "super",    "enum",  "E",         "mod",      "cold",        "doc",
    "u8",      "static", "constant", "allow", "dead_code", "where",    "trait",       "_",
    "r#const", "Const",  "Fn",       "Async", "externs",   "r#unsafe", "cobaltfence", "nested",
    "let",     "match"};

// Release numbers, date parts and other literals, well formed and not.
constexpr std::array<std::string_view, 64> kLiterals = {"1.34",
                                                        "2025",
                                                        "01",
                                                        "\"C\"",
                                                        "1",
                                                        "0",
                                                        "1.0",
                                                        "1.31",
                                                        "1.85",
                                                        "1.99",
                                                        "1.100",
                                                        "1.65535",
                                                        "1.65536",
                                                        "1.034",
                                                        "1.",
                                                        "1.34f32",
                                                        "1.3_4",
                                                        "2.0",
                                                        "0.34",
                                                        "9.5",
                                                        "2",
                                                        "12",
                                                        "13",
                                                        "31",
                                                        "32",
                                                        "00",
                                                        "2999",
                                                        "3000",
                                                        "65535",
                                                        "65536",
                                                        "01u8",
                                                        "\"1.34\"",
                                                        "'c'",
                                                        "b\"x\"",
                                                        "1e3",
                                                        "0x1",
                                                        "99999999999999999999",
                                                        "\"\"",
                                                        "34",
                                                        "1.99",
                                                        "1.98",
                                                        "1.100000",
                                                        "18446744073709551616",
                                                        "2024",
                                                        "02",
                                                        "29",
                                                        "1.2e3",
                                                        "+1",
                                                        "1.+1",
                                                        "1.0_0",
                                                        "1.-1",
                                                        "1.1.1",
                                                        "r\"C\"",
                                                        "\"a\\\"b\"",
                                                        "1u32",
                                                        "0b1",
                                                        "1.99.0",
                                                        "1.80",
                                                        "1.63",
                                                        "2026",
                                                        "06",
                                                        "18446744073709551615",
                                                        "1._"};

// The decoder computes the index as (op - 0x80) >> 1, so the 32 punct opcodes reach exactly these
// sixteen entries. Reordering them changes what stored corpus bytes mean.
constexpr std::array<char32_t, 16> kPuncts = {',', '.', '-', '#', '!', ':', ';',  '=',
                                              '<', '>', '&', '*', '+', '/', '\'', '?'};

// Text opcodes turn each following byte into an index into these sets. Letters and `_` come first,
// so limiting the first character to the first 27 entries keeps a digit from starting an
// identifier.
constexpr std::string_view kIdentChars = "abcdefghijklmnopqrstuvwxyz_0123456789";
constexpr std::size_t kIdentFirstChars = 27;  // a letter or `_`
constexpr std::string_view kLiteralChars = "0123456789._+eEfux\"'b";

// Each constant starts a range that runs up to the next one, and the low bits of the opcode carry
// its operand. The ranges cover all 256 byte values, so no input is rejected. decode_program tests
// them in rising order, so a new opcode has to keep that order.
constexpr std::uint8_t kOpIdent = 0x00, kOpLiteral = 0x40, kOpPunct = 0x80, kOpOpen = 0xA0,
                       kOpClose = 0xB0, kOpOpenMany = 0xC0, kOpTextIdent = 0xD0,
                       kOpTextLiteral = 0xD8, kOpSwitch = 0xE0;

// One group still being filled. The bottom frame stands for the top level of a stream and never
// becomes a group itself, so its id of 0 goes unused.
struct Frame {
  Delimiter delimiter;
  std::uint32_t id;
  Array trees;  // TokenTree
};

// A tree of the compiler: its span and handle are its number.
TokenTree compiler_tree(TokenTree t, std::uint32_t id) {
  // The host reference marks the tree as one that came from the input; the caller has already
  // built its span from the same number.
  t.host_ref = id;
  return t;
}

// `text` in the input's arena.
StrRef keep(const std::string& text) {
  // Decoded text lives in a local string of its opcode's branch, so it has to move to the arena to
  // outlive it; table words are static and need no copy. The extra byte keeps the request above
  // zero when the text is empty, as happens when the input ends right after a text opcode.
  char* kept = static_cast<char*>(arena_alloc(cx().arena, text.size() + 1));
  std::memcpy(kept, text.data(), text.size());
  return StrRef(kept, text.size());
}

// Builds trees from the inside out with a stack of open groups. The stack is never empty: close
// leaves the bottom frame alone, so leaf has a place to put a tree at any time.
class Builder {
 public:
  explicit Builder(Program& p) : p_(p) { frames_.push_back(Frame{Delimiter::None, 0, {}}); }

  void leaf(const TokenTree& t) {
    *static_cast<TokenTree*>(array_push(cx().arena, frames_.back().trees, sizeof(TokenTree))) = t;
  }
  // Numbers rise in the order tokens are written, across arguments and item alike, and p_.tokens
  // stays the highest one given out. The structured fuzzer relies on both: it rejects error spans
  // above that number and takes neighbours to be one apart.
  std::uint32_t next_id() { return ++p_.tokens; }

  void open(Delimiter d) {
    // The bottom frame counts in the size, so at most kMaxProgramDepth groups are open at once. A
    // refused open takes no number, and what follows it lands in the group already open.
    if (frames_.size() > kMaxProgramDepth) return;
    // The group takes its number here, before its contents do. For `#[beta]` the `#` gets 1, the
    // bracket 2 and `beta` 3; numbering at close would put the bracket after its contents.
    frames_.push_back(Frame{d, next_id(), {}});
  }
  void close() {
    // A close with nothing open is ignored, which lets arbitrary bytes decode to balanced trees.
    if (frames_.size() == 1) return;
    const Frame f = frames_.back();
    // The frame must be gone before leaf runs, so that the finished group is added to its parent
    // and not to itself.
    frames_.pop_back();
    const std::uint32_t h = add_stream(p_.host, f.trees);
    leaf(compiler_tree(make_group(cx(), f.delimiter, p_.stream(h), Span(f.id)), f.id));
  }
  // Closes everything still open and hands over the top level.
  std::uint32_t finish() {
    while (frames_.size() > 1) close();
    // Emptying the bottom frame lets the same builder go on to the next stream, so the item starts
    // without the arguments' trees.
    return add_stream(p_.host, std::exchange(frames_.back().trees, Array{}));
  }

 private:
  Program& p_;
  std::vector<Frame> frames_;
};

// The one context behind cx(). Each Program opens and closes its arena, so the lifetimes of two
// Programs must not overlap.
Ctx context;

// Serves a stream when the library asks for it. The caller gets a copy in its arena, so changing
// it leaves the stored stream as it was for the next macro run on the same program. A handle that
// was never given out makes at() throw.
Array program_fetch(Ctx& cx, const HostApi& api, std::uint32_t handle, bool) {
  const ProgramHost& host = *static_cast<const ProgramHost*>(api.self);
  return array_copy(cx.arena, host.streams.at(handle), sizeof(TokenTree));
}

}  // namespace

Ctx& cx() {
  return context;
}

Program::Program() {
  arena_open(context.arena, nullptr, 0);
  // The context outlives each Program, so an error left by the previous input would otherwise
  // still be set.
  context.error = Error{};
  // The api keeps the address of this object's host, so a Program has to stay where it was
  // constructed.
  host.api = HostApi{&program_fetch, &host};
}

// Token text and tree arrays live in this arena; streams taken from the program must not be used
// afterwards.
Program::~Program() {
  arena_close(context.arena);
}

// The handle is the index in host.streams. Streams are only appended, so earlier handles stay
// valid, and an inner group's stream gets a lower handle than the one around it.
std::uint32_t add_stream(ProgramHost& host, const Array& trees) {
  host.streams.push_back(trees);
  return static_cast<std::uint32_t>(host.streams.size() - 1);
}

// Reads opcodes until the bytes run out. For example, 86 A2 01 B0 in hex gives `#`, an open
// bracket, `beta` and a close.
void decode_program(const std::uint8_t* data, std::size_t size, Program& out) {
  Builder b(out);
  bool in_item = false;
  std::size_t i = 0;
  auto text_of = [&](std::size_t n, std::string_view chars, std::size_t first_chars) {
    std::string s;
    for (std::size_t k = 0; k < n && i < size; ++k, ++i) {
      // The modulo makes any byte usable. In an identifier, byte 30 gives `d` as the first
      // character (30 % 27 = 3) but `3` later on (30 % 37 = 30).
      s += chars[data[i] % (k == 0 ? first_chars : chars.size())];
    }
    return s;
  };
  while (i < size) {
    const std::uint8_t op = data[i++];
    if (op < kOpLiteral) {
      const std::uint32_t id = b.next_id();
      // There are 64 opcodes for 58 words, so 58 to 63 wrap round to the first six.
      const std::string_view text = kIdents[op % kIdents.size()];
      b.leaf(compiler_tree(make_ident(StrRef(text.data(), text.size()), Span(id)), id));
    } else if (op < kOpPunct) {
      const std::uint32_t id = b.next_id();
      const std::string_view text = kLiterals[(op - kOpLiteral) % kLiterals.size()];
      b.leaf(compiler_tree(make_literal(StrRef(text.data(), text.size()), Span(id)), id));
    } else if (op < kOpOpen) {
      const std::uint32_t id = b.next_id();
      // The low bit is the spacing, the bits above it the index: 0x87 is entry 3, `#`, joint, and
      // 0x86 the same `#` alone.
      b.leaf(compiler_tree(make_punct(kPuncts[((op - kOpPunct) >> 1) % kPuncts.size()],
                                      (op & 1) ? Spacing::Joint : Spacing::Alone, Span(id)),
                           id));
    } else if (op < kOpClose) {
      b.open(static_cast<Delimiter>(op & 3));
    } else if (op < kOpOpenMany) {
      b.close();
    } else if (op < kOpTextIdent) {
      // Two bytes can open up to 256 groups, which makes deep nesting cheap to reach; open still
      // enforces the depth limit. Without a count byte one group is opened.
      const std::size_t n = 1 + (i < size ? data[i++] : 0);
      for (std::size_t k = 0; k < n; ++k) b.open(static_cast<Delimiter>(op & 3));
    } else if (op < kOpTextLiteral) {
      const std::string s = text_of(1 + (op & 7), kIdentChars, kIdentFirstChars);
      const std::uint32_t id = b.next_id();
      b.leaf(compiler_tree(make_ident(keep(s), Span(id)), id));
    } else if (op < kOpSwitch) {
      const std::string s = text_of(1 + (op & 7), kLiteralChars, kLiteralChars.size());
      const std::uint32_t id = b.next_id();
      b.leaf(compiler_tree(make_literal(keep(s), Span(id)), id));
    } else if (!in_item) {
      // The first switch closes whatever the arguments left open and starts the item. Later ones
      // act as a close.
      out.args = b.finish();
      in_item = true;
    } else {
      b.close();
    }
  }
  if (in_item) {
    out.item = b.finish();
  } else {
    // With no switch, everything belongs to the arguments. The second finish then registers an
    // empty stream, so that the item has a handle of its own.
    out.args = b.finish();
    out.item = b.finish();
  }
}

// --- seeds --------------------------------------------------------------------------------------

namespace {

bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_punct(char c) {
  for (char32_t p : kPuncts) {
    if (static_cast<char32_t>(static_cast<unsigned char>(c)) == p) return true;
  }
  return false;
}

// The first match wins, so a word listed twice, such as `1.99`, is encoded by its lower index.
template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& table,
                                    std::string_view s) {
  for (std::size_t k = 0; k < N; ++k) {
    if (table[k] == s) return k;
  }
  return std::nullopt;
}

// An identifier or literal not in its table, as a text operation; nothing when it does not fit.
bool encode_text(std::uint8_t op, std::string_view s, std::string_view chars,
                 std::size_t first_chars, std::vector<std::uint8_t>& out) {
  // The opcode holds the length less one in three bits, hence one to eight characters.
  if (s.empty() || s.size() > 8) return false;
  out.push_back(static_cast<std::uint8_t>(op + (s.size() - 1)));
  for (std::size_t k = 0; k < s.size(); ++k) {
    // Searching only the part text_of can pick from keeps each index below its modulus, so it
    // decodes to itself: `ab1` becomes D2 00 01 1C in hex. Capitals are not in the identifier set,
    // so a word with one must be in the table.
    const std::size_t at = chars.substr(0, k == 0 ? first_chars : chars.size()).find(s[k]);
    if (at == std::string_view::npos) return false;
    out.push_back(static_cast<std::uint8_t>(at));
  }
  return true;
}

// The inverse of decode_program for one stream. On failure `out` may already hold some bytes, so
// the caller has to discard it.
bool encode_part(std::string_view text, std::vector<std::uint8_t>& out) {
  std::optional<std::vector<TextToken>> tokens = lex_text(text);
  if (!tokens) return false;
  for (const TextToken& t : *tokens) {
    switch (t.kind) {
      case TextToken::Ident:
        if (auto k = index_of(kIdents, t.text)) {
          out.push_back(static_cast<std::uint8_t>(kOpIdent + *k));
        } else if (!encode_text(kOpTextIdent, t.text, kIdentChars, kIdentFirstChars, out)) {
          return false;
        }
        break;
      case TextToken::Literal:
        if (auto k = index_of(kLiterals, t.text)) {
          out.push_back(static_cast<std::uint8_t>(kOpLiteral + *k));
        } else if (!encode_text(kOpTextLiteral, t.text, kLiteralChars, kLiteralChars.size(), out)) {
          return false;
        }
        break;
      case TextToken::Punct: {
        std::size_t k = 0;
        while (kPuncts[k] != static_cast<char32_t>(static_cast<unsigned char>(t.text[0]))) ++k;
        out.push_back(static_cast<std::uint8_t>(kOpPunct + 2 * k + (t.joint ? 1 : 0)));
        break;
      }
      case TextToken::Open: {
        // These numbers must match the values of Delimiter, since the decoder casts the low two
        // bits straight to it.
        const std::uint8_t d = t.text == "(" ? 0 : t.text == "{" ? 1 : t.text == "[" ? 2 : 3;
        out.push_back(static_cast<std::uint8_t>(kOpOpen + d));
        break;
      }
      case TextToken::Close:
        // No delimiter is written: the decoder takes it from the open frame, and lex_text has
        // already checked that the pairs match.
        out.push_back(kOpClose);
        break;
    }
  }
  return true;
}

}  // namespace

// Splits seed text into tokens, or returns nothing for unmatched delimiters, an unterminated
// string or a character it does not know. A two-byte pair of marks writes a group without
// delimiter.
std::optional<std::vector<TextToken>> lex_text(std::string_view s) {
  static constexpr std::string_view kOpenNone = "\xC2\xAB", kCloseNone = "\xC2\xBB";
  std::vector<TextToken> out;
  // The closers still owed, innermost last; a closing mark must equal the last one, so `(]` is
  // refused.
  std::vector<std::string> closers;
  std::size_t i = 0;
  auto take_while = [&](bool (*pred)(char)) {
    while (i < s.size() && pred(s[i])) ++i;
  };
  while (i < s.size()) {
    const char c = s[i];
    const std::size_t start = i;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++i;
    } else if (s.substr(i, 2) == kOpenNone || c == '(' || c == '[' || c == '{') {
      const bool none = c != '(' && c != '[' && c != '{';
      out.push_back({TextToken::Open, none ? "\xC2\xAB" : std::string(1, c)});
      closers.push_back(none ? std::string(kCloseNone)
                             : std::string(1, c == '('   ? ')'
                                              : c == '[' ? ']'
                                                         : '}'));
      i += none ? 2 : 1;
    } else if (s.substr(i, 2) == kCloseNone || c == ')' || c == ']' || c == '}') {
      const std::string_view closer = s.substr(i, c == ')' || c == ']' || c == '}' ? 1 : 2);
      if (closers.empty() || closers.back() != closer) return std::nullopt;
      closers.pop_back();
      out.push_back({TextToken::Close, std::string(closer)});
      i += closer.size();
    } else if (c == '"' || (c == 'b' && s.substr(i, 2) == "b\"") ||
               (c == 'r' && s.substr(i, 2) == "r\"")) {
      // Quoted literals are tried before identifiers, which would otherwise take the `b` or `r`
      // prefix. A backslash takes the next character with it, so an escaped quote does not end the
      // literal.
      i += c == '"' ? 1 : 2;
      while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
      // A backslash at the very end moves i one past the size, so equality would not be enough
      // here.
      if (i >= s.size()) return std::nullopt;
      ++i;
      out.push_back({TextToken::Literal, std::string(s.substr(start, i - start))});
    } else if (c == '\'' && i + 2 < s.size() && s[i + 2] == '\'') {
      // Only a quote two bytes further on makes a character literal. Otherwise `'` is punctuation,
      // so `'a` gives a `'` and an identifier.
      i += 3;
      out.push_back({TextToken::Literal, std::string(s.substr(start, 3))});
    } else if (is_ident_start(c)) {
      if (s.substr(i, 2) == "r#") i += 2;
      take_while(is_ident_char);
      out.push_back({TextToken::Ident, std::string(s.substr(start, i - start))});
    } else if (is_digit(c)) {
      // Taking letters and `_` as well as digits keeps suffixes and prefixes in one token, as in
      // `1u32` or `0x1`.
      take_while(is_ident_char);
      if (i < s.size() && s[i] == '.') {
        // At most one dot joins a number: `1.1.1` becomes `1.1`, `.` and `1`. A dot before another
        // dot or a name stays outside too, so `1..2` keeps both dots as punctuation.
        if (i + 1 < s.size() && is_digit(s[i + 1])) {
          ++i;
          take_while(is_ident_char);
        } else if (i + 1 >= s.size() || (s[i + 1] != '.' && !is_ident_start(s[i + 1]))) {
          ++i;  // `1.` is a literal of its own
        }
      }
      out.push_back({TextToken::Literal, std::string(s.substr(start, i - start))});
    } else if (is_punct(c)) {
      ++i;
      // Joint means that punctuation follows with no space between: in `::` the first colon is
      // joint, in `: :` it is not.
      out.push_back({TextToken::Punct, std::string(1, c), i < s.size() && is_punct(s[i])});
    } else {
      return std::nullopt;
    }
  }
  if (!closers.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_program(std::string_view args,
                                                        std::string_view item) {
  std::vector<std::uint8_t> out;
  if (!encode_part(args, out)) return std::nullopt;
  // Written even when the arguments are empty, or the item would decode as arguments. Arguments
  // `1.34` with item `fn f` give 40 E0 0A 14 in hex.
  out.push_back(kOpSwitch);
  if (!encode_part(item, out)) return std::nullopt;
  return out;
}

}  // namespace cobaltfence::fuzz
