// Tests of reading the crate's name for cobaltfence from its manifest: a table of manifests, then
// the environment and the file system.
#include "macros/crate_name.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "lexer.hpp"
#include "macros/lib.hpp"
#include "support.hpp"

namespace cobaltfence {
namespace {

using crate_name::Found;
using testing::cx;

struct ManifestCase {
  const char* toml;
  Found found;
  const char* name;
};

TEST(CrateName, ReadsTheDependencyTables) {
  const ManifestCase cases[] = {
      {"[dependencies]\ncobaltfence = \"0.1\"\n", Found::Name, "cobaltfence"},
      {"[dependencies]\ncf = { package = \"cobaltfence\", version = \"0.1\" }\n", Found::Name,
       "cf"},
      {"[dev-dependencies]\nmy-cf = { version = \"0.1\", package = 'cobaltfence' } # c\n",
       Found::Name, "my-cf"},
      {"[build-dependencies.cf]\nversion = \"0.1\"\npackage = \"cobaltfence\"\n", Found::Name,
       "cf"},
      {"[target.'cfg(unix)'.dependencies]\ncf = { package = \"cobaltfence\" }\n", Found::Name,
       "cf"},
      {"[target.\"x86_64-unknown-linux-gnu\".dependencies.cf]\npackage = \"cobaltfence\"\n",
       Found::Name, "cf"},
      {"[dependencies]\n\"cobaltfence\" = { version = \"0.1\", features = [\"a\", \"b\"] }\n",
       Found::Name, "cobaltfence"},
      // Other tables, comments and strings that hold a header are skipped.
      {"[package]\nname = \"x\"\ndescription = \"\"\"\n[dependencies]\ncf = \"1\"\n\"\"\"\n"
       "keywords = [\n  \"[dependencies]\",\n]\n# [dependencies]\n[dependencies]\n"
       "cobaltfence = \"0.1\"\n",
       Found::Name, "cobaltfence"},
      {"[dependencies]\nserde = \"1\"\ncobaltfence = { path = \"../cf\" }\n[features]\n"
       "cobaltfence = []\n",
       Found::Name, "cobaltfence"},
      // The same name twice is one answer; two names, none, or forms not taken: no answer.
      {"[dependencies]\ncf = { package = \"cobaltfence\" }\n[dev-dependencies]\n"
       "cf = { package = \"cobaltfence\" }\n",
       Found::Name, "cf"},
      {"[dependencies]\ncf = { package = \"cobaltfence\" }\n[dev-dependencies]\n"
       "cobaltfence = \"0.1\"\n",
       Found::Uncertain, nullptr},
      {"[dependencies]\nserde = \"1\"\n", Found::None, nullptr},
      {"", Found::None, nullptr},
      {"[dependencies]\ncobaltfence = { package = \"other\" }\n", Found::None, nullptr},
      {"[dependencies]\ncf.package = \"cobaltfence\"\n", Found::Uncertain, nullptr},
      {"[dependencies]\ncf = { package = \"cobaltfence\",\n  version = \"0.1\" }\n",
       Found::Uncertain, nullptr},
      {"[dependencies]\ncf = { package = \"cobal\\u0074fence\" }\n", Found::Uncertain, nullptr},
      // Inherited from the workspace root.
      {"[dependencies]\ncf = { workspace = true }\n", Found::Workspace, "cf"},
      {"[dependencies.cf]\nworkspace = true\n", Found::Workspace, "cf"},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.toml);
    bool root = false;
    StrRef name;
    const Found found = crate_name::from_manifest(cx(), c.toml, StrRef(), &root, &name);
    EXPECT_EQ(found, c.found);
    if (c.name != nullptr && found == c.found) {
      EXPECT_EQ(std::string(name.data(), name.size()), c.name);
    }
  }
}

TEST(CrateName, ReadsTheWorkspaceRootForAnInheritedEntry) {
  bool root = false;
  StrRef name;
  EXPECT_EQ(crate_name::from_manifest(
                cx(), "[workspace]\n[workspace.dependencies]\ncf = { package = \"cobaltfence\" }\n",
                "cf", &root, &name),
            Found::Name);
  EXPECT_TRUE(root);
  EXPECT_EQ(crate_name::from_manifest(cx(), "[workspace]\n[workspace.dependencies]\ncf = \"1\"\n",
                                      "cf", &root, &name),
            Found::None);
  EXPECT_EQ(crate_name::from_manifest(cx(), "[package]\nname = \"x\"\n", "cf", &root, &name),
            Found::None);
  EXPECT_FALSE(root);
}

// The reader on real files; POSIX file kinds (fifos, symlinks) and temporary directories.
#ifndef _WIN32
// The environment and files of one test, restored after.
class Manifest : public testing::SavedVariable {
 protected:
  Manifest() : SavedVariable("CARGO_MANIFEST_DIR") {}
  void SetUp() override {
    SavedVariable::SetUp();
    char tmpl[] = "/tmp/cf-crate-name-XXXXXX";
    dir_ = mkdtemp(tmpl);
    if (const char* v = std::getenv("CARGO_PKG_NAME")) package_ = v;
    testing::set_env("CARGO_PKG_NAME", "user");
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    if (package_.empty()) {
      testing::unset_env("CARGO_PKG_NAME");
    } else {
      testing::set_env("CARGO_PKG_NAME", package_.c_str());
    }
    SavedVariable::TearDown();
  }
  void write(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen((dir_ + "/" + path).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string read_name() {
    StrRef name;
    if (!crate_name::read(cx(), &name)) return "(none)";
    return std::string(name.data(), name.size());
  }
  std::string dir_;
  std::string package_;
};

TEST_F(Manifest, ReadsTheCratesOwnManifestAndItsWorkspace) {
  write("Cargo.toml", "[dependencies]\nmy-cf = { package = \"cobaltfence\" }\n");
  set(dir_.c_str());
  EXPECT_EQ(read_name(), "my_cf");
  // This package's own tests name it as it is.
  testing::set_env("CARGO_PKG_NAME", "cobaltfence");
  EXPECT_EQ(read_name(), "cobaltfence");
  testing::set_env("CARGO_PKG_NAME", "user");
  // Inherited: the nearest manifest above with a [workspace].
  ASSERT_EQ(mkdir((dir_ + "/member").c_str(), 0700), 0);
  write("member/Cargo.toml", "[dependencies]\ncf = { workspace = true }\n");
  write("Cargo.toml",
        "[workspace]\nmembers = [\"member\"]\n[workspace.dependencies]\n"
        "cf = { package = \"cobaltfence\", version = \"0.1\" }\n");
  set((dir_ + "/member").c_str());
  EXPECT_EQ(read_name(), "cf");
}

TEST_F(Manifest, AnythingButARegularFileOfTextGivesNoName) {
  set(nullptr);
  EXPECT_EQ(read_name(), "(none)");
  set(dir_.c_str());
  EXPECT_EQ(read_name(), "(none)");  // no file
  ASSERT_EQ(mkdir((dir_ + "/Cargo.toml").c_str(), 0700), 0);
  EXPECT_EQ(read_name(), "(none)");  // a directory
  ASSERT_EQ(rmdir((dir_ + "/Cargo.toml").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/gone").c_str(), (dir_ + "/Cargo.toml").c_str()), 0);
  EXPECT_EQ(read_name(), "(none)");  // a dangling symlink
  ASSERT_EQ(unlink((dir_ + "/Cargo.toml").c_str()), 0);
  ASSERT_EQ(mkfifo((dir_ + "/Cargo.toml").c_str(), 0600), 0);
  EXPECT_EQ(read_name(), "(none)");  // a named pipe: never waited on
  ASSERT_EQ(unlink((dir_ + "/Cargo.toml").c_str()), 0);
  write("Cargo.toml", "[dependencies]\ncobaltfence = \"0.1\"\n\xff\n");
  EXPECT_EQ(read_name(), "(none)");  // not UTF-8
  write("Cargo.toml", "[dependencies]\ncobaltfence = \"0.1\"\n" + std::string(2 << 20, '#') + "\n");
  EXPECT_EQ(read_name(), "(none)");  // too long to be a manifest
}

TEST_F(Manifest, NestedTakesGatesUnderTheCratesNameAndLeavesOthers) {
  write("Cargo.toml", "[dependencies]\ncf = { package = \"cobaltfence\" }\n");
  set(dir_.c_str());
  testing::Call in = testing::call(
      "",
      "struct S { #[cf::since(1.80)] a: u8, #[::cf::before(1.80)] b: u8, #[other::since(1.80)] "
      "c: u8, #[since(1.80)] d: u8 }");
  EXPECT_EQ(testing::print(expand_macro(cx(), Macro::Nested, in.args, in.item)),
            "struct S {# [allow (clippy :: incompatible_msrv)] a : u8 , # [cfg (any ())] b : u8 , "
            "# [other :: since (1.80)] c : u8 , # [since (1.80)] d : u8}");
}

#endif  // _WIN32

}  // namespace
}  // namespace cobaltfence
