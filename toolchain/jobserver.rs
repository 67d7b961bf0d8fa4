// The part of cargo's jobserver protocol the build script needs to run a few compilers side by
// side without ever running more than cargo allows: the script holds one job of its own, and each
// further one is a byte read from cargo's pipe (or fifo), written back when the job ends. Where
// there is no such pipe (Windows, where cargo uses a semaphore, or a script run by hand), there is
// no client and the script runs one compiler at a time.
//
// Shared by build.rs and its test (tests/jobserver.rs), so it uses nothing beyond std and nothing
// newer than Rust 1.63. Compiled without optimisation in every clean build, it spells out its
// matches instead of `?` and closures, each of which std would instantiate for its types.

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
        let flags = match std::env::var("CARGO_MAKEFLAGS") {
            Ok(flags) => flags,
            Err(_) => return None,
        };
        match auth(&flags) {
            Some(auth) => open(auth),
            None => None,
        }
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
#[allow(clippy::question_mark)] // a `?` would instantiate std's `Try` for each type
fn open(auth: &str) -> Option<Client> {
    use std::fs::OpenOptions;

    let mut read_options = OpenOptions::new();
    let mut write_options = OpenOptions::new();
    write_options.write(true);
    let (read_path, write_path) = match auth.strip_prefix("fifo:") {
        Some(path) => {
            read_options.read(true).write(true);
            (String::from(path), String::from(path))
        }
        None => {
            // Two inherited descriptors: opened again through /dev/fd, which needs no unsafe code.
            read_options.read(true);
            let (r, w) = match split_at_comma(auth) {
                Some(fds) => fds,
                None => return None,
            };
            match (dev_fd(r), dev_fd(w)) {
                (Some(r), Some(w)) => (r, w),
                _ => return None,
            }
        }
    };
    // The write end is opened only once the read end is: a fifo's write end alone would block.
    let read = match read_options.open(&read_path) {
        Ok(file) => file,
        Err(_) => return None,
    };
    let write = match write_options.open(&write_path) {
        Ok(file) => file,
        Err(_) => return None,
    };
    // A number that names some other file (cargo's descriptors not inherited) is no jobserver.
    if is_fifo(&read) && is_fifo(&write) {
        Some(Client { read, write })
    } else {
        None
    }
}

#[cfg(unix)]
fn is_fifo(file: &File) -> bool {
    use std::os::unix::fs::FileTypeExt;

    match file.metadata() {
        Ok(m) => m.file_type().is_fifo(),
        Err(_) => false,
    }
}

/// What comes before the first comma of `text`, and what comes after it.
#[cfg(unix)]
fn split_at_comma(text: &str) -> Option<(&str, &str)> {
    let bytes = text.as_bytes();
    for i in 0..bytes.len() {
        if bytes[i] == b',' {
            return Some((&text[..i], &text[i + 1..]));
        }
    }
    None
}

/// The path of descriptor `number` below /dev/fd, if `number` is one.
#[cfg(unix)]
fn dev_fd(number: &str) -> Option<String> {
    match number.parse::<u32>() {
        Ok(n) => Some(format!("/dev/fd/{}", n)),
        Err(_) => None,
    }
}

#[cfg(not(unix))]
fn open(_auth: &str) -> Option<Client> {
    None
}
