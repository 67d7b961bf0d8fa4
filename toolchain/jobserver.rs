// The part of cargo's jobserver protocol the build script needs to run a few compilers side by
// side without ever running more than cargo allows: the script holds one job of its own, and each
// further one is a byte read from cargo's pipe (or fifo), written back when the job ends. Where
// there is no such pipe (Windows, where cargo uses a semaphore, or a script run by hand), there is
// no client and the script runs one compiler at a time.
//
// Shared by build.rs and its test (tests/jobserver.rs), so it uses nothing beyond std and nothing
// newer than Rust 1.63.

use std::fs::File;
use std::io::{ErrorKind, Read, Write};

pub struct Client {
    read: File,
    write: File,
}

/// The right to run one job.
pub enum Token {
    /// The job cargo gave the build script by running it; never written back.
    Own,
    /// A byte taken from the jobserver, to be written back.
    Byte(u8),
}

impl Client {
    /// The jobserver that cargo named in CARGO_MAKEFLAGS, if it can be opened.
    pub fn from_env() -> Option<Client> {
        let flags = std::env::var("CARGO_MAKEFLAGS").ok()?;
        open(auth(&flags)?)
    }

    /// Waits for a token; `None` when the jobserver cannot be read.
    pub fn acquire(&self) -> Option<Token> {
        let mut byte = [0u8; 1];
        loop {
            match (&self.read).read(&mut byte) {
                Ok(1) => return Some(Token::Byte(byte[0])),
                Ok(_) => return None,
                Err(err) if err.kind() == ErrorKind::Interrupted => continue,
                Err(_) => return None,
            }
        }
    }
}

impl Token {
    /// Gives the token back, so that cargo can start another job.
    pub fn release(self, client: Option<&Client>) {
        if let (Token::Byte(byte), Some(client)) = (self, client) {
            let _ = (&client.write).write_all(&[byte]);
        }
    }
}

/// The value of the last `--jobserver-auth=` (or older `--jobserver-fds=`) in `flags`.
pub fn auth(flags: &str) -> Option<&str> {
    let mut found = None;
    for word in flags.split_whitespace() {
        for prefix in ["--jobserver-auth=", "--jobserver-fds="] {
            if let Some(value) = word.strip_prefix(prefix) {
                found = Some(value);
            }
        }
    }
    found
}

#[cfg(unix)]
fn open(auth: &str) -> Option<Client> {
    use std::fs::OpenOptions;
    use std::os::unix::fs::FileTypeExt;

    let (read, write) = match auth.strip_prefix("fifo:") {
        Some(path) => {
            let read = OpenOptions::new().read(true).write(true).open(path).ok()?;
            let write = OpenOptions::new().write(true).open(path).ok()?;
            (read, write)
        }
        None => {
            // Two inherited descriptors: opened again through /dev/fd, which needs no unsafe code.
            let mut fds = auth.splitn(2, ',');
            let r: u32 = fds.next()?.parse().ok()?;
            let w: u32 = fds.next()?.parse().ok()?;
            let read = File::open(format!("/dev/fd/{}", r)).ok()?;
            let write = OpenOptions::new()
                .write(true)
                .open(format!("/dev/fd/{}", w))
                .ok()?;
            (read, write)
        }
    };
    // A number that names some other file (cargo's descriptors not inherited) is no jobserver.
    let is_fifo = |f: &File| f.metadata().map_or(false, |m| m.file_type().is_fifo());
    if is_fifo(&read) && is_fifo(&write) {
        Some(Client { read, write })
    } else {
        None
    }
}

#[cfg(not(unix))]
fn open(_auth: &str) -> Option<Client> {
    None
}
