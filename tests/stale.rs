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

struct Crate {
    dir: PathBuf,
}

impl Crate {
    fn new(name: &str) -> Crate {
        let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
        fs::create_dir_all(dir.join("src")).unwrap();
        Crate { dir }
    }

    /// Writes the manifest, with `rust_version` declared or not, and the source.
    fn write(&self, rust_version: Option<&str>, source: &str) {
        let declared =
            rust_version.map_or(String::new(), |v| format!("rust-version = \"{}\"\n", v));
        let manifest = format!(
            "[package]\nname = \"stale-check\"\nversion = \"0.0.0\"\nedition = \"2021\"\n{}\
             publish = false\n\n[dependencies]\ncobaltfence = {{ path = {:?} }}\n\n[workspace]\n",
            declared,
            env!("CARGO_MANIFEST_DIR")
        );
        write_if_changed(&self.dir.join("Cargo.toml"), &manifest);
        write_if_changed(&self.dir.join("src/lib.rs"), source);
    }

    /// `cargo build`, which must succeed; the warnings rustc gave for src/lib.rs, as
    /// (line, column, message), and whether the crate was compiled at all.
    fn build(&self) -> (Vec<(usize, usize, String)>, bool) {
        let cargo = std::env::var("CARGO").unwrap_or_else(|_| "cargo".to_owned());
        let output = Command::new(cargo)
            .args(["build", "--message-format=short", "--ignore-rust-version"])
            .current_dir(&self.dir)
            .env("RUSTC", support::rustc_path())
            .env("CARGO_TARGET_DIR", self.dir.join("target"))
            .env_remove("RUSTFLAGS")
            .output()
            .expect("cargo runs");
        let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
        assert!(output.status.success(), "cargo build failed:\n{}", stderr);
        let warnings = stderr
            .lines()
            .filter_map(|line| {
                let rest = line.strip_prefix("src/lib.rs:")?;
                let mut parts = rest.splitn(3, ':');
                let line = parts.next()?.parse().ok()?;
                let column = parts.next()?.parse().ok()?;
                let message = parts.next()?.trim().strip_prefix("warning: ")?.to_owned();
                Some((line, column, message))
            })
            .collect();
        (warnings, stderr.contains("Compiling stale-check"))
    }
}

fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).ok().as_deref() != Some(text) {
        fs::write(path, text).unwrap();
    }
}

/// The warnings the fixture asks for under `rust_version`: for each line with `// warns: <end>`,
/// the column of the selector's first token and the whole note.
fn expected(source: &str, rust_version: &str) -> Vec<(usize, usize, String)> {
    source
        .lines()
        .enumerate()
        .filter_map(|(k, line)| {
            let (code, end) = line.split_once("// warns: ")?;
            let open =
                code.find("cobaltfence::")? + code[code.find("cobaltfence::")?..].find('(')?;
            let name = &code[code.find("cobaltfence::")? + "cobaltfence::".len()..open];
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
            let note = format!(
                "`{}` holds on {} compiler that rust-version {} admits: {}",
                selector, holds, rust_version, end
            );
            Some((k + 1, open + 2, note))
        })
        .collect()
}

/// The deprecation warnings, their notes with the name of the constant left out.
fn notes(warnings: &[(usize, usize, String)]) -> Vec<(usize, usize, String)> {
    let mut out: Vec<_> = warnings
        .iter()
        .map(|(line, column, message)| {
            let note = message
                .strip_prefix("use of deprecated constant `")
                .and_then(|rest| rest.split_once("`: "))
                .map_or(message.clone(), |(_, note)| note.to_owned());
            (*line, *column, note)
        })
        .collect();
    out.sort();
    out
}

#[test]
fn stale_gates_warn_at_their_selectors_and_follow_the_rust_version() {
    let krate = Crate::new("stale-check");
    let compiler = support::compiler();

    krate.write(Some("1.70"), FIXTURE);
    let (warnings, _) = krate.build();
    let want = expected(FIXTURE, "1.70");
    assert!(want.len() > 15, "the fixture's markers were not read");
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
        let notes = notes(&warnings);
        assert!(
            notes
                .iter()
                .all(|(_, _, n)| n.contains("rust-version 1.80 admits")),
            "{:?}",
            notes
        );
        let line = FIXTURE
            .lines()
            .position(|l| l.contains("since(1.80)]"))
            .unwrap()
            + 1;
        assert!(
            notes.iter().any(|(l, _, _)| *l == line),
            "since(1.80) is stale under 1.80"
        );
        assert_eq!(notes.len(), want.len() + 3, "{:?}", notes);
    }

    // No rust-version: nothing is checked (Debian's cargo replays the last build's warnings).
    krate.write(None, FIXTURE);
    let (warnings, compiled) = krate.build();
    if compiler.minor >= 66 {
        assert!(compiled);
        assert_eq!(notes(&warnings), vec![]);
    }

    // The crate's own `#![allow(deprecated)]` silences every report.
    krate.write(Some("1.70"), &format!("#![allow(deprecated)]\n{}", FIXTURE));
    assert_eq!(notes(&krate.build().0), vec![]);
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

fn rustc_with(rust_version: &OsStr, library: &Path, out_dir: &Path, source: &Path) -> Output {
    Command::new(support::rustc_path())
        .args(["--edition=2021", "--crate-type=lib", "--crate-name=odd"])
        .arg("--extern")
        .arg(format!("cobaltfence={}", library.display()))
        .arg("--out-dir")
        .arg(out_dir)
        .arg(source)
        .env("CARGO_PKG_RUST_VERSION", rust_version)
        .output()
        .expect("rustc runs")
}

#[test]
fn values_cargo_never_sets_change_nothing() {
    let krate = Crate::new("stale-odd");
    krate.write(Some("1.70"), "#[cobaltfence::since(1.60)]\npub fn f() {}\n");
    let (warnings, _) = krate.build();
    assert_eq!(warnings.len(), 1, "{:?}", warnings);
    let library = macro_library(&krate.dir.join("target"));
    let source = krate.dir.join("odd.rs");
    fs::write(
        &source,
        "#[cobaltfence::since(1.60)]\npub fn f() {}\n#[cobaltfence::before(1.60)]\npub struct S;\n\
         pub fn g() { f() }\n",
    )
    .unwrap();
    let long = "1".repeat(10_000);
    let mut values: Vec<std::ffi::OsString> = ["1.7x", "2.0", "1.70.0-beta", "", "1.70 "]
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
        let output = rustc_with(value, &library, &krate.dir, &source);
        let stderr = String::from_utf8_lossy(&output.stderr);
        let shown = value.to_string_lossy();
        assert!(output.status.success(), "{:.20}: {}", shown, stderr);
        assert!(!stderr.contains("warning"), "{:.20}: {}", shown, stderr);
    }
    // And a well-formed value outside cargo reports as cargo's would.
    let output = rustc_with(OsStr::new("1.70"), &library, &krate.dir, &source);
    let stderr = String::from_utf8_lossy(&output.stderr);
    assert_eq!(
        stderr
            .matches("holds on every compiler that rust-version 1.70")
            .count(),
        1
    );
    assert_eq!(
        stderr
            .matches("holds on no compiler that rust-version 1.70")
            .count(),
        1
    );
}
