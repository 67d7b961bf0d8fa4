// Reading the crate's name for cobaltfence from its Cargo.toml: a line scanner that takes the TOML
// forms dependency tables are written in and calls anything else in them uncertain, which leaves
// a report out rather than ever writing a name that could fail to resolve. Written over plain
// pointers: every user compiles it, and each call or inlined accessor costs the compiler.
#include "macros/crate_name.hpp"

#include <cstdlib>  // getenv
#ifdef _WIN32
#include <cstdio>  // fopen, fread: the manifest
#else
#include <fcntl.h>  // open: without blocking on a fifo
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cobaltfence::crate_name {

namespace {

// A manifest longer than this is not read: no real one comes near it.
constexpr std::size_t kMaxManifest = 1 << 20;

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The first of [p, e) that is no space.
const char* skip(const char* p, const char* e) {
  while (p < e && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  return p;
}

// After the string or key at p, spaces skipped: a quoted string without escapes (its contents
// in *text), or a bare key or word; null for anything else.
const char* word(const char* p, const char* e, StrRef* text) {
  const char* from = p;
  if (p < e && (*p == '"' || *p == '\'')) {
    const char quote = *p++;
    from = p;
    while (p < e && *p != quote && *p != '\\') ++p;
    if (p == e || *p != quote) return nullptr;
    *text = StrRef(from, static_cast<std::size_t>(p - from));
    return skip(p + 1, e);
  }
  for (; p < e; ++p) {
    const char c = static_cast<char>(*p | 0x20);  // a letter in lower case
    if (!((c >= 'a' && c <= 'z') || (*p >= '0' && *p <= '9') || *p == '-' || *p == '_')) break;
  }
  *text = StrRef(from, static_cast<std::size_t>(p - from));
  return p == from ? nullptr : skip(p, e);
}

// Past the end of the value at p inside an inline table (at its `,` or `}`), or with `line` past
// the line: strings skipped with their escapes, brackets counted into *depth; *open is set for a
// multi-line string that the line does not close.
const char* past(const char* p, const char* e, int* depth, bool* open, bool line) {
  const int base = line ? -1 : *depth;
  for (; p < e; ++p) {
    switch (*p) {
      case '#':
        return p;
      case '"':
      case '\'': {
        const char q = *p;
        if (e - p >= 3 && p[1] == q && p[2] == q) {
          for (p += 3; e - p >= 3 && !(p[0] == q && p[1] == q && p[2] == q);) ++p;
          if (e - p < 3) {
            *open = true;
            return e;
          }
          p += 2;
          break;
        }
        for (++p; p < e && *p != q;) p += (q == '"' && *p == '\\') ? 2 : 1;
        if (p >= e) return e;
        break;
      }
      case '[':
      case '{':
        ++*depth;
        break;
      case ']':
      case '}':
        if (--*depth < base) return p;
        break;
      case ',':
        if (*depth == base) return p;
        break;
      default:
        break;
    }
  }
  return p;
}

// The words the scan compares with, measured when the core is compiled rather than at each use.
constexpr StrRef kCobaltfence = "cobaltfence";
constexpr StrRef kPackage = "package";
constexpr StrRef kWorkspace = "workspace";
constexpr StrRef kTrue = "true";
constexpr StrRef kTarget = "target";

// The tables of dependencies, as cargo takes them.
constexpr StrRef kDependencies[] = {"dependencies", "dev-dependencies", "build-dependencies",
                                    "dev_dependencies", "build_dependencies"};

bool is_dependencies(StrRef key) {
  for (const StrRef& d : kDependencies) {
    if (key == d) return true;
  }
  return false;
}

// One dependency as read.
struct Entry {
  StrRef key;
  StrRef package;  // empty: the key is the package
  bool workspace;  // inherited from the workspace root
  bool odd;        // a form not taken here
};

// Adds what entry `e` says to the answer so far.
void settle(const Entry& e, Found* found, StrRef* name) {
  if (*found == Found::Uncertain || e.key.size() == 0) return;
  const bool ours = e.package.size() != 0 ? e.package == kCobaltfence : e.key == kCobaltfence;
  // An inherited entry names its package in the workspace root.
  const bool inherited = e.workspace && e.package.size() == 0;
  if (!e.odd && !ours && !inherited) return;
  const Found now = e.odd                  ? Found::Uncertain
                    : ours && !e.workspace ? Found::Name
                                           : Found::Workspace;
  if (now == Found::Uncertain || (*found != Found::None && !(*found == now && *name == e.key))) {
    *found = Found::Uncertain;
    return;
  }
  *found = now;
  *name = e.key;
}

// The file's text when it is a regular file of at most kMaxManifest bytes of UTF-8.
bool load(Ctx& cx, StrRef dir, StrRef* text) {
  const StrRef path = cat(cx.arena, dir, "/Cargo.toml", StrRef("", 1));  // NUL-terminated
  // Read to one byte past the size the file gives, so that a file still growing is refused too.
  std::size_t size = 0;
  std::size_t n = 0;
  char* buf = nullptr;
#ifdef _WIN32
  // No fifo blocks an open here; a directory fails it.
  std::FILE* f = std::fopen(path.data(), "rb");
  if (f == nullptr) return false;
  const long at = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  if (at >= 0 && static_cast<unsigned long>(at) <= kMaxManifest &&
      std::fseek(f, 0, SEEK_SET) == 0) {
    size = static_cast<std::size_t>(at);
    buf = static_cast<char*>(arena_alloc(cx.arena, size + 1));
    n = std::fread(buf, 1, size + 1, f);
  }
  std::fclose(f);
  if (buf == nullptr || n > size) return false;
#else
  const int fd = open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ssize_t got = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<unsigned long long>(st.st_size) <= kMaxManifest) {
    size = static_cast<std::size_t>(st.st_size);
    buf = static_cast<char*>(arena_alloc(cx.arena, size + 1));
    for (got = 1; got > 0 && n <= size; n += got > 0 ? static_cast<std::size_t>(got) : 0) {
      got = ::read(fd, buf + n, size + 1 - n);
    }
  }
  close(fd);
  if (got != 0 || n > size) return false;  // not a regular file, a failed read, or growing
#endif
  if (!is_utf8(reinterpret_cast<const unsigned char*>(buf), n)) return false;
  *text = StrRef(buf, n);
  return true;
}

}  // namespace

Found from_manifest(Ctx& cx, StrRef toml, StrRef workspace_key, bool* is_root, StrRef* name) {
  (void)cx;
  const bool workspace = workspace_key.size() != 0;
  enum class Table : std::uint8_t { Other, Dependencies, Entry } table = Table::Other;
  Found found = Found::None;
  Entry entry{};
  int depth = 0;
  bool open = false;
  *is_root = false;
  const char* end = toml.data() + toml.size();
  for (const char* line = toml.data(); line < end;) {
    const char* e = line;
    while (e < end && *e != '\n') ++e;
    const char* p = skip(line, e);
    line = e + 1;
    if (open) {
      // Inside a multi-line string: it ends on the line that closes it.
      for (const char* q = p; q + 2 < e && open; ++q) {
        open = !((q[0] == '"' || q[0] == '\'') && q[1] == q[0] && q[2] == q[0]);
      }
      continue;
    }
    if (p == e || *p == '#') continue;
    if (depth == 0 && *p == '[') {
      // A header: `[a.'b'.c]`, each key bare or quoted.
      if (table == Table::Entry) settle(entry, &found, name);
      entry = Entry{};
      table = Table::Other;
      StrRef keys[5];
      int n = 0;
      const char* q = skip(p + 1, e);
      while (n < 5 && q != nullptr && (q = word(q, e, &keys[n])) != nullptr) {
        ++n;
        if (q < e && *q == ']') break;
        q = q < e && *q == '.' ? skip(q + 1, e) : nullptr;
      }
      if (q == nullptr || q == e || *q != ']' || p[1] == '[') continue;
      if (n == 1 && keys[0] == kWorkspace) *is_root = true;
      // [dependencies], [target.'…'.dev-dependencies.NAME], [workspace.dependencies.NAME], ...
      const int at = workspace ? 1 : keys[0] == kTarget ? 2 : 0;
      if (at >= n || (workspace ? keys[0] != kWorkspace || keys[1] != kDependencies[0]
                                : !is_dependencies(keys[at]))) {
        continue;
      }
      table = n == at + 1 ? Table::Dependencies : n == at + 2 ? Table::Entry : Table::Other;
      if (table == Table::Entry) entry.key = keys[at + 1];
      if (workspace && table == Table::Entry && entry.key != workspace_key) table = Table::Other;
      continue;
    }
    const int before = depth;
    past(p, e, &depth, &open, true);
    if (before != 0 || table == Table::Other) continue;
    StrRef key;
    const char* q = word(p, e, &key);
    // `key = value` at the top of a table that matters; a dotted key or anything else is odd.
    Entry got{key, StrRef(), false, q == nullptr || q == e || *q != '='};
    StrRef value;
    q = got.odd ? nullptr : skip(q + 1, e);
    if (table == Table::Entry) {
      const char* v = key == kPackage || key == kWorkspace ? word(q, e, &value) : q;
      if (v == nullptr) entry.odd = true;
      if (key == kPackage) entry.package = value;
      if (key == kWorkspace) entry.workspace = value == kTrue;
      continue;
    }
    if (workspace && key != workspace_key) continue;
    if (q != nullptr && q < e && *q == '{') {
      // An inline table on its line: its pairs, of which `package` and `workspace` matter.
      int level = 1;
      bool spread = false;
      for (q = skip(q + 1, e); !got.odd && q < e && *q != '}';) {
        StrRef pair;
        q = word(q, e, &pair);
        got.odd = q == nullptr || q == e || *q != '=';
        if (got.odd) break;
        q = skip(q + 1, e);
        const char* v = q;
        if (pair == kPackage || pair == kWorkspace) {
          q = word(q, e, &value);
          got.odd = q == nullptr;
          if (pair == kPackage) got.package = value;
          if (pair == kWorkspace) got.workspace = value == kTrue;
        } else {
          q = skip(past(v, e, &level, &spread, false), e);
        }
        if (q != nullptr && q < e && *q == ',') q = skip(q + 1, e);
      }
      got.odd = got.odd || q == nullptr || q == e || spread;
    } else if (q == nullptr || q == e || (*q != '"' && *q != '\'')) {
      got.odd = true;
    }
    settle(got, &found, name);
  }
  if (table == Table::Entry) settle(entry, &found, name);
  return open || depth != 0 ? Found::Uncertain : found;
}

bool read(Ctx& cx, StrRef* out) {
  const char* package = std::getenv("CARGO_PKG_NAME");
  if (package != nullptr && StrRef(package) == kCobaltfence) {
    *out = "cobaltfence";
    return true;
  }
  const char* dir_value = std::getenv("CARGO_MANIFEST_DIR");
  if (dir_value == nullptr || *dir_value == '\0') return false;
  StrRef dir(dir_value);
  StrRef text;
  bool root = false;
  StrRef name;
  Found found =
      load(cx, dir, &text) ? from_manifest(cx, text, StrRef(), &root, &name) : Found::Uncertain;
  // An inherited entry: the nearest manifest at or above the crate's that has a [workspace].
  const StrRef key = name;
  while (found == Found::Workspace) {
    if (load(cx, dir, &text)) {
      found = from_manifest(cx, text, key, &root, &name);
      if (root) break;
      found = Found::Workspace;
    }
    std::size_t up = dir.size();
    while (up > 0 && dir[up - 1] != '/' && dir[up - 1] != '\\') --up;
    if (up <= 1) return false;
    dir = dir.substr(0, up - 1);
  }
  if (found != Found::Name || key.size() == 0 || (key[0] >= '0' && key[0] <= '9')) return false;
  // Cargo names the crate with `-` made `_`.
  char* made = static_cast<char*>(arena_alloc(cx.arena, key.size()));
  for (std::size_t k = 0; k < key.size(); ++k) {
    made[k] = key[k] == '-' ? '_' : key[k];
    if (!is_bare(key[k])) return false;
  }
  *out = StrRef(made, key.size());
  return !(*out == "_" || *out == "crate" || *out == "self" || *out == "super" || *out == "Self");
}

}  // namespace cobaltfence::crate_name
