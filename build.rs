// Fixes the compiler version the macros serve and compiles the C++ core, a few unity files at once.

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command};

#[path = "toolchain/rustc_version.rs"]
mod rustc_version;

use rustc_version::{Channel, Compiler};

/// The optimisation levels of the core, chosen by measurement (g++ 12, x86-64): instructions of g++
/// for the two units (the larger, then both) and for the core as one unit, and of rustc per call
/// above a plain-Rust macro with the same output, for a `#[since]` that holds and for an
/// `#[attr(.., const)]`, where the limit is 2% of what a call of that macro costs rustc: about
/// 15.5k and 18.2k.
///
/// | level                   | larger unit | both units | one unit | per call: since, const |
/// |-------------------------|-------------|------------|----------|------------------------|
/// | -O0                     | 2.1 G       | 3.5 G      | 3.0 G    | 33.1k, 64.0k           |
/// | -Og                     | 2.3 G       | 3.8 G      | 3.4 G    | 14.0k, 21.4k           |
/// | -O1                     | 4.1 G       | 8.2 G      | 6.0 G    | 10.9k, 15.1k           |
/// | -O2                     | 6.2 G       | 12.4 G     | 9.5 G    |                        |
/// | -O1 tokens, -Og macros  | 2.8 G       | 5.1 G      |          | 12.3k, 16.8k           |
///
/// A user's build waits for the larger unit; for a crate with 1,000 gated items each 10k of
/// instructions per call is 10 M instructions of rustc, a few milliseconds, against about 0.4 s per
/// 1 G of g++. So the cheapest build wins as long as calls stay within their limits: -O1 only for
/// the unit every call spends most of its time in, -Og for the rest (-O0 and -Og alone miss the
/// limit for const). Two units side by side end the C++ build sooner than one on two cores; a
/// third would add its headers and not end sooner.
const OPT_LEVEL: u32 = 1;
/// The unit built at -Og where the compiler takes GCC's flags (MSVC keeps OPT_LEVEL for both).
const DEBUG_LEVEL_UNIT: &str = "host/unity_macros.cpp";

fn main() {
    println!("cargo:rerun-if-env-changed=RUSTC");
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=toolchain/rustc_version.rs");

    let compiler = compiler_version();
    let sources = cxx_sources();
    for source in &sources {
        println!("cargo:rerun-if-changed={}", source);
    }
    let units = unity_files(&sources);

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .warnings(true)
        .debug(false)
        .opt_level(OPT_LEVEL)
        .define(
            "COBALTFENCE_MINOR",
            Some(compiler.minor.to_string().as_str()),
        )
        .define(
            "COBALTFENCE_PATCH",
            Some(compiler.patch.to_string().as_str()),
        )
        .define(
            "COBALTFENCE_CHANNEL",
            Some(compiler.channel.code().to_string().as_str()),
        );
    if let Channel::Nightly(date) = compiler.channel {
        build
            .define(
                "COBALTFENCE_NIGHTLY_YEAR",
                Some(date.year.to_string().as_str()),
            )
            .define(
                "COBALTFENCE_NIGHTLY_MONTH",
                Some(date.month.to_string().as_str()),
            )
            .define(
                "COBALTFENCE_NIGHTLY_DAY",
                Some(date.day.to_string().as_str()),
            );
    }
    let msvc = build.get_compiler().is_like_msvc();
    if msvc {
        build.flag("/std:c++17").flag("/EHsc");
    } else {
        build.flag("-std=c++17");
    }

    let out_dir =
        PathBuf::from(env::var_os("OUT_DIR").unwrap_or_else(|| fail("OUT_DIR is not set")));
    let tool = build.get_compiler();
    for object in compile_all(&units, &out_dir, msvc, || tool.to_command()) {
        build.object(object);
    }
    // With objects only, cc archives them and tells cargo to link the archive and the C++ library.
    build.compile("cobaltfence_core");
}

/// Asks `$RUSTC -vV`; exits with a message quoting the output when it cannot be read.
fn compiler_version() -> Compiler {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let shown = rustc.to_string_lossy().into_owned();
    let output = match Command::new(&rustc).arg("-vV").output() {
        Ok(output) => output,
        Err(err) => fail(&format!("could not run `{} -vV`: {}", shown, err)),
    };
    let stdout = String::from_utf8_lossy(&output.stdout);
    if !output.status.success() {
        fail(&format!(
            "`{} -vV` failed ({}); it printed:\n{}{}",
            shown,
            output.status,
            stdout,
            String::from_utf8_lossy(&output.stderr)
        ));
    }
    match rustc_version::parse(&stdout) {
        Some(compiler) => compiler,
        None => fail(&format!(
            "could not read the compiler version from `{} -vV`; it printed:\n{}",
            shown, stdout
        )),
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}

/// Every C++ source and header of the core and of its binding, as paths relative to the crate.
fn cxx_sources() -> Vec<String> {
    let mut files = Vec::new();
    for dir in &["src", "host"] {
        let entries = match fs::read_dir(dir) {
            Ok(entries) => entries,
            Err(err) => fail(&format!("cannot list `{}`: {}", dir, err)),
        };
        for entry in entries.flatten() {
            let name = entry.file_name().to_string_lossy().into_owned();
            let is_cxx = [".cpp", ".hpp", ".h"].iter().any(|ext| name.ends_with(ext));
            if is_cxx {
                files.push(format!("{}/{}", dir, name));
            }
        }
    }
    files.sort();
    files
}

/// The translation units the crate compiles: host/unity_*.cpp, each including some of the other
/// .cpp files. Each of those must be included by exactly one of them: a file left out would only
/// show up as an undefined symbol when a user's crate links, one included twice as a duplicate.
fn unity_files(sources: &[String]) -> Vec<String> {
    let is_unity = |s: &String| s.starts_with("host/unity_") && s.ends_with(".cpp");
    let units: Vec<String> = sources.iter().filter(|s| is_unity(s)).cloned().collect();
    let mut texts = Vec::new();
    for unit in &units {
        match fs::read_to_string(Path::new(unit)) {
            Ok(text) => texts.push(text),
            Err(err) => fail(&format!("cannot read {}: {}", unit, err)),
        }
    }
    for source in sources
        .iter()
        .filter(|s| s.ends_with(".cpp") && !is_unity(s))
    {
        let line = format!("#include \"../{}\"", source);
        let mut owner: Option<&String> = None;
        for (unit, text) in units.iter().zip(&texts) {
            if text.lines().any(|l| l.trim() == line) {
                if let Some(first) = owner {
                    fail(&format!("both {} and {} include `{}`", first, unit, source));
                }
                owner = Some(unit);
            }
        }
        if owner.is_none() {
            fail(&format!("no host/unity_*.cpp includes `{}`", source));
        }
    }
    units
}

/// Compiles each unit into OUT_DIR, as many at once as cargo allows and the machine has cores
/// (cc compiles one file after another); returns the objects. What the compiler prints on stderr
/// goes to a log file beside each object, so a long error message cannot fill a pipe nobody reads
/// yet; its stdout stays the build script's, as with cc.
fn compile_all(
    units: &[String],
    out_dir: &Path,
    msvc: bool,
    command: impl Fn() -> Command,
) -> Vec<PathBuf> {
    let cores = std::thread::available_parallelism().map_or(1, |n| n.get());
    let cargo_jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok());
    let jobs = cargo_jobs.map_or(cores, |n| n.min(cores)).max(1);

    let mut objects = Vec::new();
    let mut running: Vec<Run> = Vec::new();
    let mut failure = None;
    for unit in units {
        if running.len() == jobs {
            failure = failure.or(running.remove(0).finish());
        }
        if failure.is_some() {
            break;
        }
        let stem = Path::new(unit)
            .file_stem()
            .map_or_else(|| unit.clone(), |s| s.to_string_lossy().into_owned());
        let object = out_dir.join(format!("{}.o", stem));
        let log = out_dir.join(format!("{}.log", stem));
        let mut cmd = command();
        if msvc {
            cmd.arg(format!("-Fo{}", object.display()));
        } else {
            cmd.arg("-o").arg(&object);
        }
        if !msvc && unit == DEBUG_LEVEL_UNIT {
            cmd.arg("-Og"); // after cc's own -O, so it wins
        }
        cmd.arg("-c").arg(unit);
        match File::create(&log) {
            Ok(file) => cmd.stderr(file),
            Err(err) => fail(&format!("cannot create {}: {}", log.display(), err)),
        };
        match cmd.spawn() {
            Ok(child) => running.push(Run {
                unit: unit.clone(),
                child,
                log,
            }),
            Err(err) => {
                failure = Some(format!("could not run the C++ compiler {:?}: {}", cmd, err));
                break;
            }
        }
        objects.push(object);
    }
    // Every compiler started is waited for, even after one failed, so none outlives the script.
    for run in running {
        failure = failure.or(run.finish());
    }
    if let Some(message) = failure {
        fail(&message);
    }
    objects
}

/// One compiler run of a unit.
struct Run {
    unit: String,
    child: Child,
    log: PathBuf,
}

impl Run {
    /// Waits for the compiler and passes on what it printed: as warnings when it succeeded (the
    /// way cc does), else on stderr, with the message to fail with.
    fn finish(mut self) -> Option<String> {
        let status = self.child.wait();
        let printed = fs::read_to_string(&self.log).unwrap_or_default();
        match status {
            Ok(status) if status.success() => {
                for line in printed.lines() {
                    println!("cargo:warning={}", line);
                }
                None
            }
            Ok(status) => {
                eprint!("{}", printed);
                Some(format!("compiling {} failed ({})", self.unit, status))
            }
            Err(err) => Some(format!("compiling {}: {}", self.unit, err)),
        }
    }
}
