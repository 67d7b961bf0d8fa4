//! Stale gates through cargo and the real compiler: the warnings a crate gets for the gates its
//! own `rust-version` has fixed, where they stand and what silences them; that cargo expands the
//! crate again when only its `rust-version` changes; and that values cargo would never set change
//! nothing.
//!
//! The crate (tests/stale_crate/lib.rs) is built by a cargo of its own, with the toolchain under
//! test, in a target directory below this test's temporary directory.

mod support;

use std::ffi::OsStr;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

const FIXTURE: &str = include_str!("stale_crate/lib.rs");

/// How the crate's manifest names cobaltfence.
#[derive(Clone, Copy, Debug, PartialEq)]
enum Dependency {
    /// `cobaltfence = { path = ... }`
    Plain,
    /// `cf = { package = "cobaltfence", path = ... }`
    Inline,
    /// `[dependencies.cf]` with `package = "cobaltfence"`
    Table,
    /// `cf = { workspace = true }`, the workspace root's `[workspace.dependencies]` naming it
    Workspace,
    /// `[target.'cfg(all())'.dependencies]`
    Target,
}

impl Dependency {
    fn name(self) -> &'static str {
        if self == Dependency::Plain {
            "cobaltfence"
        } else {
            "cf"
        }
    }
}

struct Crate {
    /// The package's name, the crate's own for each test: cargo tells crates of one name in one
    /// target directory apart by their path from their workspace root alone, which is alike here.
    name: String,
    /// The crate's directory: the workspace's member where there is a workspace root above it.
    dir: PathBuf,
    root: PathBuf,
    dependency: Dependency,
}

/// One target directory for every crate here, so that cobaltfence is compiled once.
fn target_dir() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("stale-target")
}

impl Crate {
    fn new(name: &str, dependency: Dependency) -> Crate {
        let root = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
        let dir = if dependency == Dependency::Workspace {
            root.join("member")
        } else {
            root.clone()
        };
        fs::create_dir_all(dir.join("src")).unwrap();
        Crate {
            name: name.to_owned(),
            dir,
            root,
            dependency,
        }
    }

    /// Writes the manifest, with `rust_version` declared or not, and the source, whose gates'
    /// paths are written with the name the manifest gives cobaltfence; returns the source written.
    fn write(&self, rust_version: Option<&str>, source: &str) -> String {
        let declared =
            rust_version.map_or(String::new(), |v| format!("rust-version = \"{}\"\n", v));
        let path = format!("{:?}", env!("CARGO_MANIFEST_DIR"));
        let renamed = format!("cf = {{ package = \"cobaltfence\", path = {} }}\n", path);
        let dependencies = match self.dependency {
            Dependency::Plain => format!("[dependencies]\ncobaltfence = {{ path = {} }}\n", path),
            Dependency::Inline => format!("[dependencies]\n{}", renamed),
            Dependency::Table => format!(
                "[dependencies.cf]\n# renamed\npackage = \"cobaltfence\"\npath = {}\n",
                path
            ),
            Dependency::Workspace => "[dependencies]\ncf = { workspace = true }\n".to_owned(),
            Dependency::Target => format!("[target.'cfg(all())'.dependencies]\n{}", renamed),
        };
        let workspace = if self.dependency == Dependency::Workspace {
            let root = format!(
                "[workspace]\nmembers = [\"member\"]\nresolver = \"2\"\n\n\
                 [workspace.dependencies]\n{}",
                renamed
            );
            write_if_changed(&self.root.join("Cargo.toml"), &root);
            ""
        } else {
            "\n[workspace]\n"
        };
        let manifest = format!(
            "[package]\nname = \"{}\"\nversion = \"0.0.0\"\nedition = \"2021\"\n{}\
             publish = false\n\n{}{}",
            self.name, declared, dependencies, workspace
        );
        let source = source.replace("cobaltfence::", &format!("{}::", self.dependency.name()));
        write_if_changed(&self.dir.join("Cargo.toml"), &manifest);
        write_if_changed(&self.dir.join("src/lib.rs"), &source);
        source
    }

    /// `cargo build`, which must succeed; the warnings rustc gave for src/lib.rs, as
    /// (line, column, message), and whether the crate was compiled at all.
    fn build(&self) -> (Vec<(usize, usize, String)>, bool) {
        let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_owned());
        let output = Command::new(cargo)
            .args(["build", "--message-format=short", "--ignore-rust-version"])
            .current_dir(&self.dir)
            .env("RUSTC", support::rustc_path())
            .env("CARGO_TARGET_DIR", target_dir())
            .env_remove("RUSTFLAGS")
            .output()
            .expect("cargo runs");
        let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
        assert!(output.status.success(), "cargo build failed:\n{}", stderr);
        let warnings = stderr
            .lines()
            .filter_map(|line| {
                // Under a workspace root, cargo names the file from the root.
                let line = line.strip_prefix("member/").unwrap_or(line);
                let rest = line.strip_prefix("src/lib.rs:")?;
                let mut parts = rest.splitn(3, ':');
                let line = parts.next()?.parse().ok()?;
                let column = parts.next()?.parse().ok()?;
                let message = parts.next()?.trim().strip_prefix("warning: ")?.to_owned();
                Some((line, column, message))
            })
            .collect();
        let compiled = stderr.contains(&format!("Compiling {} ", self.name));
        (warnings, compiled)
    }
}

fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).ok().as_deref() != Some(text) {
        fs::write(path, text).unwrap();
    }
}

/// The minor number of `1.N` or `1.N.P`.
fn minor(release: &str) -> u32 {
    release.split('.').nth(1).unwrap().parse().unwrap()
}

/// The warnings the fixture asks for under `rust_version` (None: none declared), its gates
/// written `krate::...`: for each line with `// warns<how>: <end>` (see the fixture's header),
/// the column of the selector's first token and the whole note.
fn expected(source: &str, krate: &str, rust_version: Option<&str>) -> Vec<(usize, usize, String)> {
    let path = format!("{}::", krate);
    source
        .lines()
        .enumerate()
        .filter_map(|(k, line)| {
            let (code, marker) = line.split_once("// warns")?;
            let (how, end) = marker.split_once(": ")?;
            if let Some(from) = how.split_once(" from ").map(|(_, v)| v) {
                let from = minor(from.split_whitespace().next()?);
                if rust_version.map_or(true, |v| minor(v) < from) {
                    return None;
                }
            }
            let at = code.find(&path)?;
            let open = at + code[at..].find('(')?;
            let name = &code[at + path.len()..open];
            let inner = &code[open + 1..code.rfind(")]")?];
            let selector = if name == "attr" {
                // The selector ends at its group's close before the comma.
                let mut depth = 0;
                let mut stop = inner.len();
                for (i, c) in inner.char_indices() {
                    match c {
                        '(' => depth += 1,
                        ')' => depth -= 1,
                        ',' if depth == 0 => {
                            stop = i;
                            break;
                        }
                        _ => {}
                    }
                }
                inner[..stop].to_owned()
            } else {
                format!("{}({})", name, inner)
            };
            let holds = if end.contains("always") || end.contains("can go") {
                "every"
            } else {
                "no"
            };
            let by_macro = if how.contains(" by macro without rust-version") {
                rust_version.is_none()
            } else {
                how.contains(" by macro")
            };
            let note = if by_macro {
                let verdict = if holds == "every" { "always" } else { "never" };
                format!("macro `::{}::__stale_{}`", krate, verdict)
            } else {
                let limit = match rust_version {
                    _ if how.contains(" whatever") => String::new(),
                    Some(v) => format!(" that rust-version {} admits", v),
                    None => " that cobaltfence supports (1.63 and later)".to_owned(),
                };
                format!(
                    "`{}` holds on {} compiler{}: {}",
                    selector, holds, limit, end
                )
            };
            Some((k + 1, open + 2, note))
        })
        .collect()
}

/// The hidden macros' fixed notes.
const ALWAYS: &str = "the selector holds on every compiler this crate admits: the gate can go \
                      (see cobaltfence's README, stale gates)";
const NEVER: &str = "the selector holds on no compiler this crate admits: what it gates is never \
                     compiled or applied (see cobaltfence's README, stale gates)";

/// The deprecation warnings: a constant's note with the constant's name left out, a macro's use
/// as "macro `<path>`" where its note is the macro's own.
fn notes(warnings: &[(usize, usize, String)]) -> Vec<(usize, usize, String)> {
    let mut out: Vec<_> = warnings
        .iter()
        .map(|(line, column, message)| {
            let constant = message
                .strip_prefix("use of deprecated constant `")
                .and_then(|rest| rest.split_once("`: "))
                .map(|(_, note)| note.to_owned());
            let macro_use = message
                .strip_prefix("use of deprecated macro `")
                .and_then(|rest| rest.split_once("`: "))
                .filter(|(path, note)| {
                    (path.ends_with("::__stale_always") && *note == ALWAYS)
                        || (path.ends_with("::__stale_never") && *note == NEVER)
                })
                .map(|(path, _)| format!("macro `{}`", path));
            let note = constant.or(macro_use).unwrap_or_else(|| message.clone());
            (*line, *column, note)
        })
        .collect();
    out.sort();
    out
}

#[test]
fn stale_gates_warn_at_their_selectors_and_follow_the_rust_version() {
    let krate = Crate::new("stale-check", Dependency::Plain);
    let compiler = support::compiler();

    let source = krate.write(Some("1.70"), FIXTURE);
    let (warnings, _) = krate.build();
    let want = expected(&source, "cobaltfence", Some("1.70"));
    assert!(want.len() > 60, "the fixture's markers were not read");
    assert_eq!(notes(&warnings), want);

    // Only the rust-version changes: the crate is expanded again (cargo reads the dependency the
    // expansion recorded), and the notes say 1.80, with the gates 1.80 has made stale. Debian's
    // cargo 1.65 records it but does not act on it.
    krate.write(Some("1.80"), FIXTURE);
    let (warnings, compiled) = krate.build();
    if compiler.minor >= 66 {
        assert!(
            compiled,
            "a change of rust-version alone did not expand the crate again"
        );
        let want_1_80 = expected(&source, "cobaltfence", Some("1.80"));
        assert_eq!(want_1_80.len(), want.len() + 4);
        assert_eq!(notes(&warnings), want_1_80);
    }

    // No rust-version: the floor of 1.63 decides, and what holds alike on every compiler still
    // reports (Debian's cargo replays the last build's warnings).
    krate.write(None, FIXTURE);
    let (warnings, compiled) = krate.build();
    if compiler.minor >= 66 {
        assert!(compiled);
        assert_eq!(notes(&warnings), expected(&source, "cobaltfence", None));
    }

    // The crate's own `#![allow(deprecated)]` silences every report.
    krate.write(Some("1.70"), &format!("#![allow(deprecated)]\n{}", FIXTURE));
    assert_eq!(notes(&krate.build().0), vec![]);
}

#[test]
fn stale_gates_report_under_the_name_the_manifest_gives_cobaltfence() {
    for dependency in [
        Dependency::Inline,
        Dependency::Table,
        Dependency::Workspace,
        Dependency::Target,
    ] {
        let name = format!("stale-{:?}", dependency).to_lowercase();
        let krate = Crate::new(&name, dependency);
        let source = krate.write(Some("1.70"), FIXTURE);
        assert!(!source.contains("cobaltfence::"));
        let (warnings, _) = krate.build();
        assert_eq!(
            notes(&warnings),
            expected(&source, "cf", Some("1.70")),
            "{:?}",
            dependency
        );
    }
}

/// A nightly exists only for the days its month has: the day after a month's last is the first of
/// the next month.
#[test]
fn month_ends_are_decided_as_the_calendar_has_them() {
    let source = "\
#![allow(dead_code)]
#[cobaltfence::any(stable(1.66), nightly(2025-01-31), before(2025-01-31), since(2025-02-01))] // warns whatever: the gate can go
pub fn january() {}
#[cobaltfence::any(nightly(2023-02-28), before(2023-02-28), since(2023-03-01))] // warns whatever: the gate can go
pub struct February;
#[cobaltfence::any(nightly(2024-12-31), before(2024-12-31), since(2025-01-01))] // warns whatever: the gate can go
pub struct December;
#[cobaltfence::any(nightly(2025-04-30), before(2025-04-30), since(2025-05-01))] // warns whatever: the gate can go
pub struct April;
#[cobaltfence::nightly(2025-02-30)] // warns whatever: the item is never compiled
pub struct NoSuchDay;
#[cobaltfence::all(since(2025-04-31), before(2025-05-01))] // warns whatever: the item is never compiled
pub struct NoNightlyBetween;
// A leap year's February has its 29th; a gap of a day is a gap.
#[cobaltfence::any(nightly(2024-02-28), before(2024-02-28), since(2024-03-01))]
pub struct LeapFebruary;
#[cobaltfence::any(nightly(2025-01-30), before(2025-01-30), since(2025-02-01))]
pub struct Gap;
";
    let krate = Crate::new("stale-month-end", Dependency::Plain);
    let source = krate.write(Some("1.66"), source);
    assert_eq!(
        notes(&krate.build().0),
        expected(&source, "cobaltfence", Some("1.66"))
    );
}

/// The proc-macro library the crate's cargo built.
fn macro_library(target: &Path) -> PathBuf {
    let deps = target.join("debug/deps");
    fs::read_dir(&deps)
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .find(|path| {
            let name = path.file_name().and_then(OsStr::to_str).unwrap_or("");
            name.contains("cobaltfence")
                && [".so", ".dylib", ".dll"]
                    .iter()
                    .any(|ext| name.ends_with(ext))
        })
        .expect("the macro library in the crate's target directory")
}

/// rustc run by hand on `source`, as cargo would not: the rust-version as given, and the
/// manifest's directory as given or unset (cargo's test runner sets both variables of the package
/// for this test, which are cobaltfence's own).
fn rustc_with(
    rust_version: &OsStr,
    manifest_dir: Option<&Path>,
    library: &Path,
    out_dir: &Path,
    source: &Path,
) -> Output {
    let mut rustc = Command::new(support::rustc_path());
    rustc
        .args(["--edition=2021", "--crate-type=lib", "--crate-name=odd"])
        .arg("--extern")
        .arg(format!("cobaltfence={}", library.display()))
        .arg("--out-dir")
        .arg(out_dir)
        .arg(source)
        .env("CARGO_PKG_RUST_VERSION", rust_version)
        .env_remove("CARGO_PKG_NAME")
        .env_remove("CARGO_MANIFEST_DIR");
    if let Some(dir) = manifest_dir {
        rustc.env("CARGO_MANIFEST_DIR", dir);
    }
    rustc.output().expect("rustc runs")
}

const ODD: &str = "#[cobaltfence::since(1.60)]\npub fn f() {}\n#[cobaltfence::before(1.60)]\n\
                   pub struct S;\npub fn g() { f() }\n#[cobaltfence::before(1.60)]\npub fn h() {}\n\
                   #[cobaltfence::since(1.60)]\npub const C: u8 = 1;\n";

#[test]
fn values_cargo_never_sets_change_nothing() {
    let krate = Crate::new("stale-odd", Dependency::Plain);
    krate.write(Some("1.70"), ODD);
    let (warnings, _) = krate.build();
    assert_eq!(warnings.len(), 4, "{:?}", warnings);
    let library = macro_library(&target_dir());
    let source = krate.dir.join("odd.rs");
    fs::write(&source, ODD).unwrap();
    let long = "1".repeat(10_000);
    let mut values: Vec<std::ffi::OsString> = ["1.7x", "2.0", "1.70.0-beta", "1.70 "]
        .iter()
        .map(Into::into)
        .collect();
    values.push(long.into());
    #[cfg(unix)]
    {
        use std::os::unix::ffi::OsStrExt;
        values.push(OsStr::from_bytes(b"1.70\xff").to_owned());
    }
    for value in &values {
        let output = rustc_with(value, Some(&krate.dir), &library, &krate.dir, &source);
        let stderr = String::from_utf8_lossy(&output.stderr);
        let shown = value.to_string_lossy();
        assert!(output.status.success(), "{:.20}: {}", shown, stderr);
        assert!(!stderr.contains("warning"), "{:.20}: {}", shown, stderr);
    }
    // A well-formed value outside cargo reports as cargo's would, and the empty one (cargo's,
    // where no rust-version is declared) as the floor.
    for (value, limit) in [
        ("1.70", "that rust-version 1.70"),
        ("", "that cobaltfence supports (1.63 and later)"),
    ] {
        let output = rustc_with(
            OsStr::new(value),
            Some(&krate.dir),
            &library,
            &krate.dir,
            &source,
        );
        let stderr = String::from_utf8_lossy(&output.stderr);
        for holds in ["every", "no"] {
            let note = format!("holds on {} compiler {}", holds, limit);
            assert_eq!(stderr.matches(&note).count(), 1, "{:?}: {}", value, stderr);
        }
        assert_eq!(
            stderr.matches("::cobaltfence::__stale_").count(),
            2,
            "{}",
            stderr
        );
    }
}

/// Where the crate's name for cobaltfence cannot be read, the reports that need it are left out,
/// and nothing else changes: the others still report, and the crate builds.
#[test]
fn no_readable_manifest_leaves_the_macro_carrier_out() {
    let krate = Crate::new("stale-unreadable", Dependency::Plain);
    krate.write(Some("1.70"), ODD);
    krate.build();
    let library = macro_library(&target_dir());
    let base = krate.dir.join("manifests");
    let source = krate.dir.join("odd.rs");
    fs::write(&source, ODD).unwrap();
    let case = |name: &str| {
        let dir = base.join(name);
        let _ = fs::remove_dir_all(&dir);
        fs::create_dir_all(&dir).unwrap();
        dir
    };
    let mut dirs: Vec<(&str, Option<PathBuf>)> = vec![("unset", None)];
    dirs.push(("no manifest", Some(case("none"))));
    let dir = case("directory");
    fs::create_dir(dir.join("Cargo.toml")).unwrap();
    dirs.push(("a directory", Some(dir)));
    let dir = case("not-utf8");
    fs::write(
        dir.join("Cargo.toml"),
        b"[dependencies]\ncobaltfence = \"0.1\" # \xff\n",
    )
    .unwrap();
    dirs.push(("not UTF-8", Some(dir)));
    let dir = case("two-names");
    fs::write(
        dir.join("Cargo.toml"),
        "[dependencies]\ncf = { package = \"cobaltfence\", version = \"0.1\" }\n\
         [dev-dependencies]\nfence = { package = \"cobaltfence\", version = \"0.1\" }\n",
    )
    .unwrap();
    dirs.push(("two names", Some(dir)));
    let dir = case("no-entry");
    fs::write(dir.join("Cargo.toml"), "[package]\nname = \"odd\"\n").unwrap();
    dirs.push(("no entry", Some(dir)));
    #[cfg(unix)]
    {
        let dir = case("dangling");
        std::os::unix::fs::symlink(dir.join("gone.toml"), dir.join("Cargo.toml")).unwrap();
        dirs.push(("a dangling link", Some(dir)));
        let dir = case("fifo");
        let made = Command::new("mkfifo")
            .arg(dir.join("Cargo.toml"))
            .status()
            .map_or(false, |s| s.success());
        if made {
            dirs.push(("a named pipe", Some(dir)));
        }
        let dir = case("device");
        std::os::unix::fs::symlink("/dev/zero", dir.join("Cargo.toml")).unwrap();
        dirs.push(("a device", Some(dir)));
    }
    for (what, dir) in &dirs {
        let output = rustc_with(
            OsStr::new("1.70"),
            dir.as_deref(),
            &library,
            &krate.dir,
            &source,
        );
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(output.status.success(), "{}: {}", what, stderr);
        assert_eq!(
            stderr.matches("deprecated constant").count(),
            2,
            "{}: {}",
            what,
            stderr
        );
        assert_eq!(
            stderr.matches("warning: ").count(),
            3,
            "{}: {}",
            what,
            stderr
        );
    }
}
