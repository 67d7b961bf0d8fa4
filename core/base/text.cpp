// Text joined and built in the arena.
#include <cstdint>

#include "base/str.hpp"

namespace cobaltfence {

StrRef cat(Arena& arena, StrRef a, StrRef b, StrRef c, StrRef d) {
  Array buf{};
  // Reserving the exact sum means that none of the four appends has to grow the buffer.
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

// Digits come out lowest first, so they are collected and then pushed in reverse: 7 with width 3
// gives "007". The do loop makes 0 yield one digit.
void text_number(Arena& arena, Array& buf, unsigned value, std::size_t width) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = n; i < width; ++i) text_push(arena, buf, '0');
  while (n > 0) text_push(arena, buf, digits[--n]);
}

bool is_utf8(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t c;
    if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // The sequence takes extra + 1 bytes, so this keeps p[i + k] inside the text.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const unsigned char cont = p[i + k];
      if ((cont & 0xC0) != 0x80) return false;
      c = (c << 6) | (cont & 0x3F);
    }
    // The smallest value that needs each length, indexed by `extra`. E2 82 AC gives 0x2, 0x82,
    // then 0x20AC, above 0x800, and passes; C0 80 gives 0, below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || !is_scalar_value(c)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace cobaltfence
