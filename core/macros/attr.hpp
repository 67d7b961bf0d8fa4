// The arguments of the attr macro: a selector, a comma, then attributes or `const`.
#ifndef COBALTFENCE_ATTR_HPP
#define COBALTFENCE_ATTR_HPP

#include <cstdint>

#include "selector/expr.hpp"
#include "tokens/error.hpp"

namespace cobaltfence {

// What the attr macro does to the item when the selector holds.
struct Then {
  enum class Kind : std::uint8_t {
    // Make the function const.
    Const,
    // Apply the attribute tokens.
    Attribute,
  };
  Kind kind;
  Span keyword;        // Kind::Const: the span of `const` as written in the arguments
  TokenStream tokens;  // Kind::Attribute: the attribute tokens
};

struct Args {
  Expr condition;
  Span selector_span;  // the selector's first token
  Then then;
};

namespace attr {
bool parse(Ctx& cx, const TokenStream& args, Args* out);
}  // namespace attr

}  // namespace cobaltfence

#endif  // COBALTFENCE_ATTR_HPP
