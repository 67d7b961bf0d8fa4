// Token model: trees and string literals made from a value.
#include <cstdint>
#include <new>

#include "tokens/tokens.hpp"

namespace cobaltfence {

// Builds string literals from raw text and manages the single live member of TokenTree's union.
// kind_ says which member that is: both constructors go through construct_from, which sets kind_
// and then builds the member in place, while the destructor, span and host_ref switch on the same
// field.
Literal Literal::string(StrRef value) {
  Literal l;
  l.value_ = Str(value);
  l.made_string_ = true;
  // Room for the text and its two quotes; escapes can still make it grow: a"b reserves 5 but is
  // written in 6 characters.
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
        // Other bytes are copied unchanged, so multi-byte UTF-8 sequences stay intact.
        l.text_.push_back(c);
    }
  }
  l.text_.push_back('"');
  return l;
}

// Needs storage with no live member, since placement new destroys nothing first. `other` keeps its
// kind_, so its destructor still ends the moved-from member.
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

// Leaves kind_ as it was, so a second call without construct_from in between would destroy the
// same member twice.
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
TokenTree::TokenTree(const TokenTree& other) {
  construct_from(other);
}
TokenTree::~TokenTree() {
  destroy();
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
  // Reached only when kind_ matches no case above.
  return Span();
}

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
