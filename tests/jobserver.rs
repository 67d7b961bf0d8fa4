// The build script's jobserver client: which flags it reads, and tokens taken from and given back
// to a real pipe.

#[path = "../toolchain/jobserver.rs"]
#[allow(dead_code)]
mod jobserver;

#[test]
fn reads_the_last_auth_flag() {
    let cases: &[(&str, Option<&str>)] = &[
        ("-j --jobserver-fds=6,7 --jobserver-auth=6,7", Some("6,7")),
        ("-j2 --jobserver-fds=3,4", Some("3,4")),
        ("--jobserver-auth=fifo:/tmp/x -j", Some("fifo:/tmp/x")),
        ("--jobserver-auth=3,4 --jobserver-auth=8,9", Some("8,9")),
        ("-j4", None),
        ("", None),
        ("--jobserver-authx=3,4", None),
    ];
    for (flags, want) in cases {
        assert_eq!(jobserver::auth(flags), *want, "{}", flags);
    }
}

#[cfg(unix)]
#[test]
fn takes_and_gives_back_tokens_through_a_fifo() {
    use std::io::{Read, Write};
    use std::process::Command;

    let dir = std::env::temp_dir().join(format!("cobaltfence-jobserver-{}", std::process::id()));
    let _ = std::fs::remove_dir_all(&dir);
    std::fs::create_dir_all(&dir).unwrap();
    let fifo = dir.join("fifo");
    assert!(Command::new("mkfifo")
        .arg(&fifo)
        .status()
        .unwrap()
        .success());
    // Holds the fifo open for both ends, as cargo does, with two tokens in it.
    let mut pool = std::fs::OpenOptions::new()
        .read(true)
        .write(true)
        .open(&fifo)
        .unwrap();
    pool.write_all(b"ab").unwrap();

    std::env::set_var(
        "CARGO_MAKEFLAGS",
        format!("-j --jobserver-auth=fifo:{}", fifo.display()),
    );
    let client = jobserver::Client::from_env().expect("a client for the fifo");
    let first = client.acquire().expect("a first token");
    let second = client.acquire().expect("a second token");
    // Both bytes taken: they go back, as they came, once the jobs are done.
    first.release(Some(&client));
    second.release(Some(&client));
    // The script's own job writes nothing.
    jobserver::Token::Own.release(Some(&client));
    // A marker after them: had the own job written a byte, it would stand before the marker.
    pool.write_all(b"z").unwrap();
    let mut back = [0u8; 3];
    pool.read_exact(&mut back).unwrap();
    assert_eq!(back[2], b'z');
    back[..2].sort_unstable();
    assert_eq!(&back[..2], b"ab");

    // A regular file is no jobserver.
    let plain = dir.join("plain");
    std::fs::write(&plain, b"").unwrap();
    std::env::set_var(
        "CARGO_MAKEFLAGS",
        format!("--jobserver-auth=fifo:{}", plain.display()),
    );
    assert!(jobserver::Client::from_env().is_none());
    std::env::set_var("CARGO_MAKEFLAGS", "-j8");
    assert!(jobserver::Client::from_env().is_none());
    let _ = std::fs::remove_dir_all(&dir);
}
