// The build script's reading of `rustc -vV`, on outputs of real compilers and on broken ones.

#[path = "../toolchain/rustc_version.rs"]
mod rustc_version;

use rustc_version::{parse, Channel, Compiler, Date};

fn nightly(year: u16, month: u8, day: u8) -> Channel {
    Channel::Nightly(Date { year, month, day })
}

fn compiler(minor: u16, patch: u16, channel: Channel) -> Option<Compiler> {
    Some(Compiler {
        minor,
        patch,
        channel,
    })
}

#[test]
fn reads_real_outputs() {
    let cases: &[(&str, &str, Option<Compiler>)] = &[
        (
            "stable",
            "rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\n\
             commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\ncommit-date: 2026-04-14\n\
             host: x86_64-unknown-linux-gnu\nrelease: 1.95.0\nLLVM version: 22.1.2\n",
            compiler(95, 0, Channel::Stable),
        ),
        (
            "beta.N",
            "rustc 1.85.0-beta.7 (4ec3b5b4d 2025-02-09)\nbinary: rustc\n\
             commit-hash: 4ec3b5b4d0ed8c8aae6e0cd9e1cb2bbc1d4b4c3f\ncommit-date: 2025-02-09\n\
             host: aarch64-apple-darwin\nrelease: 1.85.0-beta.7\nLLVM version: 19.1.7\n",
            compiler(85, 0, Channel::Beta),
        ),
        (
            "beta without a number",
            "rustc 1.34.0-beta\nrelease: 1.34.0-beta\ncommit-date: 2019-03-01\n",
            compiler(34, 0, Channel::Beta),
        ),
        (
            "nightly: the day after the commit date",
            "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nbinary: rustc\n\
             commit-hash: e50aa6fba4e63ab34c72bf9acfd2c307c1155d1a\ncommit-date: 2026-05-19\n\
             host: x86_64-unknown-linux-gnu\nrelease: 1.97.0-nightly\nLLVM version: 22.1.4\n",
            compiler(97, 0, nightly(2026, 5, 20)),
        ),
        (
            "dev",
            "rustc 1.87.0-dev\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n\
             host: x86_64-unknown-linux-gnu\nrelease: 1.87.0-dev\nLLVM version: 20.1.1\n",
            compiler(87, 0, Channel::Dev),
        ),
        (
            "a distribution's build, no commit info",
            "rustc 1.63.0\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n\
             host: x86_64-unknown-linux-gnu\nrelease: 1.63.0\nLLVM version: 14.0.6\n",
            compiler(63, 0, Channel::Stable),
        ),
        (
            "a distribution's suffix on the release",
            "rustc 1.75.0 (82e1608df 2023-12-21) (Fedora 1.75.0-1.fc39)\n\
             release: 1.75.0-1.fc39\ncommit-date: 2023-12-21\n",
            compiler(75, 0, Channel::Stable),
        ),
        (
            "a suffix after a space, CRLF line ends, extra lines",
            "rustc 1.70.1 (built from a source tarball)\r\nbinary: rustc\r\nfeatures: x\r\n\
             release: 1.70.1 (built from a source tarball)\r\nsomething-new: 1\r\n",
            compiler(70, 1, Channel::Stable),
        ),
        (
            "Debian's rustc-web, built from a source tarball",
            "rustc 1.96.0 (ac68faa20 2026-05-25) (built from a source tarball)\nbinary: rustc\n\
             commit-hash: ac68faa20c58cbccd01ee7208bf3b6e93a7d7f96\ncommit-date: 2026-05-25\n\
             host: x86_64-unknown-linux-gnu\nrelease: 1.96.0\nLLVM version: 22.1.8\n",
            compiler(96, 0, Channel::Stable),
        ),
        (
            "nightly without a commit date is dev",
            "rustc 1.80.0-nightly\nbinary: rustc\ncommit-hash: unknown\ncommit-date: unknown\n\
             release: 1.80.0-nightly\n",
            compiler(80, 0, Channel::Dev),
        ),
        (
            "nightly with no commit-date line at all",
            "release: 1.80.0-nightly\n",
            compiler(80, 0, Channel::Dev),
        ),
        (
            "nightly with an impossible commit date",
            "commit-date: 2025-02-30\nrelease: 1.86.0-nightly\n",
            compiler(86, 0, Channel::Dev),
        ),
        (
            "large numbers",
            "release: 1.65535.65535\n",
            compiler(65535, 65535, Channel::Stable),
        ),
    ];
    for (name, output, expected) in cases {
        assert_eq!(parse(output), *expected, "{}", name);
    }
}

#[test]
fn refuses_outputs_without_a_readable_release() {
    let cases: &[(&str, &str)] = &[
        ("empty", ""),
        ("garbage", "Segmentation fault (core dumped)\n"),
        (
            "no release line",
            "rustc 1.95.0 (59807616e 2026-04-14)\nbinary: rustc\n",
        ),
        ("empty release", "release:\n"),
        ("not 1.x", "release: 2.0.0\n"),
        ("no patch", "release: 1.80\n"),
        ("letters", "release: 1.x.0\n"),
        ("minor past 16 bits", "release: 1.65536.0\n"),
        ("patch past 16 bits", "release: 1.80.99999999999999999999\n"),
        (
            "a field whose name only starts with release",
            "release-channel: 1.80.0\n",
        ),
    ];
    for (name, output) in cases {
        assert_eq!(parse(output), None, "{}", name);
    }
}

/// The nightly's date is the day after the commit: across month ends, year ends and leap days.
#[test]
fn nightly_date_is_the_day_after_the_commit() {
    let cases: &[(&str, Channel)] = &[
        ("2025-01-09", nightly(2025, 1, 10)),
        ("2025-01-31", nightly(2025, 2, 1)),
        ("2025-02-28", nightly(2025, 3, 1)),
        ("2024-02-28", nightly(2024, 2, 29)),
        ("2024-02-29", nightly(2024, 3, 1)),
        ("2100-02-28", nightly(2100, 3, 1)),
        ("2000-02-28", nightly(2000, 2, 29)),
        ("2025-04-30", nightly(2025, 5, 1)),
        ("2025-06-30", nightly(2025, 7, 1)),
        ("2025-09-30", nightly(2025, 10, 1)),
        ("2025-11-30", nightly(2025, 12, 1)),
        ("2025-12-31", nightly(2026, 1, 1)),
        ("2025-13-01", Channel::Dev),
        ("2025-04-31", Channel::Dev),
        ("2023-02-29", Channel::Dev),
        ("2025-1-09", Channel::Dev),
        ("2025-01-0x", Channel::Dev),
        ("20250109", Channel::Dev),
        ("9999-12-31", nightly(10000, 1, 1)),
    ];
    for (commit, expected) in cases {
        let output = format!("release: 1.86.0-nightly\ncommit-date: {}\n", commit);
        assert_eq!(
            parse(&output).map(|c| c.channel),
            Some(*expected),
            "commit-date {}",
            commit
        );
    }
}
