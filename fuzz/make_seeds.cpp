// Writes the seed corpora of both fuzz targets from seeds.txt plus a few deep selectors.
//
//   make_seeds fuzz/seeds.txt fuzz/corpus     (writes corpus/structured/* and corpus/entry/*)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "token_program.hpp"
#include "wire_text.hpp"

namespace {

using cobaltfence::fuzz::Bytes;

// Turns each line of a seed list, plus a few deeply nested inputs built in code, into one input
// file per fuzz target. main first collects all seeds as text, then encodes each one twice,
// through encode_program and entry_seed, and writes both results under the same name, so equal
// names in the two directories come from the same text. The first line or seed that fails ends the
// run with 1, leaving earlier files in place.
constexpr std::string_view kMacros[] = {"stable", "beta", "nightly", "since", "before", "not",
                                        "any",    "all",  "attr",    "cfg",   "nested"};
constexpr std::size_t kNested = 10;
static_assert(kMacros[kNested] == "nested");
// Has to equal the separator in entry_fuzzer.cpp, which splits its input at these bytes.
constexpr std::string_view kSeparator = "\xFE\xED\xFA\xCE";

// Builds macro byte, flag byte, then the answers, of which the first two are the arguments and the
// item. A nested seed with no arguments and a non-empty item gets flags 1 | 0 | 4 = 5. Text that
// cannot be encoded gives nullopt.
std::optional<Bytes> entry_seed(std::size_t macro, std::string_view args, std::string_view item) {
  const auto answers = cobaltfence::fuzz::fetch_answers(args, item);
  if (!answers) return std::nullopt;
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(macro));
  // nested seeds offer the shape fetch, which its walk uses.
  out.push_back(static_cast<std::uint8_t>(((*answers)[0].empty() ? 1 : 0) |
                                          ((*answers)[1].empty() ? 2 : 0) |
                                          (macro == kNested ? 4 : 0)));
  // Separators go only between answers: the target would read one at the end as a further, empty
  // answer.
  for (std::size_t k = 0; k < answers->size(); ++k) {
    if (k > 0) out.insert(out.end(), kSeparator.begin(), kSeparator.end());
    out.insert(out.end(), (*answers)[k].begin(), (*answers)[k].end());
  }
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

bool write(const std::filesystem::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds SEEDS.txt CORPUS_DIR\n");
    return 2;
  }
  struct Seed {
    std::size_t macro;
    std::string args, item;
  };
  std::vector<Seed> seeds;
  std::ifstream in(argv[1]);
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    const std::size_t colon = line.find(':');
    const std::size_t bar = line.find(" | ");
    std::size_t macro = 0;
    // Without a colon nothing matches and the search runs to the end, so past the check below
    // colon is a valid index.
    while (macro < std::size(kMacros) &&
           (colon == std::string::npos || kMacros[macro] != line.substr(0, colon))) {
      ++macro;
    }
    if (macro == std::size(kMacros)) {
      std::fprintf(stderr, "%s:%d: no macro name\n", argv[1], line_no);
      return 1;
    }
    const std::string rest = line.substr(colon + 1);
    // bar counts from the start of line, split from the start of rest. For "any: a | b", colon is
    // 3 and bar 6, so split is 2: the arguments are " a" and the item starts at 2 + 3 = 5.
    const std::size_t split = bar == std::string::npos ? rest.size() : bar - colon - 1;
    seeds.push_back({macro, trim(rest.substr(0, split)),
                     split < rest.size() ? trim(rest.substr(split + 3)) : ""});
  }
  // Selectors at the nesting cap and one past it, and items deeper than any selector.
  for (int depth : {255, 256, 257}) {
    seeds.push_back({9, repeat("not(", depth) + "stable" + repeat(")", depth), ""});
    // Each pair adds two levels: 255 gives 127 pairs and 254 levels, 256 and 257 both give 256.
    seeds.push_back({9, repeat("any(all(", depth / 2) + "beta" + repeat("))", depth / 2), ""});
  }
  seeds.push_back({8, "stable, x" + repeat("(", 300) + repeat(")", 300), "fn f() {}"});
  seeds.push_back({8, "stable, const", repeat("\xC2\xAB", 300) + "fn" + repeat("\xC2\xBB", 300)});
  seeds.push_back(
      {kNested, "", "fn f() " + repeat("{", 300) + "#[cobaltfence::beta] x" + repeat("}", 300)});

  const std::filesystem::path dir(argv[2]);
  std::filesystem::create_directories(dir / "structured");
  std::filesystem::create_directories(dir / "entry");
  int written = 0;
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    const Seed& s = seeds[k];
    char name[32];
    std::snprintf(name, sizeof name, "seed-%03zu", k);
    const auto program = cobaltfence::fuzz::encode_program(s.args, s.item);
    const auto entry = entry_seed(s.macro, s.args, s.item);
    // Both encodings must succeed before either file is written, so no seed ends up in one corpus
    // only for lack of an encoding.
    if (!program || !entry) {
      std::fprintf(stderr, "cannot encode seed %zu: %s | %s\n", k, s.args.c_str(), s.item.c_str());
      return 1;
    }
    if (!write(dir / "structured" / name, *program) || !write(dir / "entry" / name, *entry)) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    ++written;
  }
  std::printf("wrote %d seeds for each target\n", written);
  return 0;
}
