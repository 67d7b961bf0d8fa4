// The arguments of the attr macro: a selector, a comma, then attributes or `const`.
#ifndef COBALTFENCE_ATTR_HPP
#define COBALTFENCE_ATTR_HPP

#include <variant>

#include "error.hpp"
#include "expr.hpp"

namespace cobaltfence {

struct Then {
  // Make the function const; the span of `const` as written in the arguments.
  struct Const {
    Span keyword;
  };
  // Apply these attribute tokens.
  struct Attribute {
    TokenStream tokens;
  };
  std::variant<Const, Attribute> v;
};

struct Args {
  Expr condition;
  Then then;
};

namespace attr {
Result<Args> parse(TokenStream args);
}  // namespace attr

}  // namespace cobaltfence

#endif  // COBALTFENCE_ATTR_HPP
