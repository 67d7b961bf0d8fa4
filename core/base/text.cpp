// Text joined and built in the arena.
#include <cstring>

#include "base/str.hpp"

namespace cobaltfence {

StrRef cat(Arena& arena, StrRef a, StrRef b, StrRef c, StrRef d) {
  Array buf{};
  array_reserve(arena, buf, a.size() + b.size() + c.size() + d.size(), 1);
  text_append(arena, buf, a);
  text_append(arena, buf, b);
  text_append(arena, buf, c);
  text_append(arena, buf, d);
  return text_view(buf);
}

void text_append(Arena& arena, Array& buf, StrRef text) {
  array_append(arena, buf, text.data(), text.size(), 1);
}

void text_push(Arena& arena, Array& buf, char c) {
  *static_cast<char*>(array_push(arena, buf, 1)) = c;
}

}  // namespace cobaltfence
