// Test support: a small lexer with rustc's token boundaries, and the canonical printer.
#include "lexer.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>

namespace cobaltfence::testing {

namespace {

// The cast is needed because bytes above 127, such as those of the invisible delimiters, can be
// negative as char, and isalpha is undefined for those.
bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_continue(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// The single quote is included for lifetimes. The underscore is left out, as it starts an
// identifier.
bool punct_char(char c) {
  return std::string_view("~!@#$%^&*-=+|;:,.<>/?'").find(c) != std::string_view::npos;
}

constexpr std::string_view kOpenNone = "\xC2\xAB";   // «
constexpr std::string_view kCloseNone = "\xC2\xBB";  // »

// Good for one run: the position only moves forward, and each token is added to the caller's
// Lexed. The text is held as a view and must outlive the lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view text, Lexed& out) : s_(text), out_(out) {}

  // Works with a stack of open groups. An opener pushes a frame, tokens go to the top frame, and a
  // closer pops it and adds the finished group to the frame below. Input errors are reported as
  // test failures, and the top-level trees read so far are returned.
  TokenStream run() {
    struct Frame {
      Delimiter delimiter;
      Span span;
      TokenStream trees;
    };
    std::vector<Frame> stack;
    // The bottom frame collects the top level. It has no closer, so a closing mark met at stack
    // size 1 is an error.
    stack.push_back({Delimiter::None, Span(), TokenStream{}});
    while (true) {
      skip_space();
      if (i_ >= s_.size()) break;
      // Read before open_at, which moves past the opener on success; the opener's text is recorded
      // from this copy.
      char c = s_[i_];
      if (auto d = open_at(); d.has_value()) {
        // A group takes its span from its opener, recorded before its content, so groups are
        // numbered from the outside in. Closers get no token.
        stack.push_back({*d,
                         record(d == Delimiter::None ? std::string(kOpenNone) : std::string(1, c)),
                         TokenStream{}});
        continue;
      }
      if (auto d = close_at(); d.has_value()) {
        if (stack.size() == 1 || stack.back().delimiter != *d) {
          ADD_FAILURE() << "unbalanced group in test input: " << s_;
          return stack.front().trees;
        }
        // Taken off first, so that back() is the enclosing frame when the group is added.
        Frame f = std::move(stack.back());
        stack.pop_back();
        push(cx(), stack.back().trees, make_group(cx(), f.delimiter, f.trees, f.span));
        continue;
      }
      // Must come before plain identifiers, or `r#stable` would become `r`, `#` and `stable`. A
      // letter or underscore is required after the `#`, which leaves r#"..."# to the string
      // branch.
      if (c == 'r' && i_ + 2 < s_.size() && s_[i_ + 1] == '#' && ident_start(s_[i_ + 2])) {
        std::size_t start = i_;
        i_ += 2;
        while (i_ < s_.size() && ident_continue(s_[i_])) ++i_;
        push_ident(stack.back().trees, start);
      } else if (string_start()) {
        std::size_t start = i_;
        lex_string();
        std::string text(s_.substr(start, i_ - start));
        push(cx(), stack.back().trees, make_literal(keep(text), record(text)));
      } else if (ident_start(c)) {
        // Tried after strings, since b"..." and r"..." also begin with a letter.
        std::size_t start = i_;
        while (i_ < s_.size() && ident_continue(s_[i_])) ++i_;
        push_ident(stack.back().trees, start);
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        std::size_t start = i_;
        lex_number();
        std::string text(s_.substr(start, i_ - start));
        push(cx(), stack.back().trees, make_literal(keep(text), record(text)));
      } else if (c == '\'' && char_literal_at()) {
        std::size_t start = i_;
        lex_char();
        std::string text(s_.substr(start, i_ - start));
        push(cx(), stack.back().trees, make_literal(keep(text), record(text)));
      } else if (punct_char(c)) {
        ++i_;
        // Joint means that punctuation follows with no space between: in `->` the `-` is joint and
        // the `>` alone.
        bool joint = i_ < s_.size() && punct_char(s_[i_]);
        // A lifetime's quote is joined to its name.
        if (c == '\'') joint = true;
        push(cx(), stack.back().trees,
             make_punct(static_cast<char32_t>(c), joint ? Spacing::Joint : Spacing::Alone,
                        record(std::string(1, c))));
      } else {
        ADD_FAILURE() << "unexpected character in test input: " << s_.substr(i_);
        return stack.front().trees;
      }
    }
    if (stack.size() != 1) ADD_FAILURE() << "unclosed group in test input: " << s_;
    return stack.front().trees;
  }

 private:
  Span record(std::string text) {
    // Handles count from 1 in reading order, so the token with handle n is tokens[n - 1]. The span
    // must be made before the token is added.
    Span span(static_cast<std::uint32_t>(out_.tokens.size() + 1));
    out_.tokens.emplace_back(std::move(text), span);
    return span;
  }
  void push_ident(TokenStream& to, std::size_t start) {
    std::string text(s_.substr(start, i_ - start));
    Span span = record(text);
    push(cx(), to, make_ident(keep(text), span));
  }
  void skip_space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Moves past the opener when there is one and otherwise leaves the position alone, so run() can
  // try the next form. The position must be inside the text.
  std::optional<Delimiter> open_at() {
    if (s_.substr(i_, 2) == kOpenNone) {
      i_ += 2;
      return Delimiter::None;
    }
    switch (s_[i_]) {
      case '(':
        ++i_;
        return Delimiter::Parenthesis;
      case '[':
        ++i_;
        return Delimiter::Bracket;
      case '{':
        ++i_;
        return Delimiter::Brace;
      default:
        return std::nullopt;
    }
  }
  // Consumes like open_at. Whether the closer fits the open group is left to run().
  std::optional<Delimiter> close_at() {
    if (s_.substr(i_, 2) == kCloseNone) {
      i_ += 2;
      return Delimiter::None;
    }
    switch (s_[i_]) {
      case ')':
        ++i_;
        return Delimiter::Parenthesis;
      case ']':
        ++i_;
        return Delimiter::Bracket;
      case '}':
        ++i_;
        return Delimiter::Brace;
      default:
        return std::nullopt;
    }
  }
  // "...", b"...", r"...", r#"..."#, br"..."
  bool string_start() const {
    std::size_t k = i_;
    if (k < s_.size() && s_[k] == 'b') ++k;
    if (k < s_.size() && s_[k] == 'r') {
      ++k;
      while (k < s_.size() && s_[k] == '#') ++k;
    }
    return k < s_.size() && s_[k] == '"';
  }
  // Relies on string_start having matched, so the prefix is read without bounds checks. A quote
  // ends the string if as many `#` follow as stood before the opening one: in r#"a"b"# the quote
  // before `b` has none and is content. Without `#`, the first unescaped quote ends it.
  void lex_string() {
    if (s_[i_] == 'b') ++i_;
    std::size_t hashes = 0;
    bool raw = false;
    if (s_[i_] == 'r') {
      raw = true;
      ++i_;
      while (s_[i_] == '#') ++hashes, ++i_;
    }
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (!raw && c == '\\') {
        // Skips the escaped character, so that \" doesn't end the string. Raw strings have no
        // escapes and don't come here.
        ++i_;
      } else if (c == '"') {
        std::size_t k = 0;
        while (k < hashes && i_ + k < s_.size() && s_[i_ + k] == '#') ++k;
        if (k == hashes) {
          i_ += hashes;
          lex_suffix();
          return;
        }
      }
    }
    ADD_FAILURE() << "unterminated string in test input: " << s_;
  }
  bool char_literal_at() const {
    // 'a' or '\n' is a character; 'a without a closing quote is a lifetime.
    if (i_ + 2 < s_.size() && s_[i_ + 1] == '\\') return true;
    return i_ + 2 < s_.size() && s_[i_ + 2] == '\'';
  }
  // Steps over the character after a backslash before looking for the closing quote, so '\''
  // doesn't end too early. The loop then takes the rest of longer escapes.
  void lex_char() {
    ++i_;
    if (s_[i_] == '\\') ++i_;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\'') ++i_;
    ++i_;
    lex_suffix();
  }
  void lex_digits() {
    while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) {
      ++i_;
    }
  }
  // Digits, then a `.` that is followed by neither `.` nor an identifier, then more digits, then a
  // suffix: `1.34.2` is `1.34`, `.`, `2`; `1.` alone is one literal.
  void lex_number() {
    // The point is handled once and not in a loop: `1.34.x` gives `1.34`, `.` and `x`. `1..2`
    // stops at `1`, because another point follows the first.
    lex_digits();
    if (i_ < s_.size() && s_[i_] == '.' &&
        !(i_ + 1 < s_.size() && (s_[i_ + 1] == '.' || ident_start(s_[i_ + 1])))) {
      ++i_;
      lex_digits();
    }
    lex_suffix();
  }
  // Takes identifier characters directly after a literal, as in `1u8`; strings and characters end
  // here as well.
  void lex_suffix() {
    while (i_ < s_.size() && ident_continue(s_[i_])) ++i_;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  Lexed& out_;
};

void print_into(const TokenStream& stream, std::string& out) {
  // Tells whether the next item needs a space before it. Each nested call has its own, so there is
  // no space just inside a delimiter.
  bool space = false;
  std::size_t next_splice = 0;
  const Splice* splices = splices_of(stream);
  const TokenTree* trees = trees_of(stream);
  // Goes one round past the last tree, because a splice may have the tree count as its index and
  // stand at the very end. Splices must be sorted by index: one behind a later index would not be
  // printed.
  for (std::size_t k = 0; k <= stream.trees.size; ++k) {
    while (next_splice < stream.splices.size && splices[next_splice].index == k) {
      if (space) out += ' ';
      out += "<host " + std::to_string(splices[next_splice].host.handle) + ">";
      space = true;
      ++next_splice;
    }
    if (k == stream.trees.size) break;
    const TokenTree& t = trees[k];
    if (space) out += ' ';
    space = true;
    switch (t.kind) {
      case TreeKind::Group: {
        // Indexed by the numeric value of Delimiter, so the order must follow that enum: brace
        // comes before bracket.
        static const char* const open[] = {"(", "{", "[", "\xC2\xAB"};
        static const char* const close[] = {")", "}", "]", "\xC2\xBB"};
        out += open[static_cast<int>(t.delimiter)];
        print_into(contents(t), out);
        out += close[static_cast<int>(t.delimiter)];
        break;
      }
      case TreeKind::Punct:
        out += static_cast<char>(t.ch);
        // A joint character is printed against the next one, so `->` stays together and the
        // spacing can be seen in the text.
        if (t.spacing == Spacing::Joint) space = false;
        break;
      case TreeKind::Ident:
      case TreeKind::Literal:
        out += to_std(t.text);
        break;
    }
  }
}

// The context of the test that runs: opened when first asked for, closed when the test ends, so
// that every test is one call's arena.
struct TestContext {
  Ctx ctx{};
  bool open = false;
};
// One object for the whole program, built on first use, so it is ready however static objects are
// ordered. cx() and the listener share it.
TestContext& test_context() {
  static TestContext c;
  return c;
}

// Clearing `open` makes the next cx() start a fresh arena. Trees and kept texts must therefore not
// be used after their test.
class CloseContext : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    TestContext& c = test_context();
    if (c.open) arena_close(c.ctx.arena);
    c.open = false;
  }
};

// The constant exists for its side effect: its initializer registers the listener before main runs
// the tests. GoogleTest takes ownership of the listener.
const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CloseContext);
  return true;
}();

}  // namespace

// `text` may be a temporary, because tokens are copied into `out` and tree texts into the arena.
Lexed lex(std::string_view text) {
  Lexed out;
  Lexer lexer(text, out);
  out.stream = lexer.run();
  return out;
}

// Drops the token list, so the spans in this stream can't be described afterwards.
TokenStream tokens(std::string_view text) {
  return lex(text).stream;
}

// Names a token by its text and, from the second equal one on, by its number. In
// `any(stable,,beta)` the second comma is `,#2`. The count runs over recorded tokens, so closing
// delimiters don't take part.
std::string Lexed::describe(Span span) const {
  if (span == Span::call_site()) return "call site";
  std::map<std::string, int> seen;
  for (const auto& [text, s] : tokens) {
    int n = ++seen[text];
    if (s == span) return n == 1 ? text : text + "#" + std::to_string(n);
  }
  return "unknown span " + std::to_string(span.handle());
}

// nth counts from 1 and goes down only when the text matches, since the right side of the && isn't
// evaluated otherwise.
Span Lexed::span_of(std::string_view text, int nth) const {
  for (const auto& [t, s] : tokens) {
    if (t == text && --nth == 0) return s;
  }
  ADD_FAILURE() << "no token " << text << " in test input";
  return Span(0xFFFFFFF0u);
}

std::string print(const TokenStream& stream) {
  std::string out;
  print_into(stream, out);
  return out;
}

// Wraps the tree in a stream of one, so that it prints exactly as it does within a stream.
std::string print(const TokenTree& tree) {
  TokenStream s{};
  push(cx(), s, tree);
  return print(s);
}

// The first call in a test opens the arena and clears the error. Later calls return the same
// context as it is, so an error stays readable until something overwrites it.
Ctx& cx() {
  TestContext& c = test_context();
  if (!c.open) {
    arena_open(c.ctx.arena, nullptr, 0);
    c.ctx.error = Error{};
    c.open = true;
  }
  return c.ctx;
}

// Copies the text into the arena, so trees don't point into the caller's string. No terminating
// zero is added; the length goes with the pointer. An empty view may have a null pointer, which
// memcpy must not be given.
StrRef keep(std::string_view text) {
  char* p = static_cast<char*>(arena_alloc(cx().arena, text.size()));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return StrRef(p, text.size());
}

}  // namespace cobaltfence::testing
