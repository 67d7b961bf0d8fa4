// The token model the core works on: streams of groups, identifiers, punctuation and literals.
//
// A tree either is made here (by the core or by tests) or stands for a tree of the compiler, in
// which case it carries the compiler's handle (`host_ref`) and is sent back as that handle when it
// leaves unchanged. A stream may hold compiler streams that were never fetched (`HostStream`): they
// are fetched when something iterates the stream, and sent back by handle otherwise, so an item
// that is only moved to the output never crosses the boundary.
//
//   TokenStream s;
//   s.push(Ident::make("since", Span::call_site()));
//   s.push(Group::make(Delimiter::Parenthesis, cobaltfence::move(args)));
#ifndef COBALTFENCE_HOST_TOKENS_HPP
#define COBALTFENCE_HOST_TOKENS_HPP

#include <cstddef>
#include <cstdint>
#include <new>

#include "base/str.hpp"
#include "base/vec.hpp"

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

class HostApi;  // abi.hpp: fetches compiler streams on demand.

// A compiler stream that has not been fetched yet. `empty` true means known to be empty; false
// means not known to be empty (the compiler side does not say for a group's contents or the item),
// so only a fetch tells.
struct HostStream {
  const HostApi* api = nullptr;
  std::uint32_t handle = 0;
  bool empty = false;
};

class TokenTree;

class TokenStream {
 public:
  TokenStream() = default;
  // Deep trees are taken apart first, so that dropping them never recurses once per level.
  ~TokenStream() {
    if (!trees_.empty()) drop_deep();
  }
  TokenStream(TokenStream&&) noexcept = default;
  TokenStream& operator=(TokenStream&& other) noexcept;
  TokenStream(const TokenStream& other);
  TokenStream& operator=(const TokenStream& other) = delete;

  // A stream that is exactly one compiler stream, fetched when first iterated.
  static TokenStream from_host(HostStream host);

  bool is_empty() const;
  // Room for `n` top-level trees in all, so that pushing up to that many does not reallocate.
  void reserve(std::size_t n) { trees_.reserve(n); }
  void push(TokenTree&& tree);
  void push(const TokenTree& tree) = delete;
  // Appends every top-level tree of `other` in order; unfetched compiler streams stay unfetched.
  void extend(TokenStream other);

  // The top-level trees, fetching compiler streams first; a malformed answer throws as the
  // host's fetch does.
  Vec<TokenTree> into_trees() &&;
  // The same trees, leaving this stream as it is: made trees are copied, compiler streams are
  // fetched (again, if they were before).
  Vec<TokenTree> to_trees() const;
  // The top-level trees without fetching: unfetched compiler streams are dropped. For streams
  // known to hold none (made here, or already materialized).
  Vec<TokenTree> into_raw() &&;
  // Fetches every compiler stream at the top level in place.
  void materialize();
  // Trees before any unfetched stream; all trees after `materialize()`.
  const Vec<TokenTree>& trees() const { return trees_; }

  // A compiler stream spliced into this one in front of trees()[index].
  struct Splice {
    std::size_t index;
    HostStream host;
  };
  // The splices in order. Nearly every stream that has any has one (a macro's arguments, its item,
  // a group's contents), which is kept in place rather than on the heap.
  class SpliceList {
   public:
    SpliceList() = default;
    SpliceList(SpliceList&& other) noexcept
        : one_(other.one_), more_(cobaltfence::move(other.more_)), size_(other.size_) {
      other.size_ = 0;
    }
    SpliceList(const SpliceList& other) = default;
    SpliceList& operator=(SpliceList&& other) noexcept {
      one_ = other.one_;
      more_ = cobaltfence::move(other.more_);
      size_ = other.size_;
      other.size_ = 0;
      return *this;
    }
    SpliceList& operator=(const SpliceList& other) = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Splice& operator[](std::size_t k) const { return data()[k]; }
    Splice& operator[](std::size_t k) { return const_cast<Splice*>(data())[k]; }
    const Splice& front() const { return data()[0]; }
    const Splice* begin() const { return data(); }
    const Splice* end() const { return data() + size_; }
    Splice* begin() { return const_cast<Splice*>(data()); }
    Splice* end() { return begin() + size_; }
    void push_back(const Splice& s);
    void clear() {
      more_.clear();
      size_ = 0;
    }

   private:
    const Splice* data() const { return size_ <= 1 ? &one_ : more_.data(); }
    Splice one_{};
    Vec<Splice> more_;  // all of them, once there are two or more
    std::size_t size_ = 0;
  };
  const SpliceList& splices() const { return splices_; }

 private:
  // A flattened caller would otherwise copy the whole drop into every destructor it inlines.
  COBALTFENCE_FLATTEN_STOP void drop_deep() noexcept;
  static void drop_without_allocating(Vec<TokenTree>& trees) noexcept;
  Vec<TokenTree> trees_;
  SpliceList splices_;
};

class Group {
 public:
  static Group make(Delimiter delimiter, TokenStream stream) {
    return Group(delimiter, cobaltfence::move(stream), Span::call_site(), kNoHostRef);
  }
  Group(Delimiter delimiter, TokenStream stream, Span span, std::uint32_t host_ref)
      : delimiter_(delimiter),
        stream_(cobaltfence::move(stream)),
        span_(span),
        host_ref_(host_ref) {}

  Delimiter delimiter() const { return delimiter_; }
  // The inner trees without the delimiters (a copy; cheap for an unfetched compiler stream).
  TokenStream stream() const { return stream_; }
  TokenStream take_stream() && { return cobaltfence::move(stream_); }
  const TokenStream& stream_ref() const { return stream_; }
  TokenStream& stream_mut() { return stream_; }
  // Covers the delimiters.
  Span span() const { return span_; }
  void set_span(Span span) {
    span_ = span;
    host_ref_ = kNoHostRef;
  }
  std::uint32_t host_ref() const { return host_ref_; }

 private:
  Delimiter delimiter_;
  TokenStream stream_;
  Span span_;
  std::uint32_t host_ref_;
};

class Ident {
 public:
  static Ident make(Str text, Span span) {
    return Ident(cobaltfence::move(text), span, kNoHostRef);
  }
  Ident(Str text, Span span, std::uint32_t host_ref)
      : text_(cobaltfence::move(text)), span_(span), host_ref_(host_ref) {}
  // The text as written; a raw identifier keeps its `r#` prefix.
  const Str& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) {
    span_ = span;
    host_ref_ = kNoHostRef;
  }
  std::uint32_t host_ref() const { return host_ref_; }

 private:
  Str text_;
  Span span_;
  std::uint32_t host_ref_;
};

class Punct {
 public:
  static Punct make(char32_t ch, Spacing spacing) {
    return Punct(ch, spacing, Span::call_site(), kNoHostRef);
  }
  Punct(char32_t ch, Spacing spacing, Span span, std::uint32_t host_ref)
      : ch_(ch), spacing_(spacing), span_(span), host_ref_(host_ref) {}
  char32_t as_char() const { return ch_; }
  Spacing spacing() const { return spacing_; }
  Span span() const { return span_; }
  void set_span(Span span) {
    span_ = span;
    host_ref_ = kNoHostRef;
  }
  std::uint32_t host_ref() const { return host_ref_; }

 private:
  char32_t ch_;
  Spacing spacing_;
  Span span_;
  std::uint32_t host_ref_;
};

class Literal {
 public:
  // A literal as it stands in the source, suffix and quotes included.
  Literal(Str text, Span span, std::uint32_t host_ref)
      : text_(cobaltfence::move(text)), span_(span), host_ref_(host_ref) {}
  // A string literal whose value is exactly `value`; the compiler side escapes it.
  static Literal string(StrRef value);

  // The source text (for a made string literal: the value quoted and escaped).
  const Str& to_string() const { return text_; }
  // Set only for literals made by `string`.
  bool is_made_string() const { return made_string_; }
  const Str& string_value() const { return value_; }
  Span span() const { return span_; }
  void set_span(Span span) {
    span_ = span;
    host_ref_ = kNoHostRef;
  }
  std::uint32_t host_ref() const { return host_ref_; }

 private:
  Literal() = default;
  Str text_;
  Str value_;
  bool made_string_ = false;
  Span span_;
  std::uint32_t host_ref_ = kNoHostRef;
};

// One of the four kinds of tree. A hand-written tagged union: the core is compiled on every clean
// build of the crate, and std::variant's machinery costs more compile time than the rest of it.
class TokenTree {
 public:
  enum class Kind : std::uint8_t { Group, Ident, Punct, Literal };

  TokenTree(Group g) : kind_(Kind::Group) {
    new (&u_.group) Group(cobaltfence::move(g));
  }  // NOLINT
  TokenTree(Ident i) : kind_(Kind::Ident) {
    new (&u_.ident) Ident(cobaltfence::move(i));
  }  // NOLINT
  TokenTree(Punct p) : kind_(Kind::Punct) {
    new (&u_.punct) Punct(cobaltfence::move(p));
  }                                              // NOLINT
  TokenTree(Literal l) : kind_(Kind::Literal) {  // NOLINT
    new (&u_.literal) Literal(cobaltfence::move(l));
  }
  TokenTree(TokenTree&& other) noexcept;
  TokenTree(const TokenTree& other);
  TokenTree& operator=(TokenTree&& other) noexcept = delete;
  TokenTree& operator=(const TokenTree& other) = delete;
  ~TokenTree();

  Kind kind() const { return kind_; }
  const Group* group() const { return kind_ == Kind::Group ? &u_.group : nullptr; }
  const Ident* ident() const { return kind_ == Kind::Ident ? &u_.ident : nullptr; }
  const Punct* punct() const { return kind_ == Kind::Punct ? &u_.punct : nullptr; }
  const Literal* literal() const { return kind_ == Kind::Literal ? &u_.literal : nullptr; }
  Group* group() { return kind_ == Kind::Group ? &u_.group : nullptr; }
  Ident* ident() { return kind_ == Kind::Ident ? &u_.ident : nullptr; }
  Punct* punct() { return kind_ == Kind::Punct ? &u_.punct : nullptr; }
  Literal* literal() { return kind_ == Kind::Literal ? &u_.literal : nullptr; }

  // A group's span covers its delimiters.
  Span span() const;
  std::uint32_t host_ref() const;

 private:
  void destroy();
  void construct_from(TokenTree&& other);
  void construct_from(const TokenTree& other);

  union Storage {
    Storage() {}
    ~Storage() {}
    Group group;
    Ident ident;
    Punct punct;
    Literal literal;
  } u_;
  Kind kind_;
};

// True for a group delimited by parentheses.
inline bool is_paren_group(const TokenTree& t) {
  const Group* g = t.group();
  return g != nullptr && g->delimiter() == Delimiter::Parenthesis;
}

}  // namespace cobaltfence

#endif  // COBALTFENCE_HOST_TOKENS_HPP
