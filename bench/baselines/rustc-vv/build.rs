// Reads the compiler's version as a pure-Rust crate of this kind does, and hands it to the crate.
use std::env;
use std::process::Command;

fn main() {
    println!("cargo:rerun-if-env-changed=RUSTC");
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = match Command::new(rustc).arg("-vV").output() {
        Ok(output) if output.status.success() => output,
        _ => {
            eprintln!("error: `rustc -vV` did not run");
            std::process::exit(1);
        }
    };
    let text = String::from_utf8_lossy(&output.stdout);
    for line in text.lines() {
        if let Some(release) = line.strip_prefix("release: ") {
            println!("cargo:rustc-env=BENCH_RUSTC_RELEASE={}", release);
            if release.contains("-nightly") {
                println!("cargo:rustc-cfg=bench_nightly");
            }
        }
    }
}
