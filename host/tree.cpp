// Token model: trees, string literals made from a value, and the allocation helpers of the core's
// containers.
#include <cstdint>
#include <new>

#include "tokens.hpp"

namespace cobaltfence {

namespace vec_detail {

// Sized where the compiler offers it (clang only with -fsized-deallocation): the allocator then
// need not look the size up.
void free_bytes(void* data, std::size_t bytes) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(data, bytes);
#else
  (void)bytes;
  ::operator delete(data);
#endif
}

// Moves the elements to a block of exactly `need` elements; any spare room is the caller's choice.
// The old block is released as plain bytes, so `relocate` must leave nothing in it to destroy.
void* grow(void* data, std::size_t size, std::size_t& cap, std::size_t need, std::size_t elem,
           Relocate relocate) {
  // Without this the product could wrap around to a block far too small.
  if (need > SIZE_MAX / elem) throw std::bad_alloc();
  const std::size_t bytes = need * elem;
  void* fresh = ::operator new(bytes);
  if (size > 0) relocate(fresh, data, size);
  // `cap` must still hold the old capacity here, because a sized delete needs the size that was
  // allocated.
  if (data != nullptr) free_bytes(data, cap * elem);
  cap = need;
  return fresh;
}

}  // namespace vec_detail

// Grows and appends in one step. Capacity at least doubles: from 24, a need of 30 gives 48, while
// a need of 60 gives 60.
void Str::grow(std::size_t need, const char* extra, std::size_t extra_size) {
  if (need > SIZE_MAX / 2) throw std::bad_alloc();
  const std::size_t capacity = need < 2 * capacity_ ? 2 * capacity_ : need;
  char* fresh = static_cast<char*>(::operator new(capacity));
  if (size_ > 0) std::memcpy(fresh, data(), size_);
  if (extra_size > 0) std::memcpy(fresh + size_, extra, extra_size);
  // Comes after both copies, since `extra` may point into this string's own bytes, and before
  // capacity_ changes, since that is the size being freed.
  free_heap();
  u_.heap = fresh;
  capacity_ = capacity;
  size_ += extra_size;
}

// Leaves the pointer and capacity_ as they were; the caller must overwrite them or be done with
// the string.
void Str::free_heap() noexcept {
  if (on_heap()) vec_detail::free_bytes(u_.heap, capacity_);
}

// Keeps the plain value next to its quoted source text: a"b is stored as such and also as "a\"b".
// Bytes without a case below are copied unchanged, and each escape adds one byte beyond the
// reserved size.
Literal Literal::string(StrRef value) {
  Literal l;
  l.value_ = Str(value);
  l.made_string_ = true;
  l.text_.reserve(value.size() + 2);
  l.text_.push_back('"');
  for (char c : value) {
    switch (c) {
      case '"':
        l.text_ += "\\\"";
        break;
      case '\\':
        l.text_ += "\\\\";
        break;
      case '\n':
        l.text_ += "\\n";
        break;
      case '\r':
        l.text_ += "\\r";
        break;
      case '\t':
        l.text_ += "\\t";
        break;
      case '\0':
        l.text_ += "\\0";
        break;
      default:
        l.text_.push_back(c);
    }
  }
  l.text_.push_back('"');
  return l;
}

// Expects raw storage: a member still alive in the union would be overwritten without its
// destructor. `other` keeps its kind and a moved-from member, which its own destructor still ends.
void TokenTree::construct_from(TokenTree&& other) {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Group:
      new (&u_.group) Group(move(other.u_.group));
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(move(other.u_.ident));
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(move(other.u_.punct));
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(move(other.u_.literal));
      break;
  }
}

void TokenTree::construct_from(const TokenTree& other) {
  kind_ = other.kind_;
  switch (kind_) {
    case Kind::Group:
      new (&u_.group) Group(other.u_.group);
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(other.u_.ident);
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(other.u_.literal);
      break;
  }
}

// kind_ stays as it was, so construct_from must follow unless the tree itself is ending.
void TokenTree::destroy() {
  switch (kind_) {
    case Kind::Group:
      u_.group.~Group();
      break;
    case Kind::Ident:
      u_.ident.~Ident();
      break;
    case Kind::Punct:
      u_.punct.~Punct();
      break;
    case Kind::Literal:
      u_.literal.~Literal();
      break;
  }
}

TokenTree::TokenTree(TokenTree&& other) noexcept {
  construct_from(move(other));
}
// If the copy throws, the destructor does not run, so the member that was never built is not
// destroyed.
TokenTree::TokenTree(const TokenTree& other) {
  construct_from(other);
}
TokenTree::~TokenTree() {
  destroy();
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this tree (a group's contents): move it out before destroying.
    TokenTree moved(move(other));
    destroy();
    construct_from(move(moved));
  }
  return *this;
}

TokenTree& TokenTree::operator=(const TokenTree& other) {
  if (this != &other) {
    // The copy that may throw is made first, so a failure leaves this tree unchanged. It also
    // keeps the contents alive when `other` lies inside this tree.
    TokenTree copy(other);
    destroy();
    construct_from(move(copy));
  }
  return *this;
}

Span TokenTree::span() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.span();
    case Kind::Ident:
      return u_.ident.span();
    case Kind::Punct:
      return u_.punct.span();
    case Kind::Literal:
      return u_.literal.span();
  }
  return Span();
}

// kNoHostRef means the compiler side has no such tree, and encode_result then writes it out by
// value.
std::uint32_t TokenTree::host_ref() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.host_ref();
    case Kind::Ident:
      return u_.ident.host_ref();
    case Kind::Punct:
      return u_.punct.host_ref();
    case Kind::Literal:
      return u_.literal.host_ref();
  }
  return kNoHostRef;
}

}  // namespace cobaltfence
