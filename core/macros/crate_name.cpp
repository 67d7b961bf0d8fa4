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
  while (p < e && is_bare(*p)) ++p;
  *text = StrRef(from, static_cast<std::size_t>(p - from));
  return p == from ? nullptr : skip(p, e);
}

// Past the end of the value at p inside an inline table (at its `,` or `}`), or with `line` past
// the line: strings skipped with their escapes, brackets counted into *depth; *open is set for a
// multi-line string that the line does not close.
const char* past(const char* p, const char* e, int* depth, bool* open, bool line) {
  const int base = line ? -1 : *depth;
  for (; p < e && *p != '#'; ++p) {
    if (*p == '"' || *p == '\'') {
      const char q = *p;
      if (e - p >= 3 && p[1] == q && p[2] == q) {
        for (p += 3; e - p >= 3 && !(p[0] == q && p[1] == q && p[2] == q);) ++p;
        if (e - p < 3) {
          *open = true;
          return e;
        }
        p += 2;
        continue;
      }
      for (++p; p < e && *p != q;) p += (q == '"' && *p == '\\') ? 2 : 1;
      if (p >= e) return e;
    } else if (*p == '[' || *p == '{') {
      ++*depth;
    } else if (*p == ']' || *p == '}') {
      if (--*depth < base) return p;
    } else if (*p == ',' && *depth == base) {
      return p;
    }
  }
  return p;
}

bool is_dependencies(StrRef key) {
  return key == "dependencies" || key == "dev-dependencies" || key == "build-dependencies" ||
         key == "dev_dependencies" || key == "build_dependencies";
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
  const bool ours = e.package.size() != 0 ? e.package == "cobaltfence" : e.key == "cobaltfence";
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
  char* buf = static_cast<char*>(arena_alloc(cx.arena, kMaxManifest + 1));
  std::size_t n = 0;
#ifdef _WIN32
  // No fifo blocks an open here; a directory fails it.
  std::FILE* f = std::fopen(path.data(), "rb");
  if (f == nullptr) return false;
  n = std::fread(buf, 1, kMaxManifest + 1, f);
  std::fclose(f);
#else
  const int fd = open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  ssize_t got = 1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    while (got > 0 && n <= kMaxManifest) {
      got = ::read(fd, buf + n, kMaxManifest + 1 - n);
      n += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
  }
  close(fd);
  if (got != 0 && n <= kMaxManifest) return false;  // not a regular file, or a failed read
#endif
  if (n > kMaxManifest || !is_utf8(reinterpret_cast<const unsigned char*>(buf), n)) return false;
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
      if (n == 1 && keys[0] == "workspace") *is_root = true;
      // [dependencies], [target.'…'.dev-dependencies.NAME], [workspace.dependencies.NAME], ...
      const int at = workspace ? 1 : keys[0] == "target" ? 2 : 0;
      if (at >= n || (workspace ? keys[0] != "workspace" || keys[1] != "dependencies"
                                : !is_dependencies(keys[at]))) {
        continue;
      }
      table = n == at + 1 ? Table::Dependencies : n == at + 2 ? Table::Entry : Table::Other;
      if (table == Table::Entry) entry.key = keys[at + 1];
      if (workspace && table == Table::Entry && entry.key != workspace_key) table = Table::Other;
      continue;
    }
    const int before = depth;
    StrRef key;
    const char* q = word(p, e, &key);
    past(p, e, &depth, &open, true);
    if (before != 0 || table == Table::Other) continue;
    // `key = value` at the top of a table that matters; a dotted key or anything else is odd.
    Entry got{key, StrRef(), false, q == nullptr || q == e || *q != '='};
    StrRef value;
    q = got.odd ? nullptr : skip(q + 1, e);
    if (table == Table::Entry) {
      const char* v = key == "package" || key == "workspace" ? word(q, e, &value) : q;
      if (v == nullptr) entry.odd = true;
      if (key == "package") entry.package = value;
      if (key == "workspace") entry.workspace = value == "true";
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
        if (pair == "package" || pair == "workspace") {
          q = word(q, e, &value);
          got.odd = q == nullptr;
          if (pair == "package") got.package = value;
          if (pair == "workspace") got.workspace = value == "true";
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
  if (package != nullptr && StrRef(package) == "cobaltfence") {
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
