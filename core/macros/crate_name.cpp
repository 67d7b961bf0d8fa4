// The crate's name for cobaltfence, read from its manifest.
//
// The manifest is scanned by a table: one row of kMoves for each state, one column for each
// class of character, and in each cell the next state and what is done. The scanner takes what
// each statement defines with its whole path (the table's header, then the dotted key) to
// `visit`, which looks only at the dependency tables. Values are skipped whole (strings of all
// four forms, arrays and inline tables over several lines, comments), except an entry's own
// inline table, which is read key by key. A table and not code, because every user compiles
// this file: the rows cost the compiler next to nothing, and each line of code in their place
// would cost it about as much as the whole table.
//
// What the scanner does not take makes the answer uncertain, never wrong: an escape in a key or
// in `package`, a dependency table written as an inline table or as an array of tables, a date
// and a time apart.
#include "macros/crate_name.hpp"

#include <cstdint>
#include <cstdlib>  // getenv

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>  // fopen: _stat64 has said what the path is, and there is no O_NONBLOCK
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cobaltfence::crate_name {

namespace {

constexpr StrRef kOurs = "cobaltfence";
constexpr StrRef kWorkspace = "workspace";
constexpr StrRef kPackage = "package";
constexpr StrRef kTarget = "target";
constexpr StrRef kDependencies = "dependencies";
constexpr StrRef kTrue = "true";
constexpr StrRef kUnderscore = "_";
// Word lists, each word between spaces.
constexpr StrRef kTables =
    " dependencies dev-dependencies dev_dependencies build-dependencies build_dependencies ";
// What a path cannot begin with (`::type::x!{}` does not parse), in any edition.
constexpr StrRef kKeywords =
    " Self abstract as async await become box break const continue crate do dyn else enum extern "
    "false final fn for gen if impl in let loop macro match mod move mut override priv pub ref "
    "return self static struct super trait true try type typeof unsafe unsized use virtual where "
    "while yield ";

// The columns of kMoves, O S N # " ' \ [ ] { } = , . W Z, as letters from `a`: the class of each
// ASCII character (other bytes are O, the end of the text is Z). S is a blank, N a line end, W a
// bare key's character.
constexpr char kClass[] =
    "aaaaaaaaabcaabaaaaaaaaaaaaaaaaaa"   // control characters: tab, line feed, carriage return
    "baedaaafaaaamonaooooooooooaaalaa"   //  !"#$%&'()*+,-./0123456789:;<=>?
    "aoooooooooooooooooooooooooohgiao"   // @ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_
    "aoooooooooooooooooooooooooojakaa";  // `abcdefghijklmnopqrstuvwxyz{|}~ and delete
constexpr int kWord = 'o' - 'a';
constexpr int kNewLine = 2;
constexpr int kQuote = 4;
constexpr int kEscape = 6;
constexpr int kEnd = 15;

// The states, one row each: for each column a space, the next state (in capitals where the
// character is taken, in small letters where the next state reads it again) and what is done:
//   .  nothing                          !  the answer is uncertain     $  the text has ended
//   #  a comment, back here after it    <  back to the state before the comment or string
//   [  a header begins                  *  it is an array of tables'   ]  it ends
//   k  a key begins (a statement, unless inside an entry's braces)     m  a word begins
//   q  a string begins                  K  a key begins with a string  p  a key's part ends
//   e  an escape: the text is not the value                            M  a multi-line one begins
//   0  a string ends at its quote       1  an empty one ended          3  a multi-line one ended
//      (the digit: how far back from here its text ends)
//   v  a bare value ends                o  an array or an inline table begins
//   +  -  one inside a skipped one begins, ends                        }  an entry's braces end
// In a string's states the columns " and \ are that string's quote and a basic string's escape;
// every other character but a line end is O.
constexpr char kMoves[][49] = {
    // O  S  N  #  "  '  \  [  ]  {  }  =  ,  .  W  Z
    " a! A. A. O# PK PK a! B[ a! a! a! a! a! a! Gk a$",  // a: a line begins
    " b! B. b! b! Pq Pq b! B* b! b! b! b! b! b! Cm b!",  // b: a header's part
    " dp dp dp dp dp dp dp dp dp dp dp dp dp dp C. dp",  // c: in a header's bare part
    " d! D. d! d! d! d! d! d! F] d! d! d! d! B. d! d!",  // d: after a header's part
    " e! e! e! e! e! e! e! e! F] e! e! e! e! e! e! e!",  // e: an array of tables' second ]
    " f! F. A. O# f! f! f! f! f! f! f! f! f! f! f! f$",  // f: after a statement
    " hp hp hp hp hp hp hp hp hp hp hp hp hp hp G. hp",  // g: in a key's bare part
    " h! H. h! h! h! h! h! h! h! h! h! J. h! I. h! h!",  // h: after a key's part
    " i! I. i! i! Pq Pq i! i! i! i! i! i! i! i! Gm i!",  // i: a key's part after a dot
    " Km J. j! j! Pq Pq j! Lo j! Lo j! j! j! Km Km j!",  // j: a value
    " K. fv fv fv fv fv fv fv fv fv fv fv fv K. K. fv",  // k: in a bare value
    " L. L. L. O# Pq Pq L. L+ L- L+ L- L. L. L. L. l!",  // l: in a skipped array or inline table
    " m! M. M. O# PK PK m! m! m! m! F} m! m! m! Gk m!",  // m: in an entry's braces, a key or }
    " n! N. N. O# n! n! n! n! n! n! F} n! M. n! n! n!",  // n: in an entry's braces, a comma or }
    " O. O. o< O. O. O. O. O. O. O. O. O. O. O. O. o<",  // o: in a comment
    " R. R. p! R. Q. R. Se R. R. R. R. R. R. R. R. p!",  // p: after a string's quote
    " r1 r1 r1 r1 TM r1 r1 r1 r1 r1 r1 r1 r1 r1 r1 r1",  // q: after two quotes
    " R. R. r! R. R0 R. Se R. R. R. R. R. R. R. R. r!",  // r: in a one-line string
    " R. R. s! R. R. R. R. R. R. R. R. R. R. R. R. s!",  // s: after its backslash
    " T. T. T. T. V. T. Ue T. T. T. T. T. T. T. T. t!",  // t: in a multi-line string
    " T. T. T. T. T. T. T. T. T. T. T. T. T. T. T. u!",  // u: after its backslash
    " T. T. T. T. W. T. Ue T. T. T. T. T. T. T. T. v!",  // v: after a quote in it
    " T. T. T. T. X. T. Ue T. T. T. T. T. T. T. T. w!",  // w: after two
    " t3 t3 t3 t3 Y. t3 t3 t3 t3 t3 t3 t3 t3 t3 t3 t3",  // x: after three: the end, or
    " t3 t3 t3 t3 Z. t3 t3 t3 t3 t3 t3 t3 t3 t3 t3 t3",  // y: the fourth is text,
    " t3 t3 t3 t3 z! t3 t3 t3 t3 t3 t3 t3 t3 t3 t3 t3",  // z: and the fifth; not a sixth
};
// Where a word or a string begun in each state goes on: it is a part of a key (h) or of a
// header's key (d), a value (j), or skipped (l).
constexpr char kReturn[] = "hd......hj.lh.............";
constexpr int kHeaderAfter = 'd' - 'a';
constexpr int kAfter = 'f' - 'a';
constexpr int kValue = 'j' - 'a';
constexpr int kSkip = 'l' - 'a';
constexpr int kEntryKey = 'm' - 'a';
constexpr int kEntryAfter = 'n' - 'a';
constexpr int kString = 'p' - 'a';  // the first of a string's states

// The parts of a path that are kept; deeper ones are only counted. A dependency's field is the
// fifth at most: `target.'cfg(unix)'.dependencies.cf.package`.
constexpr int kMaxParts = 6;
// The bytes of the crate's lists of keys together. Each key is looked for in them as it is added,
// and no real manifest comes near; past this the answer is uncertain.
constexpr std::uint32_t kMaxKeys = 8 * 1024;
// The keys that name a package or inherit one, each looked for in those lists: as many again.
constexpr int kMaxFacts = 1024;

#ifdef _WIN32
constexpr bool kBackslash = true;  // a separator of the directories too
#else
constexpr bool kBackslash = false;
#endif

// What a statement defines at its path.
enum Def : std::uint8_t { kTable, kArrayTable, kInline, kArray, kText, kBare };
// What comes after `visit`: the answer cannot be certain; go on; read the entry's braces.
enum Step : std::uint8_t { kStop, kNext, kOpen };

// What a manifest says, statement by statement. A key means one thing in all of the crate's
// tables: one that names cobaltfence in one and another package (or the workspace's) in another is
// not certain, nor are two keys that name cobaltfence.
struct Scan {
  Arena* arena;
  StrRef parts[kMaxParts];  // the path of what the statement defines
  int depth;                // its parts, with those past kMaxParts
  int header;               // the parts of the current table's header
  StrRef text;              // the string's or the bare value's text
  bool plain;               // the string's text is its value: no escape, no line end dropped
  bool workspace;           // a [workspace] table: the manifest is a workspace root
  bool named_root;          // `package.workspace` names the root, which need not be the nearest
  // For the crate's tables ([1]) and [workspace.dependencies] ([0]): an entry `cobaltfence`, and
  // one that is not this crate (another package, or one the workspace decides).
  bool ours[2];
  bool not_ours[2];
  StrRef name;  // the key for `package = "cobaltfence"`: the crate's, or a wanted one's
  // Lists (see in_list) of the crate's keys: those that inherit their package, that name
  // cobaltfence, that name another package.
  Array keys;
  Array named;
  Array others;
  StrRef wanted;  // a list of the crate's inherited keys, to be looked up in the workspace
  int facts;      // the keys that named a package or inherited one
};

// The text views are taken by reference here: each call then costs the compiler less.
bool same(const StrRef& a, const StrRef& b) {
  return a.size() == b.size() && COBALTFENCE_MEMCMP(a.data(), b.data(), a.size()) == 0;
}

// Whether `word` is one of `list`'s, each of which its first character comes before and after.
bool in_list(const StrRef& list, const StrRef& word) {
  const char* p = list.data();
  for (std::size_t k = 0; k + word.size() + 1 < list.size(); ++k) {
    if (p[k] == p[0] && p[k + word.size() + 1] == p[0] &&
        COBALTFENCE_MEMCMP(p + k + 1, word.data(), word.size()) == 0) {
      return true;
    }
  }
  return false;
}

// Takes `key` as the name the crate's code uses (`-` as `_`) into `*name`. False where it is not
// an identifier that can begin a path, or where `*name` holds another already.
bool add_name(Arena& arena, StrRef key, StrRef* name) {
  char* id = static_cast<char*>(arena_alloc(arena, key.size() + 1));
  bool word = key.size() > 0 && (key.data()[0] < '0' || key.data()[0] > '9');
  for (std::size_t k = 0; k < key.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(key.data()[k]);
    word = word && c < 0x80 && kClass[c] - 'a' == kWord;
    id[k] = c == '-' ? '_' : static_cast<char>(c);
  }
  const StrRef found(id, key.size());
  if (!word || same(found, kUnderscore) || in_list(kKeywords, found) ||
      (name->size() > 0 && !same(*name, found))) {
    return false;
  }
  *name = found;
  return true;
}

// Adds the crate's key `key` to one of its lists, unless another has it. (A line end cannot
// stand in a key that is read: one that is no string with escapes.)
bool note(Scan& s, Array& list, const StrRef& key) {
  if (s.keys.size + s.named.size + s.others.size + key.size() > kMaxKeys) return false;
  Array* const lists[] = {&s.keys, &s.named, &s.others};
  for (Array* other : lists) {
    if (other != &list && other->size > 0 && in_list(text_view(*other), key)) return false;
  }
  if (list.size == 0) text_push(*s.arena, list, '\n');
  text_append(*s.arena, list, key);
  text_push(*s.arena, list, '\n');
  return true;
}

// Takes in what the statement defines at the path: a header's table, or a value (a string's or a
// bare value's text in s.text).
Step visit(Scan& s, Def def) {
  const int n = s.depth;
  const StrRef* part = s.parts;
  const bool workspace = same(part[0], kWorkspace);
  const bool target = same(part[0], kTarget);
  s.workspace = s.workspace || workspace;
  s.named_root = s.named_root || (n == 2 && same(part[0], kPackage) && same(part[1], kWorkspace));
  // The parts of the dependency table's own path.
  const int d = in_list(kTables, part[0])                            ? 1
                : workspace && n > 1 && same(part[1], kDependencies) ? 2
                : target && n > 2 && in_list(kTables, part[2])       ? 3
                                                                     : 0;
  // A dependency table, or one that may hold one, is taken as a header's table only.
  if (n <= d || (n < 3 && target) || (n == 1 && workspace)) return def == kTable ? kNext : kStop;
  if (d == 0) return kNext;
  const bool package = n > d + 1 && same(part[d + 1], kPackage);
  const bool inherit = n > d + 1 && same(part[d + 1], kWorkspace);
  const bool ours = same(s.text, kOurs);
  if (def == kArrayTable || (n == d + 1 && def != kTable && def != kText && def != kInline) ||
      ((package || inherit) && (n > d + 2 || def != (package ? kText : kBare) ||
                                !(package ? s.plain : same(s.text, kTrue))))) {
    return kStop;
  }
  const bool member = d != 2;
  const StrRef& name = part[d];
  if (same(name, kOurs)) {
    s.ours[member] = true;
    s.not_ours[member] = s.not_ours[member] || inherit || (package && !ours);
  }
  // The crate's own keys count until its inherited ones are looked up in the workspace's; then
  // only those. Each is looked for among the others, so there are not too many.
  const bool fact = member ? (package || inherit) && s.wanted.size() == 0 : package && ours;
  if (fact && (++s.facts > kMaxFacts ||
               (member && !note(s,
                                inherit ? s.keys
                                : ours  ? s.named
                                        : s.others,
                                name)) ||
               (package && ours && (member || in_list(s.wanted, name)) &&
                !add_name(*s.arena, name, &s.name)))) {
    return kStop;
  }
  return n == d + 1 && def == kInline ? kOpen : kNext;
}

// Scans a whole manifest into `*out`; false where it is not one the scanner reads.
bool scan(Arena& arena, StrRef text, StrRef wanted, Scan* out) {
  Scan& s = *out;
  s = Scan{};
  s.arena = &arena;
  s.wanted = wanted;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (!is_utf8(reinterpret_cast<const unsigned char*>(p), text.size())) return false;
  if (text.size() >= 3 && COBALTFENCE_MEMCMP(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  const char* start = p;  // of the word or the string's text being read
  int state = 0;
  int ret = 0;    // where a comment, a word or a string goes on
  int nest = 0;   // the skipped arrays and inline tables open
  int base = -1;  // inside an entry's braces: the path's depth there
  char quote = 0;
  bool array = false;
  for (;;) {
    int column = kEnd;
    if (p != end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      column = c < 0x80 ? kClass[c] - 'a' : 0;
      if (state >= kString) {
        column = c == quote                  ? kQuote
                 : c == '\\' && quote == '"' ? kEscape
                 : column == kNewLine        ? kNewLine
                                             : 0;
      }
    }
    const char* const move = kMoves[state] + 3 * column + 1;
    int next = (move[0] | 0x20) - 'a';
    const char act = move[1];
    switch (act) {
      case '.':
        break;
      case '!':
        return false;
      case '$':
        return true;
      case '#':
        ret = state;
        break;
      case '<':
        next = ret;
        break;
      case '[':
        s.depth = 0;
        array = false;
        break;
      case '*':
        array = true;
        break;
      case 'k':
      case 'K':
        s.depth = base >= 0 ? base : s.header;
        [[fallthrough]];
      case 'm':
      case 'q':
        ret = kReturn[state] - 'a';
        quote = *p;
        start = p + (act == 'K' || act == 'q');
        s.plain = true;
        break;
      case 'e':
        s.plain = false;
        break;
      case 'M':
        // A line end just after the opening quotes is not the string's.
        start = p + 1;
        s.plain = start == end || (*start != '\n' && *start != '\r');
        break;
      case ']':
        if (array && state == kHeaderAfter) {
          next = kHeaderAfter + 1;
          break;
        }
        s.header = s.depth;
        if (visit(s, array ? kArrayTable : kTable) == kStop) return false;
        break;
      case 'o': {
        const Step step = visit(s, *p == '[' ? kArray : kInline);
        if (step == kStop) return false;
        nest = 1;
        if (step == kOpen) {
          base = s.depth;
          next = kEntryKey;
        }
        break;
      }
      case '+':
        ++nest;
        break;
      case '-':
        if (--nest == 0) next = base >= 0 ? kEntryAfter : kAfter;
        break;
      case '}':
        base = -1;
        break;
      default:
        // A word (p, v) or a string (0, 1, 3) has ended: a value, a part of a key, or skipped.
        s.text = StrRef(start, static_cast<std::size_t>(p - start - (act <= '3' ? act - '0' : 0)));
        next = ret;
        if (ret == kValue) {
          if (visit(s, act == 'v' ? kBare : kText) == kStop) return false;
          next = base >= 0 ? kEntryAfter : kAfter;
        } else if (ret != kSkip) {
          if (!s.plain) return false;
          s.parts[s.depth < kMaxParts ? s.depth : kMaxParts - 1] = s.text;
          ++s.depth;
        }
        break;
    }
    if (move[0] < 'a') ++p;
    state = next;
  }
}

// The text of `dir`'s Cargo.toml, whole, in the arena: false where there is none that can be
// opened, and `*out` empty where it is no regular file of at most kMaxBytes or changes as it is
// read. Nothing else is opened, and nothing blocks.
bool load(Arena& arena, StrRef dir, StrRef* out) {
  const char* path = cat(arena, dir, "/Cargo.toml", StrRef("", 1)).data();
  char* buf = nullptr;
  std::size_t size = 0;
  std::size_t n = 0;
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return false;
  size = static_cast<std::size_t>(st.st_size);
#ifdef _MSC_VER
#pragma warning(suppress : 4996)  // fopen_s would say no more
#endif
  std::FILE* f =
      (st.st_mode & _S_IFMT) == _S_IFREG && size <= kMaxBytes ? std::fopen(path, "rb") : nullptr;
  if (f != nullptr) {
    buf = static_cast<char*>(arena_alloc(arena, size + 1));
    n = std::fread(buf, 1, size + 1, f);
    std::fclose(f);
  }
#else
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t{kMaxBytes}) {
    size = static_cast<std::size_t>(st.st_size);
    buf = static_cast<char*>(arena_alloc(arena, size + 1));
    n = static_cast<std::size_t>(::read(fd, buf, size + 1));
  }
  ::close(fd);
#endif
  // All of it in one read: a file longer or shorter than it was measured is being written.
  *out = buf != nullptr && n == size ? StrRef(buf, n) : StrRef();
  return true;
}

}  // namespace

Answer from_manifest(Ctx& cx, StrRef text) {
  Scan s;
  Answer a{Kind::Uncertain, StrRef(), StrRef()};
  // An entry `cobaltfence` counts once all its keys are known. Inherited keys are looked up where
  // the crate says its workspace is, not in the nearest.
  if (!scan(cx.arena, text, StrRef(), &s) || (s.named_root && s.keys.size > 0) ||
      (s.ours[1] && !s.not_ours[1] && !add_name(cx.arena, kOurs, &s.name))) {
    return a;
  }
  a.name = s.name;
  a.keys = text_view(s.keys);
  a.kind = s.keys.size > 0 ? Kind::Inherited : s.name.size() > 0 ? Kind::Found : Kind::None;
  return a;
}

Answer from_workspace(Ctx& cx, StrRef text, const Answer& member) {
  Scan s;
  Answer a{Kind::Uncertain, member.name, StrRef()};
  if (member.kind != Kind::Inherited || !scan(cx.arena, text, member.keys, &s)) return a;
  if (!s.workspace) return member;
  // A key the workspace does not name as cobaltfence is another package: cargo builds no crate
  // that inherits a key its workspace lacks.
  if ((s.ours[0] && !s.not_ours[0] && in_list(member.keys, kOurs) &&
       !add_name(cx.arena, kOurs, &s.name)) ||
      (s.name.size() > 0 && !add_name(cx.arena, s.name, &a.name))) {
    return Answer{Kind::Uncertain, StrRef(), StrRef()};
  }
  a.kind = a.name.size() > 0 ? Kind::Found : Kind::None;
  return a;
}

bool read(Ctx& cx, StrRef* out) {
  // Cobaltfence's own tests, doctests and examples know it by its own name.
  const char* package = std::getenv("CARGO_PKG_NAME");
  if (package != nullptr && same(StrRef(package), kOurs)) {
    *out = kOurs;
    return true;
  }
  const char* manifest_dir = std::getenv("CARGO_MANIFEST_DIR");
  StrRef dir = manifest_dir != nullptr ? StrRef(manifest_dir) : StrRef();
  StrRef text;
  if (dir.size() == 0 || !load(cx.arena, dir, &text) || text.size() == 0) return false;
  Answer a = from_manifest(cx, text);
  // The workspace root: the nearest manifest at or above the crate's with a [workspace] table.
  // A directory without a manifest is passed over, as cargo passes it over.
  bool found = true;  // `text` is a manifest not asked yet
  while (a.kind == Kind::Inherited) {
    if (found) a = from_workspace(cx, text, a);
    if (a.kind != Kind::Inherited) break;
    std::size_t cut = dir.size() - (dir.size() > 0);  // a separator at the end divides nothing
    while (cut > 0 && dir.data()[cut - 1] != '/' && !(kBackslash && dir.data()[cut - 1] == '\\')) {
      --cut;
    }
    if (cut == 0) return false;
    dir = StrRef(dir.data(), cut - 1);
    found = load(cx.arena, dir, &text);
    if (found && text.size() == 0) return false;
  }
  *out = a.name;
  return a.kind == Kind::Found;
}

}  // namespace cobaltfence::crate_name
