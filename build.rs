// Fixes the compiler version the macros serve and compiles the C++ core, a few unity files at once.

use std::env;
use std::ffi::OsString;
use std::fs::{self, File};
use std::path::{Path, PathBuf};
use std::process::{self, Child, Command};

#[path = "toolchain/rustc_version.rs"]
mod rustc_version;
#[path = "toolchain/units.rs"]
mod units;

use rustc_version::{Channel, Compiler};
use units::{Unit, UNITS};

/// The optimisation levels of the core, chosen by measurement (g++ 12, x86-64): instructions of g++
/// for the largest unit and for all of them, and of rustc per call above a plain-Rust macro with
/// the same output, for a `#[since]` that holds and for an `#[attr(.., const)]`, where the limit is
/// 2% of what a call of that macro costs rustc: about 15.5k and 18.2k. The first rows are of the
/// core as two units, before its headers stopped including <utility>, <type_traits> and <limits>.
///
/// | level                                  | largest unit | all units | per call: since, const |
/// |----------------------------------------|--------------|-----------|------------------------|
/// | -O0                                    | 2.1 G        | 3.5 G     | 33.1k, 64.0k           |
/// | -Og                                    | 2.3 G        | 3.8 G     | 14.0k, 21.4k           |
/// | -O1                                    | 4.1 G        | 8.2 G     | 10.9k, 15.1k           |
/// | -O2                                    | 6.2 G        | 12.4 G    |                        |
/// | -O1 tokens, -Og macros                 | 2.8 G        | 5.1 G     | 12.3k, 16.8k           |
/// | the same as four units                 | 1.6 G        | 5.4 G     | 12.3k, 16.7k           |
/// | the same as five units                 | 1.4 G        | 5.6 G     | 12.2k, 16.8k           |
/// | six units, since's shortcut            | 1.3 G        | 5.9 G     | 9.4k, 16.5k            |
/// | seven units                            | 1.1 G        | 6.2 G     | 9.3k, 16.3k            |
/// | seven units, rebalanced                | 0.95 G       | 6.3 G     | 9.3k, 16.4k            |
/// | the bridge's answers by slices         | 0.95 G       | 6.3 G     | 9.2k, 15.0k            |
/// | the cursor at -Og too                  | 0.93 G       | 5.9 G     | 9.2k, 14.9k            |
/// | the result encoding too (units.rs)     | 0.93 G       | 5.6 G     | 9.8k, 15.7k            |
///
/// A user's build waits for the largest unit; for a crate with 1,000 gated items each 10k of
/// instructions per call is 10 M instructions of rustc, a few milliseconds, against about 0.4 s per
/// 1 G of g++. So the cheapest build wins as long as calls stay within their limits: -O1 only for
/// the units every call spends most of its time in, -Og for the rest (-O0 and -Og alone miss the
/// limit for const). Seven units side by side end the C++ build in well under half the time of two
/// where cargo has the cores, for 20% more compile work in all (each unit starts with about 0.15 G
/// of headers): from four cores up that ends sooner, on two it costs some 5% more than six units.
const OPT_LEVEL: u32 = 1;

fn main() {
    println!("cargo:rerun-if-env-changed=RUSTC");
    println!("cargo:rerun-if-env-changed=RUSTC_WRAPPER");
    rerun_if_cxx_env_changed();
    println!("cargo:rerun-if-changed=build.rs");
    // Directories: cargo reruns the script when any file in them changes.
    println!("cargo:rerun-if-changed=toolchain");
    println!("cargo:rerun-if-changed=src");
    println!("cargo:rerun-if-changed=host");

    let compiler = compiler_version();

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
    check_cxx17(&build);
    link_the_library_of_stdlib_flag(&mut build);
    let msvc = build.get_compiler().is_like_msvc();
    if msvc {
        build.flag("/std:c++17").flag("/EHsc");
    } else {
        build.flag("-std=c++17");
    }

    let out_dir =
        PathBuf::from(env::var_os("OUT_DIR").unwrap_or_else(|| fail("OUT_DIR is not set")));
    let tool = build.get_compiler();
    for object in compile_all(&out_dir, msvc, || tool.to_command()) {
        build.object(object);
    }
    // With objects only, cc archives them and tells cargo to link the archive and the C++ library.
    build.compile("cobaltfence_core");
}

/// Asks `$RUSTC_WRAPPER $RUSTC -vV`, the way cargo runs rustc (an empty wrapper is none); exits
/// with a message quoting the output when it cannot be read. `RUSTC_WORKSPACE_WRAPPER` applies to
/// workspace members only, and such tools (clippy-driver) may answer `-vV` with their own version.
fn compiler_version() -> Compiler {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| OsString::from("rustc"));
    let wrapper = env::var_os("RUSTC_WRAPPER").filter(|w| !w.is_empty());
    let (mut command, shown) = match &wrapper {
        Some(wrapper) => {
            let mut command = Command::new(wrapper);
            command.arg(&rustc);
            let shown = format!("{} {}", wrapper.to_string_lossy(), rustc.to_string_lossy());
            (command, shown)
        }
        None => (Command::new(&rustc), rustc.to_string_lossy().into_owned()),
    };
    let output = match command.arg("-vV").output() {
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

/// The variables cc reads for the compiler, its flags and the C++ library, each under the four
/// names cc looks for (`CXXFLAGS_<target>`, `CXXFLAGS_<target_>`, `HOST_CXXFLAGS`, `CXXFLAGS`):
/// older cc releases (1.0.73, Debian's) do not tell cargo, and a build script that names any
/// variable is rerun for those only, so without these a changed `CXXFLAGS` kept the old objects.
fn rerun_if_cxx_env_changed() {
    let target = env::var("TARGET").unwrap_or_default();
    let kind = if env::var("HOST").unwrap_or_default() == target {
        "HOST"
    } else {
        "TARGET"
    };
    for var in ["CXX", "CXXFLAGS", "CXXSTDLIB", "AR", "ARFLAGS"].iter() {
        println!("cargo:rerun-if-env-changed={}_{}", var, target);
        println!(
            "cargo:rerun-if-env-changed={}_{}",
            var,
            target.replace('-', "_")
        );
        println!("cargo:rerun-if-env-changed={}_{}", kind, var);
        println!("cargo:rerun-if-env-changed={}", var);
    }
    println!("cargo:rerun-if-env-changed=CRATE_CC_NO_DEFAULTS");
}

/// Links the C++ library that a `-stdlib=` flag (in `CXXFLAGS` or `CXX`) compiled against: cc
/// picks it from the target alone (libstdc++ on Linux), and objects built against libc++'s headers
/// linked with libstdc++ load, then misbehave. `CXXSTDLIB`, where set, still decides.
fn link_the_library_of_stdlib_flag(build: &mut cc::Build) {
    let target = env::var("TARGET").unwrap_or_default();
    let kind = if env::var("HOST").unwrap_or_default() == target {
        "HOST"
    } else {
        "TARGET"
    };
    let names = [
        format!("CXXSTDLIB_{}", target),
        format!("CXXSTDLIB_{}", target.replace('-', "_")),
        format!("{}_CXXSTDLIB", kind),
        "CXXSTDLIB".to_string(),
    ];
    if names.iter().any(|name| env::var_os(name).is_some()) {
        return;
    }
    let tool = match build.try_get_compiler() {
        Ok(tool) => tool,
        Err(_) => return,
    };
    let mut library = None;
    for arg in tool.args() {
        match arg.to_str() {
            Some("-stdlib=libc++") => library = Some("c++"),
            Some("-stdlib=libstdc++") => library = Some("stdc++"),
            _ => {}
        }
    }
    if let Some(library) = library {
        build.cpp_link_stdlib(library);
    }
}

/// Compiled before the core, so that a missing compiler or one without C++17 fails the build with
/// one message instead of an OS error after cc's probes or a page of template errors.
const CXX17_PROBE: &str = "\
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 201703L
#error \"C++17 is not enabled\"
#endif
template <class... T> constexpr int count = (0 + ... + sizeof(T));
inline constexpr int probe = count<int, char>;
";

/// Fails unless the C++ compiler cc chose runs and compiles a C++17 file with this build's flags
/// (a syntax check: a few milliseconds).
fn check_cxx17(build: &cc::Build) {
    let origin = cxx_origin();
    let tool = match build.try_get_compiler() {
        Ok(tool) => tool,
        Err(err) => no_compiler(&origin.0, &origin.1, &err.to_string()),
    };
    let out_dir =
        PathBuf::from(env::var_os("OUT_DIR").unwrap_or_else(|| fail("OUT_DIR is not set")));
    let probe = out_dir.join("cxx17_probe.cpp");
    if let Err(err) = fs::write(&probe, CXX17_PROBE) {
        fail(&format!("cannot write {}: {}", probe.display(), err));
    }
    let mut cmd = tool.to_command();
    if tool.is_like_msvc() {
        cmd.arg("/std:c++17").arg("/Zs");
    } else {
        cmd.arg("-std=c++17").arg("-fsyntax-only");
    }
    cmd.arg(&probe);
    let shown = cmd.get_program().to_string_lossy().into_owned();
    let output = match cmd.output() {
        Ok(output) => output,
        Err(err) => no_compiler(&shown, &origin.1, &err.to_string()),
    };
    if !output.status.success() {
        let printed = format!(
            "{}{}",
            String::from_utf8_lossy(&output.stderr),
            String::from_utf8_lossy(&output.stdout)
        );
        let said = printed
            .lines()
            .map(str::trim)
            .find(|l| !l.is_empty())
            .unwrap_or("");
        // macOS's `c++` without the command line tools is a stub that runs and fails.
        let hint = if said.contains("xcrun: error") {
            "; `xcode-select --install` installs the command line tools"
        } else {
            ""
        };
        fail(&format!(
            "cobaltfence needs a C++17 compiler, and `{}` ({}) did not compile a C++17 test file \
             with this build's flags ({}); it said: {}{}",
            shown, origin.1, output.status, said, hint
        ));
    }
}

/// The compiler's name as the user gave it and where it came from, in the order cc reads it:
/// `CXX_<target>`, `CXX_<target with underscores>`, `HOST_CXX` or `TARGET_CXX`, `CXX`.
fn cxx_origin() -> (String, String) {
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_default();
    let kind = if host == target { "HOST" } else { "TARGET" };
    let names = [
        format!("CXX_{}", target),
        format!("CXX_{}", target.replace('-', "_")),
        format!("{}_CXX", kind),
        "CXX".to_string(),
    ];
    for name in names.iter() {
        if let Ok(value) = env::var(name) {
            if !value.trim().is_empty() {
                return (value, format!("from {}", name));
            }
        }
    }
    (
        "the default C++ compiler".to_string(),
        format!("cc's default for {}; set CXX to choose another", target),
    )
}

fn no_compiler(name: &str, origin: &str, error: &str) -> ! {
    fail(&format!(
        "cobaltfence needs a C++17 compiler, and could not run `{}` ({}): {}\n\
         Install one:\n\
         \x20 Debian, Ubuntu:  sudo apt-get install g++\n\
         \x20 Fedora:          sudo dnf install gcc-c++\n\
         \x20 Alpine:          sudo apk add g++\n\
         \x20 macOS:           xcode-select --install\n\
         \x20 Windows (MSVC):  the Visual Studio Build Tools, \"Desktop development with C++\"\n\
         \x20 Windows (GNU):   MSYS2's mingw-w64-x86_64-gcc, with its bin folder on PATH",
        name, origin, error
    ))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}

/// Compiles each unit into OUT_DIR, as many at once as cargo allows and the machine has cores
/// (cc compiles one file after another); returns the objects. What the compiler prints on stderr
/// goes to a log file beside each object, so a long error message cannot fill a pipe nobody reads
/// yet; its stdout stays the build script's, as with cc.
fn compile_all(out_dir: &Path, msvc: bool, command: impl Fn() -> Command) -> Vec<PathBuf> {
    let cores = std::thread::available_parallelism().map_or(1, |n| n.get());
    let jobs = match env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
    {
        Some(n) => n.min(cores),
        None => cores,
    };
    let jobs = jobs.max(1);

    let mut objects = Vec::new();
    let mut running: Vec<Run> = Vec::new();
    let mut failure = None;
    for unit in UNITS {
        if running.len() == jobs {
            failure = failure.or(running.remove(0).finish());
        }
        if failure.is_some() {
            break;
        }
        let stem = unit
            .path
            .trim_start_matches("host/")
            .trim_end_matches(".cpp");
        let object = out_dir.join(format!("{}.o", stem));
        let log = out_dir.join(format!("{}.log", stem));
        let mut cmd = command();
        if msvc {
            cmd.arg(format!("-Fo{}", object.display()));
        } else {
            cmd.arg("-o").arg(&object);
            if !unit.hot {
                cmd.arg("-Og"); // after cc's own -O, so it wins
            }
        }
        cmd.arg("-c").arg(unit.path);
        match File::create(&log) {
            Ok(file) => cmd.stderr(file),
            Err(err) => fail(&format!("cannot create {}: {}", log.display(), err)),
        };
        match cmd.spawn() {
            Ok(child) => running.push(Run { unit, child, log }),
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
    unit: &'static Unit,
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
                Some(format!("compiling {} failed ({})", self.unit.path, status))
            }
            Err(err) => Some(format!("compiling {}: {}", self.unit.path, err)),
        }
    }
}
