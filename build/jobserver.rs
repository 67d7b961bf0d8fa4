// The client of cargo's jobserver: the job slots the core's units beyond the first run on.
//
// Cargo names the jobserver in `CARGO_MAKEFLAGS`: `--jobserver-auth=fifo:PATH`, or `R,W`, the two
// ends of a pipe that the script inherits. A slot is a byte read from it, written back when the
// compiler run on it ends. Slots are taken without waiting: one that another crate holds is not
// worth a delay, and a read that waits could wait for a slot that cargo never gives back while it
// waits for this script. So slots are taken only where the host's `O_NONBLOCK` is known.

use std::fs::{File, OpenOptions};
use std::io::{Read, Write};
use std::mem::ManuallyDrop;
use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};

use crate::{join, starts_with, var, MAX_UNITS};

/// The keys that name the jobserver, the older one of GNU make before 4.2 included. The last one
/// in `CARGO_MAKEFLAGS` counts.
const AUTH_KEYS: [&str; 2] = ["--jobserver-auth=", "--jobserver-fds="];

/// What starts the fifo form's value, before the path.
const FIFO: &str = "fifo:";

/// The jobserver and the job slots taken from it beyond the script's own: the bytes read, up to
/// one for each unit after the first. No jobserver and no slot where none can be read without
/// waiting: none named (a script run by hand), a name that leads to no fifo (cargo's descriptors
/// not inherited, a regular file, a directory), a host whose `O_NONBLOCK` is not known, or the
/// pipe form on a host other than Linux, whose `/dev/fd` cannot open a pipe with flags of its own.
pub fn take_slots() -> (Option<&'static File>, &'static [u8]) {
    let flags = match nonblock() {
        Some(flags) => flags,
        None => return (None, &[]),
    };
    let auth = auth();
    let path = if starts_with(auth, FIFO) {
        &auth[FIFO.len()..]
    } else if cfg!(any(target_os = "linux", target_os = "android")) && !auth.is_empty() {
        // Opened anew, so that the flags are this script's own and cargo's descriptor is left
        // as it is; read and written, as both ends are the same pipe.
        join(&["/dev/fd/", auth])
    } else {
        return (None, &[]);
    };
    let mut options = OpenOptions::new();
    options.read(true).write(true).custom_flags(flags);
    // Never dropped, nor the result that holds it (see build.rs).
    let end: &'static File = match options.open(path) {
        Ok(end) => Box::leak(Box::new(ManuallyDrop::new(end))),
        Err(_err) => return (None, &[]),
    };
    match end.metadata() {
        Ok(meta) if meta.file_type().is_fifo() => {}
        _ => return (None, &[]),
    }
    let slots = [0u8; MAX_UNITS - 1].to_vec().leak();
    let mut taken = 0;
    while taken < slots.len() {
        match (&mut &*end).read(&mut slots[taken..taken + 1]) {
            Ok(1) => taken += 1,
            _ => break,
        }
    }
    (Some(end), &slots[..taken])
}

/// The value of the last key of `AUTH_KEYS` in `CARGO_MAKEFLAGS`, up to a space or a comma: a
/// fifo's path, or the read end of a pipe (enough, as both ends are the same pipe). Empty where
/// there is none.
fn auth() -> &'static str {
    let flags = var("CARGO_MAKEFLAGS").unwrap_or_default();
    let bytes = flags.as_bytes();
    let mut auth = "";
    for at in 0..bytes.len() {
        for k in 0..AUTH_KEYS.len() {
            let key = AUTH_KEYS[k];
            if bytes[at..].starts_with(key.as_bytes()) {
                let start = at + key.len();
                let mut end = start;
                while end < bytes.len() && bytes[end] != b' ' && bytes[end] != b',' {
                    end += 1;
                }
                auth = &flags[start..end];
            }
        }
    }
    auth
}

/// Writes `slots` back to the jobserver.
pub fn give_back(jobserver: Option<&File>, slots: &[u8]) {
    if let Some(end) = jobserver {
        let _ = (&mut &*end).write(slots);
    }
}

/// `O_NONBLOCK` of the hosts where its value is known, from the header that defines it; none
/// elsewhere. The first that matches counts. The toolchains script's jobs stage checks what this
/// gives on rustc's targets, and renames the host's architecture in it to see a host outside it
/// compile one unit.
#[allow(unreachable_code)]
fn nonblock() -> Option<i32> {
    // Linux's include/uapi/asm-generic/fcntl.h, which the headers of these architectures take
    // it from (arch/<arch>/include/uapi/asm/fcntl.h where there is one).
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(
            target_arch = "x86",
            target_arch = "x86_64",
            target_arch = "arm",
            target_arch = "aarch64",
            target_arch = "powerpc",
            target_arch = "powerpc64",
            target_arch = "riscv32",
            target_arch = "riscv64",
            target_arch = "s390x",
            target_arch = "loongarch64",
            target_arch = "m68k",
            target_arch = "csky",
            target_arch = "hexagon",
        )
    ))]
    return Some(0o4000);
    // Linux's arch/mips/include/uapi/asm/fcntl.h, for every release of MIPS.
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(
            target_arch = "mips",
            target_arch = "mips64",
            target_arch = "mips32r6",
            target_arch = "mips64r6",
        )
    ))]
    return Some(0x80);
    // Linux's arch/sparc/include/uapi/asm/fcntl.h, for 32 and 64 bits.
    #[cfg(all(
        any(target_os = "linux", target_os = "android"),
        any(target_arch = "sparc", target_arch = "sparc64")
    ))]
    return Some(0x4000);
    // sys/fcntl.h of macOS (xnu's bsd/sys/fcntl.h) and of the BSDs, on every architecture.
    #[cfg(any(
        target_os = "macos",
        target_os = "freebsd",
        target_os = "netbsd",
        target_os = "openbsd",
        target_os = "dragonfly",
    ))]
    return Some(0x4);
    // illumos's usr/src/uts/common/sys/fcntl.h, as Solaris's.
    #[cfg(any(target_os = "solaris", target_os = "illumos"))]
    return Some(0x80);
    None
}
