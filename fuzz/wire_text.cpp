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
// 1 the item, then one stream per group in the order the groups open.
struct Answers {
  std::vector<Bytes> streams;
  std::uint32_t next_handle = 1;

  bool add(std::uint32_t stream, const std::vector<TextToken>& tokens) {
    // Open groups: the stream their contents go to and where their empty flag sits in the parent.
    struct Open {
      std::uint32_t stream;
      std::uint32_t parent;
      std::size_t flag_at;
      bool empty = true;
    };
    std::vector<Open> open;
    std::uint32_t current = stream;
    auto mark_used = [&]() {
      if (!open.empty()) open.back().empty = false;
    };
    for (const TextToken& t : tokens) {
      Bytes& out = streams[current];
      if (t.kind == TextToken::Close) {
        const Open o = open.back();
        open.pop_back();
        streams[o.parent][o.flag_at] = o.empty ? 1 : 0;
        current = o.parent;
        continue;
      }
      mark_used();
      const std::uint32_t handle = next_handle++;
      out.push_back(static_cast<std::uint8_t>(t.kind == TextToken::Open    ? 0
                                              : t.kind == TextToken::Ident ? 1
                                              : t.kind == TextToken::Punct ? 2
                                                                           : 3));
      put_u32(out, handle);
      put_u32(out, handle);  // the span: one per token, as the compiler side numbers them
      switch (t.kind) {
        case TextToken::Open: {
          out.push_back(t.text == "(" ? 0 : t.text == "{" ? 1 : t.text == "[" ? 2 : 3);
          const auto inner = static_cast<std::uint32_t>(streams.size());
          put_u32(out, inner);
          open.push_back(Open{inner, current, out.size()});
          out.push_back(1);
          streams.emplace_back();  // may move `out`; it is not used again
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
