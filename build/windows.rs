// The core on Windows hosts: one unit, compiled, archived and linked through cc, which finds MSVC
// and its environment.

use std::fmt::Display;
use std::path::Path;

use crate::{check_cxx17, cxx_named, fail_at, no_compiler_head, overrides, shown, stdlib_flag};
use crate::{sources, unit, write_probe, write_units, Vars, AS_IS, INSTALL, LIB, OPT_LEVEL};

/// MSVC's optimisation level for the core (see `OPT_LEVEL`): `/O1`, as its `/Od` inlines nothing
/// at all.
const OPT_LEVEL_MSVC: u32 = 1;

/// What the compiler is called in messages where CXX does not name it: cc chooses it.
const DEFAULT_CXX: &str = "the default C++ compiler";

/// Compiles the unit through cc, which also archives it and tells cargo to link the archive and
/// the C++ library.
pub fn compile_core(vars: &Vars, core: &Path, out_dir: &Path) {
    write_units(sources(core), out_dir, 1);
    let unit = unit(out_dir, 0, ".cpp");
    let mut build = cc::Build::new();
    build
        .cpp(true)
        .warnings(true)
        .debug(false)
        .include(core)
        .include(out_dir)
        .file(unit);
    // The compiler cc chooses, with the user's flags and before this build's.
    let plain = match build.try_get_compiler() {
        Ok(tool) => tool,
        Err(err) => {
            let (name, origin) = cxx_named(vars, DEFAULT_CXX);
            no_compiler(name, origin, &err)
        }
    };
    let mut args = Vec::new();
    for arg in plain.args() {
        args.push(shown(arg));
    }
    // cc picks the library from the target alone; the last `-stdlib=` flag decides, as on Unix.
    if vars.get("CXXSTDLIB", AS_IS).is_none() {
        if let Some(library) = stdlib_flag(&args) {
            build.cpp_link_stdlib(library);
        }
    }
    for flag in &overrides(&args) {
        if !flag.is_empty() {
            build.flag(flag);
        }
    }
    if plain.is_like_msvc() {
        build
            .opt_level(OPT_LEVEL_MSVC)
            .flag("/std:c++17")
            .flag("/EHsc");
    } else {
        build.opt_level_str(OPT_LEVEL).flag("-std=c++17");
    }
    if let Err(err) = build.try_compile(LIB) {
        fail_compile(vars, &plain, out_dir, &err);
    }
}

/// Fails the build after cc could not compile the core: saying the compiler has no C++17 where it
/// does not compile the C++17 test file, else with cc's message.
fn fail_compile(vars: &Vars, plain: &cc::Tool, out_dir: &Path, err: &cc::Error) -> ! {
    let shown = shown(plain.path().as_os_str());
    let origin = cxx_named(vars, DEFAULT_CXX).1;
    let mut probe = plain.to_command();
    if plain.is_like_msvc() {
        probe.arg("/std:c++17").arg("/Zs");
    } else {
        probe.arg("-std=c++17").arg("-fsyntax-only");
    }
    let output = match probe.arg(write_probe(out_dir)).output() {
        Ok(output) => output,
        Err(err) => no_compiler(shown, origin, &err),
    };
    check_cxx17(&output, shown, origin);
    fail_at(&[], err, &[])
}

fn no_compiler(name: &str, origin: &str, error: &dyn Display) -> ! {
    fail_at(&no_compiler_head(name, origin), error, &[INSTALL])
}
