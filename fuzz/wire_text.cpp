// Fetch answers for texts, for the seed tool and the allocation-failure test.
#include "wire_text.hpp"

#include <string>

#include "token_program.hpp"

namespace cobaltfence::fuzz {

namespace {

void put_u32(Bytes& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put_text(Bytes& b, std::string_view s) {
  put_u32(b, static_cast<std::uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// The fetch answers the compiler side would give for the two texts: stream 0 the arguments,
// 1 the item, then the contents of group t as stream t + 2 (empty answers between them).
struct Answers {
  std::vector<Bytes> streams;
  std::uint32_t next_handle = 0;

  bool add(std::uint32_t stream, const std::vector<TextToken>& tokens) {
    // The streams of the groups open around the current token, innermost last.
    std::vector<std::uint32_t> open;
    std::uint32_t current = stream;
    for (const TextToken& t : tokens) {
      if (t.kind == TextToken::Close) {
        open.pop_back();
        current = open.empty() ? stream : open.back();
        continue;
      }
      const std::uint32_t handle = next_handle++;
      Bytes& out = streams[current];
      out.push_back(static_cast<std::uint8_t>(t.kind == TextToken::Open    ? 0
                                              : t.kind == TextToken::Ident ? 1
                                              : t.kind == TextToken::Punct ? 2
                                                                           : 3));
      put_u32(out, handle);  // its span is handle + 1
      switch (t.kind) {
        case TextToken::Open: {
          out.push_back(t.text == "(" ? 0 : t.text == "{" ? 1 : t.text == "[" ? 2 : 3);
          const std::uint32_t inner = handle + 2;
          if (streams.size() <= inner) streams.resize(inner + 1);  // may move `out`
          open.push_back(inner);
          current = inner;
          break;
        }
        case TextToken::Ident:
        case TextToken::Literal:
          put_text(out, t.text);
          break;
        case TextToken::Punct:
          put_u32(out, static_cast<unsigned char>(t.text[0]));
          out.push_back(t.joint ? 1 : 0);
          break;
        case TextToken::Close:
          break;
      }
    }
    return open.empty();
  }
};

}  // namespace

std::optional<std::vector<Bytes>> fetch_answers(std::string_view args, std::string_view item) {
  const auto a = lex_text(args);
  const auto i = lex_text(item);
  if (!a || !i) return std::nullopt;
  Answers answers;
  answers.streams.resize(2);
  if (!answers.add(0, *a) || !answers.add(1, *i)) return std::nullopt;
  return std::move(answers.streams);
}

}  // namespace cobaltfence::fuzz
