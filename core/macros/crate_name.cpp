// Reading the crate's name for cobaltfence from its Cargo.toml: a line scanner that takes the TOML
// forms dependency tables are written in and calls anything else in them uncertain, which leaves
// a report out rather than ever writing a name that could fail to resolve.
#include "macros/crate_name.hpp"

#include <cstdio>   // fopen, fread: the manifest
#include <cstdlib>  // getenv
#ifdef _WIN32
#include <sys/stat.h>
#else
#include <fcntl.h>  // open: without blocking on a fifo
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cobaltfence::crate_name {

namespace {

// A manifest longer than this is not read: no real one comes near it.
constexpr std::size_t kMaxManifest = 1 << 20;
// Directories above the crate's looked at for the workspace root.
constexpr int kMaxParents = 64;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

void skip_space(StrRef s, std::size_t* k) {
  while (*k < s.size() && is_space(s[*k])) ++*k;
}

// A key at s[*k]: bare, or a quoted string without escapes. False for anything else.
bool read_key(StrRef s, std::size_t* k, StrRef* key) {
  skip_space(s, k);
  const std::size_t from = *k;
  if (*k < s.size() && (s[*k] == '"' || s[*k] == '\'')) {
    const char quote = s[*k];
    std::size_t end = from + 1;
    while (end < s.size() && s[end] != quote && s[end] != '\\') ++end;
    if (end >= s.size() || s[end] != quote) return false;
    *key = s.substr(from + 1, end - from - 1);
    *k = end + 1;
    return true;
  }
  while (*k < s.size() && is_bare(s[*k])) ++*k;
  *key = s.substr(from, *k - from);
  return *k > from;
}

// The change in bracket depth over a line, strings and a comment left out; `*multiline` is set
// when the line opens a multi-line string that it does not close.
int balance(StrRef s, bool* multiline) {
  int depth = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '#') break;
    if (c == '"' || c == '\'') {
      const StrRef triple = c == '"' ? StrRef("\"\"\"") : StrRef("\'\'\'");
      if (s.substr(k, 3) == triple) {
        // A multi-line string: skipped whole when it closes on its line, else it goes on.
        std::size_t close = k + 3;
        while (close + 3 <= s.size() && s.substr(close, 3) != triple) ++close;
        if (close + 3 > s.size()) {
          *multiline = true;
          return depth;
        }
        k = close + 2;
        continue;
      }
      ++k;
      while (k < s.size() && s[k] != c) k += (c == '"' && s[k] == '\\') ? 2 : 1;
      continue;
    }
    if (c == '[' || c == '{') ++depth;
    if (c == ']' || c == '}') --depth;
  }
  return depth;
}

bool is_dependencies(StrRef key) {
  return key == "dependencies" || key == "dev-dependencies" || key == "build-dependencies" ||
         key == "dev_dependencies" || key == "build_dependencies";
}

// What a table header is, for the scan.
enum class Table : unsigned char { Other, Dependencies, Entry, Workspace };

// `[a.'b'.c]`'s kind; `*entry` the dependency of an Entry table.
Table header(StrRef s, bool workspace, StrRef* entry, bool* root) {
  StrRef keys[5];
  int n = 0;
  std::size_t k = 1;
  if (s.size() > 1 && s[1] == '[') return Table::Other;  // an array of tables
  for (;;) {
    if (n == 5 || !read_key(s, &k, &keys[n])) return Table::Other;
    ++n;
    skip_space(s, &k);
    if (k < s.size() && s[k] == '.') {
      ++k;
      continue;
    }
    if (k >= s.size() || s[k] != ']') return Table::Other;
    break;
  }
  if (n == 1 && keys[0] == "workspace") *root = true;
  if (workspace) {
    if (n < 2 || keys[0] != "workspace" || keys[1] != "dependencies" || n > 3) return Table::Other;
    *entry = n == 3 ? keys[2] : StrRef();
    return n == 3 ? Table::Entry : Table::Dependencies;
  }
  int at = keys[0] == "target" ? 2 : 0;
  if (at >= n || !is_dependencies(keys[at])) return Table::Other;
  if (n == at + 1) return Table::Dependencies;
  if (n != at + 2) return Table::Other;
  *entry = keys[at + 1];
  return Table::Entry;
}

// One dependency as read: its key, its package, whether it is inherited, whether it was read.
struct Entry {
  StrRef key;
  StrRef package;
  bool workspace;
  bool uncertain;
};

// `key = "..."` / `key = true` in s from *k: the value's text (a string's contents) in *value.
bool read_value(StrRef s, std::size_t* k, StrRef* value) {
  skip_space(s, k);
  if (*k < s.size() && (s[*k] == '"' || s[*k] == '\'')) return read_key(s, k, value);
  const std::size_t from = *k;
  while (*k < s.size() && is_bare(s[*k])) ++*k;
  *value = s.substr(from, *k - from);
  return *k > from;
}

// The pairs of an inline table `{ a = "x", b = [..], c = true }`, whose `{` is at s[*k]; only
// `package` and `workspace` matter, the rest is skipped.
void read_inline(StrRef s, std::size_t k, Entry* e) {
  bool multiline = false;
  if (balance(s.substr(k), &multiline) != 0 || multiline) {
    e->uncertain = true;  // spread over lines: not a form taken here
    return;
  }
  ++k;
  for (;;) {
    StrRef key, value;
    skip_space(s, &k);
    if (k < s.size() && s[k] == '}') return;
    if (!read_key(s, &k, &key)) break;
    skip_space(s, &k);
    if (k >= s.size() || s[k] != '=') break;
    ++k;
    skip_space(s, &k);
    if (key == "package" || key == "workspace") {
      if (!read_value(s, &k, &value)) break;
      if (key == "package") e->package = value;
      if (key == "workspace") e->workspace = value == "true";
    } else {
      // Skip the value to the comma at this depth.
      int depth = 0;
      while (k < s.size() && !(depth == 0 && (s[k] == ',' || s[k] == '}'))) {
        if (s[k] == '"' || s[k] == '\'') {
          const char q = s[k++];
          while (k < s.size() && s[k] != q) k += (q == '"' && s[k] == '\\') ? 2 : 1;
        }
        if (k < s.size() && (s[k] == '[' || s[k] == '{')) ++depth;
        if (k < s.size() && (s[k] == ']' || s[k] == '}')) --depth;
        ++k;
      }
    }
    skip_space(s, &k);
    if (k < s.size() && s[k] == ',') {
      ++k;
      continue;
    }
    if (k < s.size() && s[k] == '}') return;
    break;
  }
  e->uncertain = true;
}

// Adds what entry `e` says to the answer so far.
void settle(const Entry& e, Found* found, StrRef* name) {
  if (*found == Found::Uncertain || e.key.size() == 0) return;
  if (e.uncertain) {
    *found = Found::Uncertain;
    return;
  }
  const bool ours = e.package.size() != 0 ? e.package == "cobaltfence" : e.key == "cobaltfence";
  // An inherited entry names its package in the workspace root.
  if (!ours && !(e.workspace && e.package.size() == 0)) return;
  const Found now = ours && !e.workspace ? Found::Name : Found::Workspace;
  if (*found != Found::None && !(*found == now && *name == e.key)) {
    *found = Found::Uncertain;
    return;
  }
  *found = now;
  *name = e.key;
}

// The file's text when it is a regular file of at most kMaxManifest bytes of UTF-8.
bool load(Ctx& cx, StrRef path, StrRef* text) {
  char* p = static_cast<char*>(arena_alloc(cx.arena, path.size() + 1));
  for (std::size_t k = 0; k < path.size(); ++k) p[k] = path[k];
  p[path.size()] = '\0';
  char* buf = static_cast<char*>(arena_alloc(cx.arena, kMaxManifest + 1));
  std::size_t n = 0;
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(p, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
  std::FILE* f = std::fopen(p, "rb");
  if (f == nullptr) return false;
  n = std::fread(buf, 1, kMaxManifest + 1, f);
  std::fclose(f);
#else
  const int fd = open(p, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  for (;;) {
    const ssize_t got = ::read(fd, buf + n, kMaxManifest + 1 - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
    if (n > kMaxManifest) break;
  }
  close(fd);
#endif
  if (n > kMaxManifest || !is_utf8(reinterpret_cast<const unsigned char*>(buf), n)) return false;
  *text = StrRef(buf, n);
  return true;
}

bool is_identifier(StrRef s) {
  if (s.size() == 0 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (!is_bare(s[k]) || s[k] == '-') return false;
  }
  return !(s == "_" || s == "crate" || s == "self" || s == "super" || s == "Self");
}

}  // namespace

Found from_manifest(Ctx& cx, StrRef toml, StrRef workspace_key, bool* is_root, StrRef* name) {
  (void)cx;
  const bool workspace = workspace_key.size() != 0;
  Found found = Found::None;
  Table table = Table::Other;
  Entry entry{};
  int depth = 0;
  bool multiline = false;
  *is_root = false;
  for (std::size_t at = 0; at <= toml.size();) {
    std::size_t end = toml.find('\n', at);
    if (end == StrRef::npos) end = toml.size();
    StrRef line = toml.substr(at, end - at);
    at = end + 1;
    std::size_t k = 0;
    skip_space(line, &k);
    line = line.substr(k);
    if (multiline) {
      // Inside a multi-line string, which ends at the first closing quotes.
      for (std::size_t j = 0; j + 3 <= line.size(); ++j) {
        if (line.substr(j, 3) == "\"\"\"" || line.substr(j, 3) == "'''") multiline = false;
      }
      continue;
    }
    if (line.size() == 0 || line[0] == '#') continue;
    if (depth == 0 && line[0] == '[') {
      if (table == Table::Entry) settle(entry, &found, name);
      entry = Entry{};
      table = header(line, workspace, &entry.key, is_root);
      if (table == Table::Entry && workspace && entry.key != workspace_key) table = Table::Other;
      continue;
    }
    const int before = depth;
    depth += balance(line, &multiline);
    if (before != 0 || table == Table::Other) continue;
    // `key = value` at the top of a table that matters.
    StrRef key;
    k = 0;
    if (!read_key(line, &k, &key)) {
      found = Found::Uncertain;
      continue;
    }
    skip_space(line, &k);
    if (k >= line.size() || line[k] != '=') {
      found = Found::Uncertain;  // a dotted key, or no value
      continue;
    }
    ++k;
    skip_space(line, &k);
    if (table == Table::Entry) {
      StrRef value;
      if ((key == "package" || key == "workspace") && !read_value(line, &k, &value)) {
        entry.uncertain = true;
      } else if (key == "package") {
        entry.package = value;
      } else if (key == "workspace") {
        entry.workspace = value == "true";
      }
      continue;
    }
    if (workspace && key != workspace_key) continue;
    Entry e{key, StrRef(), false, false};
    if (k < line.size() && line[k] == '{') {
      read_inline(line, k, &e);
    } else if (!(k < line.size() && (line[k] == '"' || line[k] == '\''))) {
      e.uncertain = true;
    }
    settle(e, &found, name);
  }
  if (table == Table::Entry) settle(entry, &found, name);
  if (multiline || depth != 0) found = Found::Uncertain;
  return found;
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
  if (!load(cx, cat(cx.arena, dir, "/Cargo.toml"), &text)) return false;
  bool root = false;
  StrRef name;
  Found found = from_manifest(cx, text, StrRef(), &root, &name);
  // An inherited entry: the nearest manifest at or above the crate's that has a [workspace].
  for (int up = 0; found == Found::Workspace && up < kMaxParents; ++up) {
    StrRef key = name;
    if (load(cx, cat(cx.arena, dir, "/Cargo.toml"), &text)) {
      found = from_manifest(cx, text, key, &root, &name);
      if (root) {
        if (found == Found::Name) name = key;
        break;
      }
      found = Found::Workspace;
      name = key;
    }
    std::size_t slash = dir.size();
    while (slash > 0 && dir[slash - 1] != '/' && dir[slash - 1] != '\\') --slash;
    if (slash <= 1) {
      found = Found::Uncertain;
      break;
    }
    dir = dir.substr(0, slash - 1);
  }
  if (found != Found::Name) return false;
  char* made = static_cast<char*>(arena_alloc(cx.arena, name.size()));
  for (std::size_t k = 0; k < name.size(); ++k) made[k] = name[k] == '-' ? '_' : name[k];
  *out = StrRef(made, name.size());
  return is_identifier(*out);
}

}  // namespace cobaltfence::crate_name
