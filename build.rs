// Fixes the compiler version the macros serve and compiles the C++ core as one translation unit.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::Path;
use std::process::{self, Command};

#[path = "toolchain/rustc_version.rs"]
mod rustc_version;

use rustc_version::{Channel, Compiler};

/// The optimisation level of the core, chosen by measurement (g++ 12, one x86-64 machine): a clean
/// build of this crate took 3.3 s at -O0, 3.8 s at -O1 and 4.5 s at -O2, and one gating call in
/// the core 38 us, 1.9 us and 1.7 us. -O1 buys nearly all of the speed for half a second, once.
const OPT_LEVEL: u32 = 1;

fn main() {
    println!("cargo:rerun-if-env-changed=RUSTC");
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed=toolchain/rustc_version.rs");

    let compiler = compiler_version();
    let sources = cxx_sources();
    for source in &sources {
        println!("cargo:rerun-if-changed={}", source);
    }
    check_unity_build(&sources);

    let mut build = cc::Build::new();
    build
        .cpp(true)
        .file("host/unity.cpp")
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
    if build.get_compiler().is_like_msvc() {
        build.flag("/std:c++17").flag("/EHsc");
    } else {
        build.flag("-std=c++17");
    }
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

/// The crate compiles host/unity.cpp alone, so each other .cpp must be included there; a file
/// left out would only show up as an undefined symbol when a user's crate links.
fn check_unity_build(sources: &[String]) {
    let unity = match fs::read_to_string(Path::new("host/unity.cpp")) {
        Ok(text) => text,
        Err(err) => fail(&format!("cannot read host/unity.cpp: {}", err)),
    };
    for source in sources {
        if source.ends_with(".cpp") && source != "host/unity.cpp" {
            let line = format!("#include \"../{}\"", source);
            if !unity.lines().any(|l| l.trim() == line) {
                fail(&format!("host/unity.cpp does not include `{}`", source));
            }
        }
    }
}
