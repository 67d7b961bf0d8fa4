// The crate's name for cobaltfence: manifests read as text, workspace roots, and `read` on real
// directories (a workspace above the crate, and every kind of path that is no manifest).
#include "macros/crate_name.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "lexer.hpp"
#include "macros/lib.hpp"
#include "support.hpp"
#include "text.hpp"

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

namespace cobaltfence {
namespace {

using crate_name::Answer;
using crate_name::Kind;

// An answer as one line: the name found, `none`, `uncertain`, or `inherits k1 k2` (with
// `beside NAME` where a name is found too).
std::string show(const Answer& a) {
  // Only Inherited leaves the switch; the other kinds return here, so the code below can take it
  // that `a.keys` holds a list.
  switch (a.kind) {
    case Kind::Found:
      return to_std(a.name);
    case Kind::None:
      return "none";
    case Kind::Uncertain:
      return "uncertain";
    case Kind::Inherited:
      break;
  }
  std::string keys = to_std(a.keys);
  // The key list opens and closes with a line feed and has one between keys, as in
  // "\ncf\nserde\n". A list of any other shape comes back as `bad list`, which matches no expected
  // answer, so a broken list fails its case instead of being tidied up.
  if (keys.size() < 2 || keys.front() != '\n' || keys.back() != '\n') return "bad list " + keys;
  for (char& c : keys) c = c == '\n' ? ' ' : c;
  // The first separator is kept as the blank after `inherits` and the last is cut off:
  // "\ncf\nserde\n" becomes "inherits cf serde". The list can be joined by a name, so both parts
  // of the answer are shown.
  return "inherits" + keys.substr(0, keys.size() - 1) +
         (a.name.empty() ? "" : " beside " + to_std(a.name));
}

// Reads the text without touching the file system and renders the answer at once, so a case
// compares one string, whatever the kind of the answer.
std::string manifest(const std::string& text) {
  return show(crate_name::from_manifest(testing::cx(), testing::keep(text)));
}

// `text` is a C string, so a case may hold bytes that are not UTF-8 but ends at the first NUL.
struct Case {
  const char* what;
  const char* text;
  const char* answer;
};

// Takes the length separately because the array decays to a pointer; callers pass std::size of the
// same array.
void check(const Case* cases, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // The trace adds the case's title and the whole manifest to a failure. As EXPECT_EQ does not
    // return, the cases after a failed one still run.
    SCOPED_TRACE(std::string(cases[k].what) + ":\n" + cases[k].text);
    EXPECT_EQ(manifest(cases[k].text), cases[k].answer);
  }
}

// The expected answer is the key under which the entry stands, not the value of `package`: that
// key is what the crate's code writes in paths. Without a `package`, the key itself must be
// `cobaltfence`. Dashes turn into underscores on the way, so `cobalt-fence-2` is answered as
// `cobalt_fence_2`.
TEST(CrateName, EntryForms) {
  const Case cases[] = {
      {"a version", "[dependencies]\ncobaltfence = \"0.1\"\n", "cobaltfence"},
      {"an inline table without package",
       "[dependencies]\ncobaltfence = { version = \"0.1\", features = [\"a\"] }", "cobaltfence"},
      {"renamed inline", "[dependencies]\ncf = { package = \"cobaltfence\", version = \"0.1\" }\n",
       "cf"},
      {"an empty inline table", "[dependencies]\ncobaltfence = {}\n", "cobaltfence"},
      {"renamed by dotted keys",
       "[dependencies]\ncf.version = \"0.1\"\ncf.package = \"cobaltfence\"", "cf"},
      {"dotted keys with blanks", "[dependencies]\ncf . package\t= 'cobaltfence'", "cf"},
      {"a table of its own", "[dependencies.cf]\nversion = \"0.1\"\npackage = \"cobaltfence\"\n",
       "cf"},
      {"a table of its own, not renamed", "[dependencies.cobaltfence]\nversion = \"0.1\"\n",
       "cobaltfence"},
      {"dotted from the root", "dependencies.cf = { package = \"cobaltfence\" }\n", "cf"},
      {"dotted from the root, the field too", "dependencies.cf.package = \"cobaltfence\"", "cf"},
      {"the header's parts quoted and spaced",
       "[ \"dependencies\" . 'cf' ]\n\"package\" = \"cobaltfence\"", "cf"},
      {"a quoted key", "[dependencies]\n\"cobaltfence\" = \"0.1\"", "cobaltfence"},
      {"literal strings", "[dependencies]\n'cf' = { 'package' = 'cobaltfence' }", "cf"},
      {"braces over lines, a comma at the end",
       "[dependencies]\ncf = {\n  package = \"cobaltfence\", # renamed\n  version = \"0.1\",\n}\n",
       "cf"},
      {"dashes become underscores",
       "[dependencies]\ncobalt-fence-2 = { package = \"cobaltfence\" }", "cobalt_fence_2"},
      {"line ends CR LF", "[dependencies]\r\ncf = { package = \"cobaltfence\" }\r\n", "cf"},
      {"a byte order mark", "\xEF\xBB\xBF[dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"a bare value, then the line end",
       "[dependencies]\ncf = {package=\"cobaltfence\",optional=true}", "cf"},
  };
  check(cases, std::size(cases));
}

// Normal, dev and build tables count alike, both at the top and below a `target`. The same key in
// two tables is one name and no conflict. A `cobaltfence` key in `features`, `patch` or the
// workspace's metadata is no dependency of the crate and must not be taken for one.
TEST(CrateName, EveryDependencyTable) {
  const Case cases[] = {
      {"dev", "[dev-dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"dev with _", "[dev_dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"build", "[build-dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"build with _", "[build_dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"target", "[target.'cfg(unix)'.dependencies]\ncf = { package = \"cobaltfence\" }", "cf"},
      {"target, dev", "[target.\"cfg(windows)\".dev-dependencies]\ncobaltfence = \"0.1\"",
       "cobaltfence"},
      {"target, a table of its own",
       "[target.'cfg(target_os = \"linux\")'.dependencies.cf]\npackage = \"cobaltfence\"", "cf"},
      {"target, dotted",
       "[target.x86_64-pc-windows-msvc]\ndependencies.cf.package = \"cobaltfence\"", "cf"},
      {"the same key in two tables",
       "[dependencies]\ncf = { package = \"cobaltfence\" }\n[dev-dependencies]\n"
       "cf = { package = \"cobaltfence\", features = [\"t\"] }",
       "cf"},
      {"not a dependency table",
       "[package]\nname = \"cobaltfence\"\n[features]\ncobaltfence = []\n[patch.crates-io]\n"
       "cobaltfence = { path = \"x\" }\n[workspace.metadata]\ncobaltfence = \"0.1\"",
       "none"},
      {"no entry", "[package]\nname = \"user\"\n[dependencies]\nserde = \"1\"", "none"},
      {"empty", "", "none"},
      {"only comments and blanks", "# [dependencies]\n\n  \t# cobaltfence = \"0.1\"\n", "none"},
  };
  check(cases, std::size(cases));
}

// Most of these manifests hold text that looks like a header or an entry but lies in a comment,
// string or array, so a plain search for `[dependencies]` would be misled. The closing quotes need
// care: up to two quotes may stand directly before the closing three, so `"""x"""""` is a complete
// string with the content `x""`, and `""""""` is an empty one.
TEST(CrateName, SkipsWhatDoesNotMatter) {
  const Case cases[] = {
      {"comments",
       "[dependencies] # the crate's\n# cobaltfence = \"0.1\"\ncf = { package = \"cobaltfence\" } "
       "# renamed",
       "cf"},
      {"a multi-line string holding a table",
       "[package]\ndescription = \"\"\"\n[dependencies]\ncobaltfence = \"0.1\"\n\"\"\"\n", "none"},
      {"a multi-line literal holding a table",
       "[package]\ndescription = '''\n[dependencies]\ncobaltfence = \"0.1\"\n'''\n", "none"},
      {"escaped quotes in a string",
       "[package]\ndescription = \"a \\\" [dependencies]\\ncobaltfence = \\\"0.1\\\"\"", "none"},
      {"quotes at a multi-line string's end",
       "[package]\na = \"\"\"x\"\"\"\"\"\nb = '''''y'''''\nc = \"\"\"\"\"\"\n[dependencies]\n"
       "cf = { package = \"cobaltfence\" }",
       "cf"},
      {"an escaped quote before the end",
       "[package]\na = \"\"\"x\\\"\"\"\"\n[dependencies]\ncf = { package = \"cobaltfence\" }",
       "cf"},
      {"an array over lines",
       "[package]\nkeywords = [\n  \"]\", # ]\n  '[dependencies]',\n  \"#\",\n]\n[dependencies]\n"
       "cf = { package = \"cobaltfence\" }",
       "cf"},
      {"inline tables inside one another",
       "[package.metadata]\nx = { a = { b = [1, { c = \"}\" }] }, d = '{' }\n[dependencies]\n"
       "cf = { package = \"cobaltfence\" }",
       "cf"},
      {"an entry's own nested values",
       "[dependencies]\ncf = { package = \"cobaltfence\", features = [\"a\", \"b\"], x = { y = 1 } "
       "}",
       "cf"},
      {"numbers, booleans and dates",
       "[package.metadata]\na = -1.5e+3\nb = true\nc = 1979-05-27T07:32:00Z\nd = 0x1F\ne = inf\n"
       "[dependencies]\ncf = { package = \"cobaltfence\" }",
       "cf"},
      {"arrays of other tables",
       "[[bin]]\nname = \"a\"\n[[bin]]\nname = \"b\"\n[dependencies]\ncf = { package = "
       "\"cobaltfence\" }",
       "cf"},
      {"a workspace with its own entries",
       "[workspace]\nmembers = [\"a\"]\n[workspace.dependencies]\nserde = \"1\"\n[dependencies]\n"
       "cf = { package = \"cobaltfence\" }",
       "cf"},
  };
  check(cases, std::size(cases));
}

// `none` and `uncertain` are different results: the first says that no entry is ours, the second
// that the text does not settle it. An explicit `package` outranks the key, so `cobaltfence = {
// package = "other" }` is `none`. Several uncertain cases are valid TOML, such as escapes in keys
// or a dependency table written inline; they are given up on, not guessed at. A flaw anywhere
// counts, even a byte that is not UTF-8 within a comment.
TEST(CrateName, NotOursOrNotCertain) {
  const Case cases[] = {
      {"another package under our key", "[dependencies]\ncobaltfence = { package = \"other\" }",
       "none"},
      {"another package under our key, in a table of its own",
       "[dependencies.cobaltfence]\nversion = \"1\"\npackage = \"other\"", "none"},
      {"ours under a key and another package elsewhere under it",
       "[dependencies]\ncobaltfence = \"0.1\"\n[dev-dependencies]\ncobaltfence = { package = \"x\" "
       "}",
       "none"},
      {"two names",
       "[dependencies]\ncf = { package = \"cobaltfence\" }\n[dev-dependencies]\n"
       "cobaltfence = \"0.1\"",
       "uncertain"},
      {"two renamed keys",
       "[dependencies]\na = { package = \"cobaltfence\" }\n"
       "[build-dependencies]\nb = { package = \"cobaltfence\" }",
       "uncertain"},
      {"a key naming two packages",
       "[dependencies]\ncf = { package = \"cobaltfence\" }\n[dev-dependencies]\n"
       "cf = { package = \"other\" }",
       "uncertain"},
      {"a package repeated", "[dependencies]\ncf.package = \"other\"\ncf.package = \"cobaltfence\"",
       "uncertain"},
      {"an escape in a key", "[dependencies]\n\"cobalt\\u0066ence\" = \"0.1\"", "uncertain"},
      {"an escape in package", "[dependencies]\ncf = { package = \"cobalt\\u0066ence\" }",
       "uncertain"},
      {"a multi-line package", "[dependencies]\ncf = { package = \"\"\"\ncobaltfence\"\"\" }",
       "uncertain"},
      {"package not a string", "[dependencies]\ncf = { package = [\"cobaltfence\"] }", "uncertain"},
      {"a table as the package", "[dependencies.cf.package]\nx = 1", "uncertain"},
      {"an entry that is a number", "[dependencies]\ncobaltfence = 1", "uncertain"},
      {"the table as an inline table", "dependencies = { cf = { package = \"cobaltfence\" } }",
       "uncertain"},
      {"a target's tables as an inline table",
       "[target.'cfg(unix)']\ndependencies = { cf = { package = \"cobaltfence\" } }", "uncertain"},
      {"an array of dependency tables", "[[dependencies]]\ncf = \"1\"", "uncertain"},
      {"an array of entries", "[[dependencies.cf]]\npackage = \"cobaltfence\"", "uncertain"},
      {"a date and a time apart", "[package.metadata]\nat = 1979-05-27 07:32:00\n", "uncertain"},
      {"not UTF-8", "[package]\n# caf\xE9\n[dependencies]\ncf = { package = \"cobaltfence\" }",
       "uncertain"},
      {"a string without its end", "[package]\nname = \"x\n[dependencies]\ncobaltfence = \"0.1\"",
       "uncertain"},
      {"a multi-line string without its end", "a = '''\n[dependencies]\ncobaltfence = \"0.1\"",
       "uncertain"},
      {"an array without its end", "a = [1, 2\n[dependencies]\ncobaltfence = \"0.1\"\n",
       "uncertain"},
      {"braces without their end", "[dependencies]\ncf = { package = \"cobaltfence\"\n",
       "uncertain"},
      {"six quotes closing", "a = \"\"\"x\"\"\"\"\"\"\n", "uncertain"},
      {"no value", "[dependencies]\ncobaltfence =\n", "uncertain"},
      {"text after the value", "[dependencies]\ncobaltfence = \"0.1\" x", "uncertain"},
      {"a header left open", "[dependencies\ncobaltfence = \"0.1\"", "uncertain"},
      {"an empty header", "[]\n", "uncertain"},
      {"a key that is no key", "[dependencies]\n= \"0.1\"", "uncertain"},
      {"a comma between entries", "[dependencies]\ncf = { package = \"cobaltfence\" }, x = 1",
       "uncertain"},
      {"two commas", "[dependencies]\ncf = { package = \"cobaltfence\",, version = \"1\" }",
       "uncertain"},
  };
  check(cases, std::size(cases));
}

// The name ends up in paths in Rust code, so a key that cannot be written there gives no answer,
// although the entry is clearly ours. The whole word is compared with the keywords: `type` is
// refused while `types` passes. A lone dash would turn into `_`, which is no identifier either.
TEST(CrateName, TheNameMustBeAnIdentifier) {
  const Case cases[] = {
      {"a space", "[dependencies]\n\"c f\" = { package = \"cobaltfence\" }", "uncertain"},
      {"a digit first", "[dependencies]\n1cf = { package = \"cobaltfence\" }", "uncertain"},
      {"a keyword", "[dependencies]\ntype = { package = \"cobaltfence\" }", "uncertain"},
      {"a keyword of a later edition", "[dependencies]\nasync = { package = \"cobaltfence\" }",
       "uncertain"},
      {"an underscore alone", "[dependencies]\n_ = { package = \"cobaltfence\" }", "uncertain"},
      {"a dash alone", "[dependencies]\n- = { package = \"cobaltfence\" }", "uncertain"},
      {"not ASCII", "[dependencies]\n\"caf\xC3\xA9\" = { package = \"cobaltfence\" }", "uncertain"},
      {"empty", "[dependencies]\n\"\" = { package = \"cobaltfence\" }", "uncertain"},
      {"a word a keyword begins with", "[dependencies]\ntypes = { package = \"cobaltfence\" }",
       "types"},
      {"underscores", "[dependencies]\n_cf_ = { package = \"cobaltfence\" }", "_cf_"},
  };
  check(cases, std::size(cases));
}

// With `workspace = true` the package stands in the workspace's manifest, so the crate's own text
// can only list the keys to look up there. Keys keep the order of the text and are repeated if two
// tables inherit them, hence `cf cf`. Even a key called `cobaltfence` is only listed, as the
// workspace may give it another package. A `package.workspace` path matters only if something is
// inherited.
TEST(CrateName, InheritedEntries) {
  const Case cases[] = {
      {"inline", "[dependencies]\ncf = { workspace = true }", "inherits cf"},
      {"dotted", "[dependencies]\ncf.workspace = true\nserde.workspace = true",
       "inherits cf serde"},
      {"a table of its own", "[dependencies.cf]\nworkspace = true\nfeatures = [\"a\"]",
       "inherits cf"},
      {"beside a name found", "[dependencies]\nserde = { workspace = true }\ncobaltfence = \"0.1\"",
       "inherits serde beside cobaltfence"},
      {"in two tables",
       "[dependencies]\ncf.workspace = true\n[dev-dependencies]\n"
       "cf = { workspace = true, features = [\"t\"] }",
       "inherits cf cf"},
      {"our key, inherited: the workspace says", "[dependencies]\ncobaltfence.workspace = true",
       "inherits cobaltfence"},
      {"false", "[dependencies]\ncf = { workspace = false }", "uncertain"},
      {"not a boolean", "[dependencies]\ncf = { workspace = \"true\" }", "uncertain"},
      {"with a package", "[dependencies]\ncf = { workspace = true, package = \"cobaltfence\" }",
       "uncertain"},
      {"inherited in one table, renamed in another",
       "[dependencies]\ncf.workspace = true\n[dev-dependencies]\ncf = { package = \"cobaltfence\" "
       "}",
       "uncertain"},
      {"the crate names its workspace",
       "[package]\nworkspace = \"../root\"\n[dependencies]\ncf.workspace = true", "uncertain"},
      {"the crate names its workspace, nothing inherited",
       "[package]\nworkspace = \"../root\"\n[dependencies]\ncf = { package = \"cobaltfence\" }",
       "cf"},
  };
  check(cases, std::size(cases));
}

// Large manifests are read in one pass, with nothing nested on the stack; the keys the crate
// lists are bounded.
TEST(CrateName, LargeAndDeepInput) {
  // Starts with a line feed so that it can follow any value directly: the value's line ends before
  // the header.
  const std::string renamed = "\n[dependencies]\ncf = { package = \"cobaltfence\" }\n";
  const std::string deep(100000, '[');
  // One stack frame for each of the 100000 brackets could exhaust the stack. Here the brackets
  // balance, so the entry behind them must still be found.
  EXPECT_EQ(manifest("a = " + deep + std::string(100000, ']') + renamed), "cf");
  // Nothing closes these brackets, so the header that follows lies inside the open value and must
  // not count as a table.
  EXPECT_EQ(manifest("a = { b = " + deep + renamed), "uncertain");
  const std::string key(1000, 'k');
  EXPECT_EQ(manifest("[dependencies]\n" + key + " = { package = \"cobaltfence\" }"), key);
  // A key of 1000 bytes is returned whole, while one of 300000 bytes gives no name, though its
  // letters would form a valid identifier.
  EXPECT_EQ(
      manifest("[dependencies]\n" + std::string(300000, 'k') + " = { package = \"cobaltfence\" }"),
      "uncertain");
  std::string many = "[dependencies]\n";
  std::string keys = "inherits";
  // Inherited keys `dep0` to `dep299` must all come back, in the order written; the expected
  // string grows alongside the manifest.
  for (int k = 0; k < 300; ++k) {
    many += "dep" + std::to_string(k) + ".workspace = true\n";
    keys += " dep" + std::to_string(k);
  }
  EXPECT_EQ(manifest(many), keys);
  // Adds 800 more distinct keys to the 300, 1100 in all. The list is then given up as a whole and
  // not cut short, since a dropped key might be the one that names cobaltfence.
  for (int k = 300; k < 1100; ++k) many += "d" + std::to_string(k) + ".workspace = true\n";
  EXPECT_EQ(manifest(many), "uncertain");
  // Keys that inherit and keys that name other packages, each looked for among the others, past
  // what the lists hold.
  std::string mixed = "[dependencies]\n";
  // Each round adds two new keys, so no lookup among the earlier ones finds a match. The loop
  // stops once the text has reached kMaxBytes, which it passes by less than one pair of lines.
  for (int k = 0; mixed.size() < crate_name::kMaxBytes; ++k) {
    mixed +=
        "a" + std::to_string(k) + ".workspace = true\nb" + std::to_string(k) + ".package = \"x\"\n";
  }
  EXPECT_EQ(manifest(mixed), "uncertain");
}

// A workspace root's text and the crate's answer that inherits `cf` and `serde`.
std::string root(const std::string& text, const std::string& member =
                                              "[dependencies]\ncf.workspace = true\n"
                                              "serde = { workspace = true }") {
  // Follows the order the two functions need: the crate's manifest is read first, and its answer,
  // with the inherited keys and any direct name, goes into the reading of the root. The default
  // member inherits two keys, so a case can make either or both of them ours.
  const Answer a = crate_name::from_manifest(testing::cx(), testing::keep(member));
  return show(crate_name::from_workspace(testing::cx(), testing::keep(text), a));
}

// The crate's own key stays the name; the workspace only tells which package is behind it. Only
// keys that the crate inherits are considered, so `x = { package = "cobaltfence" }` in the
// workspace is of no use to a crate without `x`. `none` means that a workspace was found and
// settles the matter, whereas an unchanged `inherits cf serde` means that this manifest is no
// workspace and a root may still lie further up.
TEST(CrateName, WorkspaceRoots) {
  struct RootCase {
    const char* what;
    const char* text;
    const char* answer;
  };
  const RootCase cases[] = {
      {"renamed",
       "[workspace]\n[workspace.dependencies]\ncf = { package = \"cobaltfence\" }\n"
       "serde = \"1\"",
       "cf"},
      {"a table of its own", "[workspace.dependencies.cf]\npackage = \"cobaltfence\"", "cf"},
      {"dotted", "[workspace]\ndependencies.cf.package = \"cobaltfence\"", "cf"},
      {"another package", "[workspace.dependencies]\ncf = { package = \"other\" }", "none"},
      {"not there", "[workspace]\nmembers = [\"a\"]", "none"},
      {"ours under a key the crate does not inherit",
       "[workspace.dependencies]\nx = { package = \"cobaltfence\" }\ncobaltfence = \"0.1\"",
       "none"},
      {"the root's own entries do not count",
       "[workspace]\n[dependencies]\ncf = { package = \"cobaltfence\" }", "none"},
      {"no workspace: the crate's answer as it was",
       "[package]\nname = \"x\"\n[dependencies]\ncf = { package = \"cobaltfence\" }",
       "inherits cf serde"},
      {"two inherited keys ours",
       "[workspace.dependencies]\ncf = { package = \"cobaltfence\" }\n"
       "serde = { package = \"cobaltfence\" }",
       "uncertain"},
      {"not certain", "[workspace.dependencies]\ncf = { package = \"cobalt\\u0066ence\" }",
       "uncertain"},
  };
  // These cases have a loop of their own because `check` would read the text as a crate's manifest
  // and not as a workspace root's.
  for (const RootCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ":\n" + c.text);
    EXPECT_EQ(root(c.text), c.answer);
  }
  // The key itself, where the workspace gives no package.
  EXPECT_EQ(root("[workspace.dependencies]\ncobaltfence = \"0.1\"",
                 "[dependencies]\ncobaltfence.workspace = true"),
            "cobaltfence");
  // The package given by the workspace outranks the key here too, so inheriting `cobaltfence` is
  // not enough.
  EXPECT_EQ(root("[workspace.dependencies]\ncobaltfence = { package = \"x\" }",
                 "[dependencies]\ncobaltfence.workspace = true"),
            "none");
  // A name the crate gives directly agrees with the workspace's, or is not certain.
  EXPECT_EQ(root("[workspace.dependencies]\ncf = { package = \"cobaltfence\" }",
                 "[dependencies]\ncf = { workspace = true }\n[dev-dependencies]\n"
                 "cf2 = { package = \"cobaltfence\" }"),
            "uncertain");
  // The workspace shows `serde` to be another package, so the name the crate gives directly is the
  // only one left and stands.
  EXPECT_EQ(root("[workspace.dependencies]\nserde = \"1\"",
                 "[dependencies]\nserde.workspace = true\ncf = { package = \"cobaltfence\" }"),
            "cf");
}

// `read` in a directory tree of its own, with CARGO_PKG_NAME and CARGO_MANIFEST_DIR set for each
// test and restored after it.
class CrateNameRead : public ::testing::Test {
 protected:
  // Saves both variables before changing either, as TearDown restores them from these copies.
  void SetUp() override {
    save("CARGO_PKG_NAME", &package_);
    save("CARGO_MANIFEST_DIR", &dir_);
    // Any name but `cobaltfence` will do: under that one, `read` answers without looking at a
    // manifest, and the tests of directories would test nothing.
    testing::set_env("CARGO_PKG_NAME", "user-crate");
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // An empty `root_` means that no directory has been made yet. The clock only gives a starting
    // number; what makes the directory this test's own is that create_directory returns false for
    // one that exists, upon which the next number is tried. Other failures throw, so the loop does
    // not spin on them.
    for (int k = 0; root_.empty(); ++k) {
      const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("cobaltfence-crate-name-" + std::to_string(now + k));
      if (std::filesystem::create_directory(p)) root_ = p;
    }
  }
  void TearDown() override {
    restore("CARGO_PKG_NAME", package_);
    restore("CARGO_MANIFEST_DIR", dir_);
    std::error_code ignored;
    // Uses the overload with an error code so that a failed cleanup does not throw out of
    // TearDown. remove_all deletes symlinks themselves and does not follow them, so targets such
    // as /dev/zero stay untouched.
    std::filesystem::remove_all(root_, ignored);
  }

  // Writes `text` to `dir`/Cargo.toml below the tree's root, making the directories.
  std::filesystem::path write(const std::string& dir, const std::string& text) {
    // `dir` must be relative: joining an absolute path would replace `root_` and write outside the
    // tree.
    const std::filesystem::path d = root_ / dir;
    std::filesystem::create_directories(d);
    // Binary mode keeps CR LF and the byte count as given, on which the test of the bound relies.
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller reads it.
    std::ofstream(d / "Cargo.toml", std::ios::binary) << text;
    return d;
  }
  // `read` with CARGO_MANIFEST_DIR set to `dir`: the name, or `-` where there is none.
  std::string read_in(const std::filesystem::path& dir) {
    // The variable stays set after the call, until another test step changes it or TearDown
    // restores it.
    testing::set_env("CARGO_MANIFEST_DIR", dir.string().c_str());
    return read_now();
  }
  std::string read_now() {
    StrRef name;
    // A manifest without an entry, an uncertain one and one that cannot be read all show as `-`. A
    // test that expects `-` therefore does not tell which of them occurred; the tests of the text
    // alone do.
    return crate_name::read(testing::cx(), &name) ? to_std(name) : "-";
  }

  // Empty until SetUp has made the directory; the paths used by the tests lie below it.
  std::filesystem::path root_;

 private:
  static void save(const char* name, std::optional<std::string>* out) {
    // Copies the value, since the pointer from getenv may no longer hold once the variable is
    // changed. An unset variable leaves the optional empty, which keeps it apart from one set to
    // an empty string.
    if (const char* v = std::getenv(name)) *out = v;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      testing::set_env(name, value->c_str());
    } else {
      // A variable that was not set before the test is removed again; setting it to an empty
      // string would leave a trace for later tests.
      testing::unset_env(name);
    }
  }
  std::optional<std::string> package_;
  std::optional<std::string> dir_;
};

// The shortest manifest that gives `cf`, for tests concerned with where the manifest lies and not
// with what it says.
constexpr const char* kRenamed = "[dependencies]\ncf = { package = \"cobaltfence\" }\n";

TEST_F(CrateNameRead, TheCratesManifest) {
  EXPECT_EQ(read_in(write("crate", kRenamed)), "cf");
  EXPECT_EQ(read_in(write("plain", "[dependencies]\ncobaltfence = \"0.1\"")), "cobaltfence");
  // `none` for the text becomes no name at all, just as the uncertain manifest with two names does
  // below.
  EXPECT_EQ(read_in(write("none", "[dependencies]\nserde = \"1\"")), "-");
  EXPECT_EQ(read_in(write("two",
                          "[dependencies]\ncf = { package = \"cobaltfence\" }\n"
                          "[dev-dependencies]\ncobaltfence = \"0.1\"")),
            "-");
  // A separator at the directory's end changes nothing.
  EXPECT_EQ(read_in((root_ / "crate").string() + "/"), "cf");
}

TEST_F(CrateNameRead, CobaltfenceItselfNeedsNoManifest) {
  testing::set_env("CARGO_PKG_NAME", "cobaltfence");
  // This directory is never created, and the variable is removed further down, so the answer can
  // come only from CARGO_PKG_NAME.
  testing::set_env("CARGO_MANIFEST_DIR", (root_ / "nowhere").string().c_str());
  EXPECT_EQ(read_now(), "cobaltfence");
  testing::unset_env("CARGO_MANIFEST_DIR");
  EXPECT_EQ(read_now(), "cobaltfence");
}

TEST_F(CrateNameRead, NoDirectory) {
  testing::unset_env("CARGO_MANIFEST_DIR");
  EXPECT_EQ(read_now(), "-");
#ifndef _WIN32  // where an empty value removes the variable
  // An empty value has to give the same result as an unset variable, not a path relative to some
  // other directory.
  testing::set_env("CARGO_MANIFEST_DIR", "");
  EXPECT_EQ(read_now(), "-");
#endif
}

TEST_F(CrateNameRead, TheWorkspaceAbove) {
  write("ws",
        "[workspace]\nmembers = [\"crates/*\"]\n[workspace.dependencies]\n"
        "cf = { package = \"cobaltfence\", version = \"0.1\" }\nserde = \"1\"\n");
  // `crates` has no manifest, `crates/group` one that is no workspace: both are passed over.
  write("ws/crates/group", "[package]\nname = \"group\"\n");
  // From here the way up leads over `group` and `crates` to `ws`. The workspace renames nothing
  // for `serde`, so of the two inherited keys only `cf` is ours.
  const auto crate = write("ws/crates/group/a",
                           "[package]\nname = \"a\"\n[dependencies]\n"
                           "cf.workspace = true\nserde.workspace = true\n");
  EXPECT_EQ(read_in(crate), "cf");
  // The crate's own manifest is the root.
  EXPECT_EQ(read_in(write("solo",
                          "[workspace]\n[workspace.dependencies]\n"
                          "cf = { package = \"cobaltfence\" }\n[dependencies]\n"
                          "cf = { workspace = true }\n")),
            "cf");
  // A nearer root decides, even where it does not name cobaltfence.
  write("ws/crates/inner", "[workspace]\n[workspace.dependencies]\ncf = { package = \"other\" }\n");
  // Passing over `inner` would reach `ws`, where `cf` is cobaltfence, and give `cf`. The `-` shows
  // that the search ends at the first workspace.
  EXPECT_EQ(read_in(write("ws/crates/inner/b", "[dependencies]\ncf.workspace = true\n")), "-");
}

TEST_F(CrateNameRead, AWorkspaceThatCannotBeRead) {
  const std::string member = "[dependencies]\ncf.workspace = true\n";
  // No workspace above at all.
  EXPECT_EQ(read_in(write("alone", member)), "-");
  // A directory named Cargo.toml where the root would be, or on the way to it.
  std::filesystem::create_directories(root_ / "dir" / "Cargo.toml");
  EXPECT_EQ(read_in(write("dir/a", member)), "-");
  write("ws", "[workspace.dependencies]\ncf = { package = \"cobaltfence\" }\n");
  // Shows that this workspace does give the name, so that the `-` below can be put down to the
  // directory added in between.
  EXPECT_EQ(read_in(write("ws/a", member)), "cf");
  std::filesystem::create_directories(root_ / "ws" / "mid" / "Cargo.toml");
  // A Cargo.toml that exists but cannot be read ends the search, unlike an absent one, which is
  // passed over. Going on to `ws` could give the wrong name if the unreadable manifest were the
  // real root.
  EXPECT_EQ(read_in(write("ws/mid/a", member)), "-");
  // A root that is not certain, and one that is empty.
  write("escaped", "[workspace.dependencies]\n\"c\\u0066\" = { package = \"cobaltfence\" }\n");
  // The escaped key spells `cf`, the very key inherited, but escapes are not resolved, so the root
  // is uncertain and gives no name.
  EXPECT_EQ(read_in(write("escaped/a", member)), "-");
  write("empty", "");
  EXPECT_EQ(read_in(write("empty/a", member)), "-");
}

TEST_F(CrateNameRead, ManifestsThatAreNoRegularFile) {
  // Three different failures in turn: the directory does not exist, it exists without a
  // Cargo.toml, and its Cargo.toml is itself a directory.
  EXPECT_EQ(read_in(root_ / "missing"), "-");
  std::filesystem::create_directories(root_ / "missing");
  EXPECT_EQ(read_in(root_ / "missing"), "-");
  std::filesystem::create_directories(root_ / "dir" / "Cargo.toml");
  EXPECT_EQ(read_in(root_ / "dir"), "-");
  EXPECT_EQ(read_in(write("empty", "")), "-");
#ifndef _WIN32
  // A named pipe without a writer: opened without blocking, and not read.
  std::filesystem::create_directories(root_ / "fifo");
  // Asserted, because without the pipe the `-` would come from an absent file and show nothing. A
  // blocking open would wait for a writer and hang the test.
  ASSERT_EQ(mkfifo((root_ / "fifo" / "Cargo.toml").c_str(), 0600), 0);
  EXPECT_EQ(read_in(root_ / "fifo"), "-");
  // A device.
  std::filesystem::create_directories(root_ / "device");
  // Reading /dev/zero never reaches an end. As it is reached through a link, the kind of file has
  // to be judged by the link's target.
  std::filesystem::create_symlink("/dev/zero", root_ / "device" / "Cargo.toml");
  EXPECT_EQ(read_in(root_ / "device"), "-");
  // A dangling symlink, and one to a manifest.
  std::filesystem::create_directories(root_ / "dangling");
  std::filesystem::create_symlink(root_ / "nothing", root_ / "dangling" / "Cargo.toml");
  EXPECT_EQ(read_in(root_ / "dangling"), "-");
  write("target", kRenamed);
  std::filesystem::create_directories(root_ / "link");
  std::filesystem::create_symlink(root_ / "target" / "Cargo.toml", root_ / "link" / "Cargo.toml");
  // Links as such are not refused: one that leads to a regular file is followed and read.
  EXPECT_EQ(read_in(root_ / "link"), "cf");
#endif
}

TEST_F(CrateNameRead, TheBound) {
  // A manifest of exactly the bound is read; one byte more, and it is not.
  std::string text = kRenamed;
  // Opens a comment, so the filler up to the bound is legal text and the entry above it still
  // counts.
  text += "#";
  // One byte short of the bound, to leave room for the line feed that ends the comment.
  text.resize(crate_name::kMaxBytes - 1, 'x');
  text += "\n";
  ASSERT_EQ(text.size(), crate_name::kMaxBytes);
  EXPECT_EQ(read_in(write("bound", text)), "cf");
  // Put before the final line feed, so the text remains a valid manifest and only its size, now
  // kMaxBytes + 1, can cause the refusal.
  text.insert(text.size() - 1, "x");
  EXPECT_EQ(read_in(write("over", text)), "-");
  // Ten times the bound.
  text.resize(10 * crate_name::kMaxBytes, '\n');
  EXPECT_EQ(read_in(write("large", text)), "-");
}

// nested takes gates written under the crate's name for cobaltfence as its own, and leaves
// other paths and single names for the compiler.
TEST_F(CrateNameRead, NestedTakesGatesUnderTheCratesName) {
  // Must come before the expansion, which finds the crate's name through this variable.
  testing::set_env("CARGO_MANIFEST_DIR", write("nested", kRenamed).string().c_str());
  testing::Call in = testing::call(
      "",
      "struct S { #[cf::since(1.80)] a: u8, #[::cf::before(1.80)] b: u8, #[other::since(1.80)] "
      "c: u8, #[since(1.80)] d: u8 }");
  // `since(1.80)` holds, so `a` gets the lint attribute. `before(1.80)` does not, so `b` gets
  // `cfg(any())`, which is false when empty and makes the compiler drop the field. The leading
  // `::` makes no difference. The gates of `c` and `d` are left as they were, since neither path
  // starts with `cf`.
  EXPECT_EQ(testing::print(expand_macro(testing::cx(), Macro::Nested, in.args, in.item)),
            "struct S {# [allow (clippy :: incompatible_msrv)] a : u8 , # [cfg (any ())] b : u8 , "
            "# [other :: since (1.80)] c : u8 , # [since (1.80)] d : u8}");
}

}  // namespace
}  // namespace cobaltfence
