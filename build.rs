// Fixes the compiler version the macros serve and compiles the C++ core: on Unix hosts as a few
// translation units side by side, as many as cargo's jobserver has slots free, with one compiler
// run each and one archiver run, all of its own; on Windows hosts as one unit through cc.
//
// A proc macro is built for the host, so TARGET is the host and one set of flags serves. Every
// user compiles this script before anything of theirs, so it is written for its compile cost:
// data in tables, few types through each generic std call (`&str` for arguments, `&OsStr` for
// what a program is run with, `&Path` for paths), index loops and a few byte loops instead of
// iterators, closures and the standard's generic string searchers (each use of those is code that
// rustc builds anew for its types; bench/README.md has the figures). Nothing is freed: the script
// exits within a second, and each value that is dropped is an unwinding path that rustc compiles
// at every call made while it is alive, so strings are kept as `&'static str` (see `keep`). No
// `File` is dropped, nor a `Result` that may hold one, not even on an unwinding path: its drop
// brings 18 M instructions of the standard's code into the compile, 3% of the script's (so an
// error beside a file is bound by name, `Err(_err)`, which moves it out of the result).
//
// The jobserver client and the Windows path are modules of this crate, in build/.

// Index loops over tables and slices, as said above.
#![allow(clippy::needless_range_loop)]

use std::env;
use std::ffi::{OsStr, OsString};
use std::fmt::Display;
use std::fs;
#[cfg(not(windows))]
use std::fs::File;
use std::mem::ManuallyDrop;
use std::path::{Path, PathBuf};
use std::process::{self, Command, Output};

#[cfg(not(windows))]
#[path = "build/jobserver.rs"]
mod jobserver;
#[cfg(windows)]
#[path = "build/windows.rs"]
mod windows;
#[cfg(windows)]
use windows::compile_core;

/// Variables whose change reruns the script, beyond the tool variables of `TOOL_VARS`.
const RERUN_VARS: [&str; 4] = [
    "RUSTC",
    "RUSTC_WRAPPER",
    "CRATE_CC_NO_DEFAULTS",
    "MACOSX_DEPLOYMENT_TARGET",
];

/// The variables read for the compiler, its flags, the C++ library and the archiver, each under
/// the names of `Vars::name`.
const TOOL_VARS: [&str; 5] = ["CXX", "CXXFLAGS", "CXXSTDLIB", "AR", "ARFLAGS"];

fn main() {
    let vars = Vars::from_env();
    for i in 0..RERUN_VARS.len() {
        say(&["cargo:rerun-if-env-changed=", RERUN_VARS[i]]);
    }
    for i in 0..TOOL_VARS.len() {
        for k in 0..NAMES_PER_VAR {
            say(&["cargo:rerun-if-env-changed=", vars.name(TOOL_VARS[i], k)]);
        }
    }
    // Directories: cargo reruns the script when any file below them changes.
    say(&["cargo:rerun-if-changed=build.rs\ncargo:rerun-if-changed=core"]);

    let manifest_dir = match var_os("CARGO_MANIFEST_DIR") {
        Some(dir) => keep_path(PathBuf::from(dir)),
        None => Path::new(""),
    };
    let out_dir = match var_os("OUT_DIR") {
        Some(dir) => keep_path(PathBuf::from(dir)),
        None => fail(&["OUT_DIR is not set; the build script runs under cargo"]),
    };
    write_compiler_version(out_dir);
    compile_core(&vars, path_in(manifest_dir, "core"), out_dir);
}

// --- The variables -------------------------------------------------------------------------------

/// How `Vars::get` takes a blank value: as it is (flags), or as unset (a tool).
const AS_IS: bool = false;
const BLANK_UNSET: bool = true;

/// How many names each variable is read under (see `Vars::name`).
const NAMES_PER_VAR: usize = 4;

/// The variables of the host build, read as cc reads them.
struct Vars {
    target: &'static str,
    /// The target with dashes as underscores.
    target_u: &'static str,
    /// `HOST` when building for the machine the build runs on (always, for a proc macro),
    /// `TARGET` when cross-compiling.
    kind: &'static str,
}

impl Vars {
    fn from_env() -> Vars {
        let target = var("TARGET").unwrap_or_default();
        let kind = if var("HOST").unwrap_or_default() == target {
            "HOST"
        } else {
            "TARGET"
        };
        let target_u = new_text();
        let bytes = target.as_bytes();
        for i in 0..bytes.len() {
            target_u.push(if bytes[i] == b'-' {
                '_'
            } else {
                bytes[i] as char
            });
        }
        Vars {
            target,
            target_u,
            kind,
        }
    }

    /// The `i`-th of the `NAMES_PER_VAR` names cc reads `var` under, in its order:
    /// `<var>_<target>`, `<var>_<target_>`, `HOST_<var>` (`TARGET_<var>` when cross-compiling),
    /// `<var>`.
    fn name(&self, var: &str, i: usize) -> &'static str {
        match i {
            0 => join(&[var, "_", self.target]),
            1 => join(&[var, "_", self.target_u]),
            2 => join(&[self.kind, "_", var]),
            _ => join(&[var]),
        }
    }

    /// The value of the first of `base`'s names that is set (and not blank, with `BLANK_UNSET`),
    /// and that name.
    fn get(&self, base: &str, skip_blank: bool) -> Option<(&'static str, &'static str)> {
        for i in 0..NAMES_PER_VAR {
            let name = self.name(base, i);
            if let Some(value) = var(name) {
                if !(skip_blank && trim(value).is_empty()) {
                    return Some((value, name));
                }
            }
        }
        None
    }
}

// --- The compiler version ------------------------------------------------------------------------

/// Asks `$RUSTC_WRAPPER $RUSTC -vV`, the way cargo runs rustc (an empty wrapper is none), and
/// writes what it printed to OUT_DIR/cobaltfence_rustc.h, for the core to read when it is compiled
/// (a text it cannot read fails that compile, quoting the text). Exits with a message quoting the
/// output when the compiler cannot be run or fails. `RUSTC_WORKSPACE_WRAPPER` applies to workspace
/// members only, and such tools (clippy-driver) may answer `-vV` with their own version.
fn write_compiler_version(out_dir: &Path) {
    let rustc = rustc_path();
    let mut ask = [OsStr::new(""), rustc, OsStr::new("-vV")];
    let mut from = 1;
    let mut shown_command = join(&[shown(rustc), " -vV"]);
    let wrapper = match var_os("RUSTC_WRAPPER") {
        Some(wrapper) => keep_os(wrapper),
        None => OsStr::new(""),
    };
    if !wrapper.is_empty() {
        shown_command = join(&[shown(wrapper), " ", shown_command]);
        ask[0] = wrapper;
        from = 0;
    }
    let not_run = ["could not run `", shown_command, "`: "];
    let output = run(&[], &ask[from..], &not_run, &[]);
    if !output.status.success() {
        let tail = [
            "); it printed:\n",
            lossy(&output.stdout),
            lossy(&output.stderr),
        ];
        fail_at(&["`", shown_command, "` failed ("], &output.status, &tail);
    }
    let text = new_text();
    text.push_str("// Generated by build.rs: the compiler the core serves.\n");
    text.push_str("#define COBALTFENCE_RUSTC_COMMAND ");
    c_string(shown_command.as_bytes(), text);
    text.push_str("\n#define COBALTFENCE_RUSTC_VV ");
    c_string(&output.stdout, text);
    text.push('\n');
    write(path_in(out_dir, "cobaltfence_rustc.h"), text);
}

/// Appends `bytes` as a C string literal: printable ASCII as it is, anything else escaped.
fn c_string(bytes: &[u8], out: &mut String) {
    out.push('"');
    for i in 0..bytes.len() {
        let b = bytes[i];
        match b {
            b'"' | b'\\' => {
                out.push('\\');
                out.push(b as char);
            }
            b'\n' => out.push_str("\\n"),
            b' '..=b'~' => out.push(b as char),
            _ => {
                // Three octal digits, so that a digit after it is not read as part of it.
                out.push('\\');
                out.push((b'0' + (b >> 6)) as char);
                out.push((b'0' + ((b >> 3) & 7)) as char);
                out.push((b'0' + (b & 7)) as char);
            }
        }
    }
    out.push('"');
}

/// `RUSTC` as cargo sets it, else `rustc`.
fn rustc_path() -> &'static OsStr {
    match var_os("RUSTC") {
        Some(rustc) => keep_os(rustc),
        None => OsStr::new("rustc"),
    }
}

// --- The core's units ----------------------------------------------------------------------------

/// The library name of the archive, and the name of the first unit and its object.
const LIB: &str = "cobaltfence_core";

/// At most this many units. Each unit beyond the first repeats 0.11 to 0.16 G instructions of
/// g++'s start-up, the C library's headers and the inline functions it uses: on the core of
/// 1.18 G, the longest of two units is 0.58 of it, of three 0.43, of four 0.38, of five 0.33, for
/// 1.14, 1.25, 1.34 and 1.48 of its instructions in all (g++ 12; bench/README.md has the
/// figures). Four: a fifth unit takes less off the wall than it adds to the CPU.
const MAX_UNITS: usize = 4;

/// The names of the units, the first named as the library.
const UNITS: [&str; MAX_UNITS] = [
    LIB,
    "cobaltfence_core_1",
    "cobaltfence_core_2",
    "cobaltfence_core_3",
];

/// The .cpp files below `core`, each as its path relative to `core` (which is on the include path)
/// with its size in bytes, in order of their paths: so that the units do not depend on the order
/// a directory lists them in, and files of one folder, which include the same headers, share a
/// unit.
fn sources(core: &Path) -> &'static [(&'static str, u64)] {
    let sources: &'static mut Vec<(&str, u64)> = Box::leak(Box::new(Vec::new()));
    // The paths without `core` and the separator after it.
    collect_sources(core, core.as_os_str().len() + 1, sources);
    if sources.is_empty() {
        fail(&["no C++ sources below ", shown(core.as_os_str())]);
    }
    // Insertion sort by hand: a couple of dozen names, and the standard sorts compile to more.
    for i in 0..sources.len() {
        let mut k = i;
        while k > 0 && sources[k].0 < sources[k - 1].0 {
            sources.swap(k, k - 1);
            k -= 1;
        }
    }
    sources
}

/// Writes up to `most` units into OUT_DIR (see `unit`) that include the `sources` between them,
/// in their order, and returns how many it wrote. A unit ends where it holds its share of the
/// bytes, so a large file may leave fewer units than asked.
fn write_units(sources: &[(&str, u64)], out_dir: &Path, most: usize) -> usize {
    let mut total = 0;
    for i in 0..sources.len() {
        total += sources[i].1;
    }
    let mut count = 0;
    let mut bytes = 0;
    let mut text = new_text();
    for i in 0..sources.len() {
        if text.is_empty() {
            text.push_str("// Generated by build.rs: a translation unit of the core.\n");
            text.push_str(CXX17_GUARD);
        }
        push_line(text, &["#include \"", sources[i].0, "\""]);
        bytes += sources[i].1;
        if i + 1 == sources.len()
            || (count + 1 < most && bytes * most as u64 >= total * (count as u64 + 1))
        {
            write(unit(out_dir, count, ".cpp"), text);
            text = new_text();
            count += 1;
        }
    }
    count
}

/// OUT_DIR/<the name of unit `k`><ext>.
fn unit(out_dir: &Path, k: usize, ext: &str) -> &'static Path {
    path_in(out_dir, join(&[UNITS[k], ext]))
}

/// Appends the .cpp files below `dir` to `out`, each as its path without its first `skip` bytes,
/// with its size in bytes.
fn collect_sources(dir: &Path, skip: usize, out: &mut Vec<(&'static str, u64)>) {
    let entries = match fs::read_dir(dir) {
        Ok(entries) => entries,
        Err(err) => fail_at(&["cannot read ", shown(dir.as_os_str()), ": "], &err, &[]),
    };
    for entry in entries {
        let path = match entry {
            Ok(entry) => keep_path(entry.path()),
            Err(_) => continue,
        };
        let meta = match fs::metadata(path) {
            Ok(meta) => meta,
            Err(_) => continue,
        };
        let name = match path.to_str() {
            Some(name) => name,
            None => continue, // not a name the core gives its files
        };
        if meta.is_dir() {
            collect_sources(path, skip, out);
        } else if ends_with(name, ".cpp") {
            out.push((&name[skip..], meta.len()));
        }
    }
}

// --- The core on Unix hosts ----------------------------------------------------------------------

/// Flags of this build's before the user's, which the core needs none of: it throws no exception
/// (it leaves a call by a jump), asks no type at run time, and no unwinding passes through it (the
/// Rust side's callbacks cannot unwind). 4% of g++'s work on the core.
#[cfg(not(windows))]
const LEAN_FLAGS: [&str; 3] = [
    "-fno-exceptions",
    "-fno-rtti",
    "-fno-asynchronous-unwind-tables",
];

/// The stems of compiler wrappers that a compiler variable may name before the compiler (cc's
/// list), and of those among them that also wrap rustc and C++ compilers alike, which a
/// `RUSTC_WRAPPER` of that stem is taken to run the C++ compiler through, as cc does.
#[cfg(not(windows))]
const WRAPPERS: [&str; 5] = ["ccache", "distcc", "icecc", "sccache", "cachepot"];
#[cfg(not(windows))]
const RUSTC_AND_CXX_WRAPPERS: [&str; 2] = ["sccache", "cachepot"];

/// The entries of `shared_tail`, each a flag, a path or both.
#[cfg(not(windows))]
const TAIL_ENTRIES: usize = 6;
/// What a unit adds to the tail: `-o OBJECT -c SOURCE`.
#[cfg(not(windows))]
const UNIT_WORDS: usize = 4;
/// The most words of a compiler run after the compiler and its flags.
#[cfg(not(windows))]
const MAX_TAIL: usize = 2 * TAIL_ENTRIES + UNIT_WORDS;

/// Compiles the core with one compiler run per unit, as many units side by side as job slots are
/// free (see `jobserver::take_slots`), archives the objects as cc would, and tells cargo to link
/// the archive and the C++ library.
#[cfg(not(windows))]
fn compile_core(vars: &Vars, core: &'static Path, out_dir: &'static Path) {
    let cxx = cxx_command(vars);
    let (tail, shared) = shared_tail(core, out_dir, &cxx);
    let not_run = no_compiler_head(cxx.named[0], cxx.origin);
    // Before any slot is taken, as it may fail.
    let sources = sources(core);

    let (jobserver, slots) = jobserver::take_slots();
    // A unit on the script's own slot, and one on each slot taken.
    let count = write_units(sources, out_dir, 1 + slots.len());
    // Slots beyond the units go back at once.
    jobserver::give_back(jobserver, &slots[count - 1..]);
    let units = Units {
        compiler: cxx.wrapped,
        tail,
        shared,
        out_dir,
        count,
        jobserver,
        slots,
        not_run: &not_run,
    };
    let failed = compile_units(&units, 0);
    let said = pass_on_output(out_dir, count, failed);
    if failed > 0 {
        fail_compile(&cxx, &not_run, out_dir, said, failed);
    }
    archive_and_link(vars, out_dir, count, cxx_library(vars, cxx.named));
}

/// The C++ compiler as this build runs it.
#[cfg(not(windows))]
struct Cxx {
    /// The wrapper, if any (see `cxx_command`), then `named`: what is run.
    wrapped: &'static [&'static str],
    /// The compiler as its variable names it, cc's defaults, this build's lean flags and the
    /// user's: what the C++17 test file is compiled with.
    named: &'static [&'static str],
    /// Where the compiler came from, for messages.
    origin: &'static str,
    /// Whether CRATE_CC_NO_DEFAULTS leaves out cc's default flags.
    no_defaults: bool,
}

/// The compiler, its flags, and the wrapper it runs through: RUSTC_WRAPPER where that is a
/// wrapper of C++ compilers too and the compiler's variable names no wrapper of its own, as cc
/// does (a build whose Rust is cached has its C++ cached alike).
#[cfg(not(windows))]
fn cxx_command(vars: &Vars) -> Cxx {
    let (value, origin) = cxx_named(vars, "c++");
    let args = new_list();
    let compiler = new_list();
    tool(value, compiler);
    let wrapper = var("RUSTC_WRAPPER").unwrap_or_default();
    let own = compiler.len() > 1 && stem_is(compiler[0], &WRAPPERS);
    if stem_is(wrapper, &RUSTC_AND_CXX_WRAPPERS) && !own {
        args.push(wrapper);
    }
    let named_from = args.len();
    for i in 0..compiler.len() {
        args.push(compiler[i]);
    }
    let no_defaults = var("CRATE_CC_NO_DEFAULTS").is_some();
    if !no_defaults {
        push_default_flags(vars.target, args);
    }
    for i in 0..LEAN_FLAGS.len() {
        args.push(LEAN_FLAGS[i]);
    }
    if let Some((flags, _)) = vars.get("CXXFLAGS", AS_IS) {
        words(flags, args);
    }
    let wrapped: &'static Vec<&str> = args;
    Cxx {
        wrapped,
        named: &wrapped[named_from..],
        origin,
        no_defaults,
    }
}

/// Appends a program and its arguments as a variable names them: a path that exists as it is (it
/// may hold spaces), else words split at whitespace (`ccache g++`, `g++ -m32`).
#[cfg(not(windows))]
fn tool(value: &'static str, args: &mut Vec<&'static str>) {
    if Path::new(value).exists() {
        args.push(value);
    } else {
        words(value, args);
    }
}

/// Whether the file name of `path` without its extension is one of `names`.
#[cfg(not(windows))]
fn stem_is(path: &str, names: &[&str]) -> bool {
    let stem = match Path::new(path).file_stem() {
        Some(stem) => stem,
        None => return false,
    };
    for i in 0..names.len() {
        if stem == names[i] {
            return true;
        }
    }
    false
}

/// The flags cc adds for every Unix host build before the user's, after the optimisation level,
/// and which CRATE_CC_NO_DEFAULTS turns off: a section per function for the linker to drop,
/// position independence (a proc macro is a shared library).
#[cfg(not(windows))]
const DEFAULT_FLAGS: [&str; 3] = ["-ffunction-sections", "-fdata-sections", "-fPIC"];
/// (target prefix, flag): the word size, the first that matches.
#[cfg(not(windows))]
const WORD_SIZE: [(&str, &str); 5] = [
    ("x86_64-unknown-linux-gnux32", "-mx32"),
    ("x86_64", "-m64"),
    ("powerpc64", "-m64"),
    ("i686", "-m32"),
    ("i586", "-m32"),
];
/// (rustc's architecture, Apple's name for it, the deployment target rustc used by default before
/// `--print deployment-target` could say).
#[cfg(target_vendor = "apple")]
const APPLE_ARCH: [(&str, &str, &str); 4] = [
    ("aarch64", "arm64", "11.0"),
    ("arm64e", "arm64e", "11.0"),
    ("x86_64h", "x86_64h", "10.7"),
    ("x86_64", "x86_64", "10.7"),
];

#[cfg(not(any(windows, target_vendor = "apple")))]
fn push_apple_flags(_: &str, _: &mut Vec<&'static str>) {}

/// Pushes cc's host defaults (see `DEFAULT_FLAGS`), and on Apple the architecture and the
/// deployment target that rustc links with.
#[cfg(not(windows))]
fn push_default_flags(target: &str, args: &mut Vec<&'static str>) {
    args.push(join(&["-O", OPT_LEVEL]));
    for i in 0..DEFAULT_FLAGS.len() {
        args.push(DEFAULT_FLAGS[i]);
    }
    for i in 0..WORD_SIZE.len() {
        if starts_with(target, WORD_SIZE[i].0) {
            args.push(WORD_SIZE[i].1);
            break;
        }
    }
    push_apple_flags(target, args);
}

/// On Apple hosts, the architecture and the deployment target that rustc links with.
#[cfg(target_vendor = "apple")]
fn push_apple_flags(target: &str, args: &mut Vec<&'static str>) {
    let mut end = 0;
    while end < target.len() && target.as_bytes()[end] != b'-' {
        end += 1;
    }
    let arch = &target[..end];
    for i in 0..APPLE_ARCH.len() {
        let (rust, apple, fallback) = APPLE_ARCH[i];
        if arch == rust {
            args.push("-arch");
            args.push(apple);
            let version = deployment_target(fallback);
            args.push(join(&["-mmacosx-version-min=", version]));
            break;
        }
    }
}

/// The macOS deployment target that rustc links the proc macro with, so that the linker does
/// not warn of objects built for a newer one: MACOSX_DEPLOYMENT_TARGET, else rustc's own
/// default, else `fallback`.
#[cfg(target_vendor = "apple")]
fn deployment_target(fallback: &'static str) -> &'static str {
    if let Some(version) = var("MACOSX_DEPLOYMENT_TARGET") {
        if !trim(version).is_empty() {
            return version;
        }
    }
    let mut rustc = Command::new(rustc_path());
    rustc.arg("--print").arg("deployment-target");
    if let Ok(output) = rustc.output() {
        let printed = trim(lossy(&output.stdout));
        let key = "deployment_target=";
        if output.status.success() && starts_with(printed, key) {
            return &printed[key.len()..];
        }
    }
    fallback
}

/// What every unit's compiler run has after the compiler and its flags: the include paths and
/// this build's flags, in an array with room for a unit's words after them, and how many words
/// it holds. No -Wall or -Wextra: the core is held to no warnings under both (and
/// -Wpedantic, -Werror) by its own tests, and here they cost 4% of the compiler's work for
/// nothing to show.
#[cfg(not(windows))]
fn shared_tail(
    core: &'static Path,
    out_dir: &'static Path,
    cxx: &Cxx,
) -> ([&'static OsStr; MAX_TAIL], usize) {
    let flags = overrides(cxx.named);
    // A default that CRATE_CC_NO_DEFAULTS leaves out and a shared library needs.
    let pic = if cxx.no_defaults { "-fPIC" } else { "" };
    // (flag, path after it); an empty flag is left out.
    let entries: [(&str, Option<&'static Path>); TAIL_ENTRIES] = [
        ("-I", Some(core)),
        ("-I", Some(out_dir)),
        ("-std=c++17", None),
        (flags[0], None),
        (flags[1], None),
        (pic, None),
    ];
    let mut tail = [OsStr::new(""); MAX_TAIL];
    let mut n = 0;
    for i in 0..entries.len() {
        if !entries[i].0.is_empty() {
            tail[n] = OsStr::new(entries[i].0);
            n += 1;
        }
        if let Some(path) = entries[i].1 {
            tail[n] = path.as_os_str();
            n += 1;
        }
    }
    (tail, n)
}

/// What every unit's compiler run shares, the units, and the job slots they run on.
#[cfg(not(windows))]
struct Units<'a> {
    /// The compiler as it is run (`Cxx::wrapped`).
    compiler: &'a [&'static str],
    /// `shared_tail`'s words, `shared` of them.
    tail: [&'static OsStr; MAX_TAIL],
    shared: usize,
    out_dir: &'a Path,
    count: usize,
    jobserver: Option<&'a File>,
    slots: &'a [u8],
    not_run: &'a [&'a str],
}

/// Starts the compiler of unit `k` (on slot k - 1; the first unit on the script's own), then those
/// of the units after it, then waits for them, the last first: each slot goes back as its
/// compiler is seen to end. What a compiler prints goes to a file beside its object. Returns
/// 1 + the first unit whose compiler failed, or 0. Each running compiler is held in a frame of
/// its own, so that no array of them is built.
#[cfg(not(windows))]
fn compile_units(units: &Units, k: usize) -> usize {
    let n = units.shared;
    let mut tail = units.tail;
    tail[n] = OsStr::new("-o");
    tail[n + 1] = unit(units.out_dir, k, ".o").as_os_str();
    tail[n + 2] = OsStr::new("-c");
    tail[n + 3] = unit(units.out_dir, k, ".cpp").as_os_str();
    let mut command = command(units.compiler, &tail[..n + UNIT_WORDS]);
    let log = unit(units.out_dir, k, ".stderr");
    // Borrowed before the file is made, so that no call comes between the file and its move.
    let command: &mut Command = &mut command;
    match File::create(log) {
        Ok(log) => {
            command.stderr(log);
        }
        Err(_err) => {}
    }
    let mut child = match command.spawn() {
        Ok(child) => ManuallyDrop::new(child),
        Err(err) => {
            // Every slot goes back: the script ends here.
            jobserver::give_back(units.jobserver, &units.slots[..units.count - 1]);
            fail_at(units.not_run, &err, &[INSTALL])
        }
    };
    let mut failed = 0;
    if k + 1 < units.count {
        failed = compile_units(units, k + 1);
    }
    let ok = match child.wait() {
        Ok(status) => status.success(),
        Err(_) => false,
    };
    if k > 0 {
        jobserver::give_back(units.jobserver, &units.slots[k - 1..k]);
    }
    if ok {
        failed
    } else {
        k + 1
    }
}

/// Passes on what the compilers printed as warnings where every one succeeded, as cc does; once
/// where the units' compilers all said the same (of the command line, say). Returns what the
/// compiler of unit `failed - 1` printed, where one failed.
#[cfg(not(windows))]
fn pass_on_output(out_dir: &Path, count: usize, failed: usize) -> &'static str {
    let mut said = "";
    for k in 0..count {
        let before = said;
        if let Ok(bytes) = fs::read(unit(out_dir, k, ".stderr")) {
            said = lossy(bytes.leak());
        }
        if failed == k + 1 {
            break;
        }
        if failed == 0 && said != before {
            let mut at = 0;
            while at < said.len() {
                let (line, next) = line_at(said, at);
                say(&["cargo:warning=", line]);
                at = next;
            }
        }
    }
    said
}

/// Fails the build after the compiler of unit `failed - 1` failed, which printed `said`: saying
/// the compiler has no C++17 where it does not compile the C++17 test file, else with what it
/// printed.
#[cfg(not(windows))]
fn fail_compile(cxx: &Cxx, not_run: &[&str], out_dir: &Path, said: &str, failed: usize) -> ! {
    let probe = write_probe(out_dir);
    let tail = [
        OsStr::new("-std=c++17"),
        OsStr::new("-fsyntax-only"),
        probe.as_os_str(),
    ];
    let probed = run(cxx.named, &tail, not_run, &[INSTALL]);
    check_cxx17(probed, cxx.named[0], cxx.origin);
    eprint!("{}", said);
    let source = shown(unit(out_dir, failed - 1, ".cpp").as_os_str());
    fail(&["compiling ", source, " failed"])
}

/// The C++ library cc links for the host: libc++ on Apple and the BSDs that use it, libstdc++
/// elsewhere.
#[cfg(any(target_vendor = "apple", target_os = "freebsd", target_os = "openbsd"))]
const HOST_CXX_LIBRARY: &str = "c++";
#[cfg(target_os = "android")]
const HOST_CXX_LIBRARY: &str = "c++_shared";
#[cfg(not(any(
    windows,
    target_vendor = "apple",
    target_os = "freebsd",
    target_os = "openbsd",
    target_os = "android"
)))]
const HOST_CXX_LIBRARY: &str = "stdc++";

/// The C++ library to link, as cc picks it: `CXXSTDLIB` where set (empty: none), else the one a
/// `-stdlib=` flag of the compiler or its flags compiled against (objects built against libc++'s
/// headers and linked with libstdc++ load, then misbehave), else the host's.
#[cfg(not(windows))]
fn cxx_library(vars: &Vars, args: &[&'static str]) -> &'static str {
    if let Some((value, _)) = vars.get("CXXSTDLIB", AS_IS) {
        return value;
    }
    match stdlib_flag(args) {
        Some(library) => library,
        None => HOST_CXX_LIBRARY,
    }
}

/// Archives the objects as cc does, with one archiver run, and tells cargo to link the archive and
/// the C++ library.
#[cfg(not(windows))]
fn archive_and_link(vars: &Vars, out_dir: &Path, count: usize, stdlib: &str) {
    let args = new_list();
    match vars.get("AR", BLANK_UNSET) {
        Some((value, _)) => tool(value, args),
        None => tool("ar", args),
    }
    if let Some((flags, _)) = vars.get("ARFLAGS", AS_IS) {
        words(flags, args);
    }
    args.push("crs");
    let args: &'static Vec<&str> = args;
    let archive = path_in(out_dir, "libcobaltfence_core.a");
    let _ = fs::remove_file(archive);
    let shown_archiver = args[0];
    // The archive, then the objects.
    let mut tail = [archive.as_os_str(); 1 + MAX_UNITS];
    for k in 0..count {
        tail[1 + k] = unit(out_dir, k, ".o").as_os_str();
    }
    let tail = &tail[..1 + count];
    let not_run = [
        "could not run the archiver `",
        shown_archiver,
        "` (set AR to choose another): ",
    ];
    let output = run(args, tail, &not_run, &[]);
    if !output.status.success() {
        eprint!("{}", lossy(&output.stderr));
        let head = ["archiving the core with `", shown_archiver, "` failed ("];
        fail_at(&head, &output.status, &[")"]);
    }
    say(&[
        "cargo:rustc-link-search=native=",
        shown(out_dir.as_os_str()),
    ]);
    say(&["cargo:rustc-link-lib=static=", LIB]);
    if !stdlib.is_empty() {
        say(&["cargo:rustc-link-lib=", stdlib]);
    }
}

// --- What both hosts' compiles share -------------------------------------------------------------

/// The optimisation level of the core: the cheapest to compile at which its calls stay within
/// the per-call targets against a plain-Rust macro (bench/README.md has the figures). `-O0` for g++
/// and clang++; MSVC's is in build/windows.rs.
const OPT_LEVEL: &str = "0";

/// The compiler as the CXX variables name it (see `Vars::get`), else `default`; and where it came
/// from, for messages.
fn cxx_named(vars: &Vars, default: &'static str) -> (&'static str, &'static str) {
    match vars.get("CXX", BLANK_UNSET) {
        Some((value, name)) => (value, join(&["from ", name])),
        None => {
            let origin = [
                "the default on ",
                vars.target,
                "; set CXX to choose another",
            ];
            (default, join(&origin))
        }
    }
}

/// The C++ library that the last `-stdlib=` flag among `args` compiles against, if any.
fn stdlib_flag(args: &[&'static str]) -> Option<&'static str> {
    let mut library = None;
    for i in 0..args.len() {
        if starts_with(args[i], STDLIB_FLAG) {
            library = Some(&args[i][STDLIB_FLAG.len()..]);
        }
    }
    library
}

/// What starts a `-stdlib=` flag, before the library's name.
const STDLIB_FLAG: &str = "-stdlib=lib";

/// (the user's flag, or its start where it ends with `=`; the flag that undoes it; its place
/// among the overrides): flags of the user's (`CXXFLAGS`, which distributions and CI setups set
/// for every crate of a build, this host crate's too) that the core cannot be built with.
/// - `-flto`: with g++ the object would hold only intermediate code, which the archive does not
///   index, so the proc macro would link without the core and rustc could not load it.
/// - `-fsanitize=`: instrumented code needs its runtime in the program, and rustc has none, so
///   rustc could not load the proc macro either.
const UNDONE: [(&str, &str, usize); 3] = [
    ("-flto", "-fno-lto", 0),
    ("-flto=", "-fno-lto", 0),
    ("-fsanitize=", "-fno-sanitize=all", 1),
];

/// The flags that undo those of `UNDONE` found in `args`, each once (empty strings where none);
/// they come after the user's, and the last of a pair counts.
fn overrides(args: &[&str]) -> [&'static str; 2] {
    let mut flags = [""; 2];
    for i in 0..args.len() {
        let arg = args[i];
        for k in 0..UNDONE.len() {
            let (given, undo, place) = UNDONE[k];
            let found = if ends_with(given, "=") {
                starts_with(arg, given)
            } else {
                arg == given
            };
            if found {
                flags[place] = undo;
            }
        }
    }
    flags
}

fn write(path: &Path, text: &str) {
    if let Err(err) = fs::write(path, text) {
        fail_at(&["cannot write ", shown(path.as_os_str()), ": "], &err, &[]);
    }
}

/// Opens the unit and the C++17 test file: a compiler in an older mode may accept much of the
/// core with warnings, and must fail instead.
const CXX17_GUARD: &str = "\
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error \"C++17 is not enabled\"
#endif
";

/// Compiled after the guard when the core did not compile, so that a compiler without C++17
/// fails the build with one message instead of a page of template errors.
const CXX17_PROBE: &str = "\
template <class... T> constexpr int count = (0 + ... + sizeof(T));
inline constexpr int probe = count<int, char>;
";

/// Writes the C++17 test file and returns its path.
fn write_probe(out_dir: &Path) -> &'static Path {
    let probe = path_in(out_dir, "cxx17_probe.cpp");
    write(probe, join(&[CXX17_GUARD, CXX17_PROBE]));
    probe
}

/// Fails unless the compiler (the user's, with the user's flags and those that ask for C++17 and
/// a syntax check: a few milliseconds) compiled the C++17 test file, as `output` says. `shown`
/// and `origin` name it for the message.
fn check_cxx17(output: &Output, shown: &str, origin: &str) {
    if output.status.success() {
        return;
    }
    let printed = join(&[lossy(&output.stderr), lossy(&output.stdout)]);
    // The first line that says something.
    let mut said = "";
    let mut at = 0;
    while said.is_empty() && at < printed.len() {
        let (line, next) = line_at(printed, at);
        said = trim(line);
        at = next;
    }
    // macOS's `c++` without the command line tools is a stub that runs and fails.
    let hint = if contains(said, "xcrun: error") {
        "; `xcode-select --install` installs the command line tools"
    } else {
        ""
    };
    let head = [
        "cobaltfence needs a C++17 compiler, and `",
        shown,
        "` (",
        origin,
        ") did not compile a C++17 test file with this build's flags (",
    ];
    fail_at(&head, &output.status, &["); it said: ", said, hint])
}

/// What follows the message that a C++ compiler could not be run.
const INSTALL: &str = "\nInstall one:\n\
         \x20 Debian, Ubuntu:  sudo apt-get install g++\n\
         \x20 Fedora:          sudo dnf install gcc-c++\n\
         \x20 Alpine:          sudo apk add g++\n\
         \x20 macOS:           xcode-select --install\n\
         \x20 Windows (MSVC):  the Visual Studio Build Tools, \"Desktop development with C++\"\n\
         \x20 Windows (GNU):   MSYS2's mingw-w64-x86_64-gcc, with its bin folder on PATH";

/// The start of the message that the C++ compiler `name` (from `origin`) could not be run.
fn no_compiler_head<'a>(name: &'a str, origin: &'a str) -> [&'a str; 5] {
    [
        "cobaltfence needs a C++17 compiler, and could not run `",
        name,
        "` (",
        origin,
        "): ",
    ]
}

// --- Helpers -------------------------------------------------------------------------------------

/// `head` then `tail` as a program and its arguments, each as an `&OsStr` (an empty `head`: the
/// program is `tail`'s first). The one place a `Command` is built: every other shape is code that
/// rustc builds again.
fn command(head: &[&str], tail: &[&OsStr]) -> ManuallyDrop<Command> {
    let mut args = tail;
    let program = if head.is_empty() {
        args = &tail[1..];
        tail[0]
    } else {
        OsStr::new(head[0])
    };
    // Never dropped: a `Command`'s drop (its environment map's among it) is a fifth of this
    // script's compile, and the script exits soon after.
    let mut command = ManuallyDrop::new(Command::new(program));
    for i in 1..head.len() {
        command.arg(OsStr::new(head[i]));
    }
    for i in 0..args.len() {
        command.arg(args[i]);
    }
    command
}

/// Runs `head` then `tail` (see `command`) and returns what it did; exits saying `not_run`, the
/// error and `after` when it cannot be run.
fn run(head: &[&str], tail: &[&OsStr], not_run: &[&str], after: &[&str]) -> &'static Output {
    match command(head, tail).output() {
        Ok(output) => Box::leak(Box::new(output)),
        Err(err) => fail_at(not_run, &err, after),
    }
}

fn var_os(name: &str) -> Option<OsString> {
    env::var_os(name)
}

/// A variable's value, where it is set and valid UTF-8.
fn var(name: &str) -> Option<&'static str> {
    match var_os(name) {
        Some(value) => match value.into_string() {
            Ok(value) => Some(keep(value)),
            Err(_) => None,
        },
        None => None,
    }
}

/// Appends the words of `text` (split at ASCII whitespace, as cc splits flags) to `out`.
#[cfg(not(windows))]
fn words(text: &'static str, out: &mut Vec<&'static str>) {
    let bytes = text.as_bytes();
    let mut start = 0;
    for i in 0..=bytes.len() {
        if i == bytes.len() || bytes[i].is_ascii_whitespace() {
            if start < i {
                out.push(&text[start..i]);
            }
            start = i + 1;
        }
    }
}

/// The line of `text` that starts at byte `at` (without its line break), and where the next
/// one starts.
fn line_at(text: &str, at: usize) -> (&str, usize) {
    let bytes = text.as_bytes();
    let mut end = at;
    while end < bytes.len() && bytes[end] != b'\n' {
        end += 1;
    }
    let next = end + 1;
    if end > at && bytes[end - 1] == b'\r' {
        end -= 1;
    }
    (&text[at..end], next)
}

/// `text` without ASCII whitespace at either end.
fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let mut start = 0;
    let mut end = bytes.len();
    while start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &text[start..end]
}

fn starts_with(text: &str, part: &str) -> bool {
    text.as_bytes().starts_with(part.as_bytes())
}

fn ends_with(text: &str, part: &str) -> bool {
    text.as_bytes().ends_with(part.as_bytes())
}

fn contains(text: &str, part: &str) -> bool {
    let mut at = 0;
    while at + part.len() <= text.len() {
        if text.as_bytes()[at..].starts_with(part.as_bytes()) {
            return true;
        }
        at += 1;
    }
    false
}

/// `text`, kept until the script exits (nothing is freed, as said at the top).
fn keep(text: String) -> &'static str {
    Box::leak(Box::new(text))
}

/// A name or path as text for a message or a cargo instruction.
fn shown(name: &OsStr) -> &'static str {
    keep(name.to_string_lossy().into_owned())
}

/// What a program printed, as text.
fn lossy(bytes: &[u8]) -> &'static str {
    keep(String::from_utf8_lossy(bytes).into_owned())
}

fn join(parts: &[&str]) -> &'static str {
    let text = new_text();
    for i in 0..parts.len() {
        text.push_str(parts[i]);
    }
    text
}

/// A text and a list that are never freed (see `keep`): nothing to drop while they are filled,
/// so no unwinding path at each call made meanwhile.
fn new_text() -> &'static mut String {
    Box::leak(Box::new(String::new()))
}

#[cfg(not(windows))]
fn new_list() -> &'static mut Vec<&'static str> {
    Box::leak(Box::new(Vec::new()))
}

/// Prints `parts` and a line break on stdout, for cargo.
fn say(parts: &[&str]) {
    println!("{}", join(parts));
}

/// `path`, kept until the script exits.
fn keep_path(path: PathBuf) -> &'static Path {
    Path::new(keep_os(path.into_os_string()))
}

/// `dir`/`name`, kept.
fn path_in(dir: &Path, name: &str) -> &'static Path {
    keep_path(dir.join(name))
}

fn push_line(out: &mut String, parts: &[&str]) {
    for i in 0..parts.len() {
        out.push_str(parts[i]);
    }
    out.push('\n');
}

/// `text`, kept until the script exits.
fn keep_os(text: OsString) -> &'static OsStr {
    Box::leak(Box::new(text))
}

fn fail(parts: &[&str]) -> ! {
    fail_at(parts, &"", &[])
}

/// Exits, saying `head`, then what `detail` says (an error or an exit status), then `tail`.
fn fail_at(head: &[&str], detail: &dyn Display, tail: &[&str]) -> ! {
    eprintln!("error: {}{}{}", join(head), detail, join(tail));
    process::exit(1);
}
