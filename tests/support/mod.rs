//! The compiler under test, read from its own `rustc -vV`, so that a test can work out what the
//! macros should have decided on whichever toolchain runs it.
//!
//! The test binary is not told which rustc compiled it, so the scripts pass it in
//! COBALTFENCE_TEST_RUSTC; without it the tests ask `$RUSTC`, then `rustc` on PATH (which, under
//! `cargo +toolchain`, rustup resolves to the same toolchain).
#![allow(dead_code)]

use std::env;
use std::process::Command;

#[derive(Clone, Copy, Debug, PartialEq, Eq, PartialOrd, Ord)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

impl Date {
    pub fn new(year: u16, month: u8, day: u8) -> Date {
        Date { year, month, day }
    }

    /// Reads `YYYY-MM-DD`.
    pub fn parse(text: &str) -> Option<Date> {
        let mut parts = text.trim().split('-');
        let year = parts.next()?.parse().ok()?;
        let month = parts.next()?.parse().ok()?;
        let day = parts.next()?.parse().ok()?;
        if parts.next().is_some() || !(1..=12).contains(&month) || day == 0 {
            return None;
        }
        Some(Date { year, month, day })
    }

    pub fn next_day(self) -> Date {
        let leap = self.year % 4 == 0 && (self.year % 100 != 0 || self.year % 400 == 0);
        let length = match self.month {
            2 if leap => 29,
            2 => 28,
            4 | 6 | 9 | 11 => 30,
            _ => 31,
        };
        if self.day < length {
            Date::new(self.year, self.month, self.day + 1)
        } else if self.month < 12 {
            Date::new(self.year, self.month + 1, 1)
        } else {
            Date::new(self.year + 1, 1, 1)
        }
    }
}

impl std::fmt::Display for Date {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

#[derive(Clone, Copy, Debug, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    /// Dated as its toolchain is named: the day after the commit date.
    Nightly(Date),
    Dev,
}

#[derive(Clone, Debug)]
pub struct Compiler {
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
    /// What `rustc -vV` printed, for failure messages.
    pub verbose: String,
}

impl Compiler {
    /// Reads the output of `rustc -vV`; None when it has no readable `release:` line.
    pub fn from_verbose(verbose: &str) -> Option<Compiler> {
        let field = |name: &str| {
            verbose
                .lines()
                .find_map(|line| line.strip_prefix(name))
                .map(|rest| rest.trim().to_owned())
        };
        let release = field("release:")?;
        let release = release.split_whitespace().next()?;
        let (numbers, suffix) = match release.find('-') {
            Some(at) => (&release[..at], &release[at + 1..]),
            None => (release, ""),
        };
        let mut parts = numbers.split('.');
        if parts.next()? != "1" {
            return None;
        }
        let minor = parts.next()?.parse().ok()?;
        let patch = parts.next().map_or(Some(0), |p| p.parse().ok())?;
        let commit_date = field("commit-date:").and_then(|d| Date::parse(&d));
        let channel = if suffix.is_empty() {
            Channel::Stable
        } else if suffix.starts_with("beta") {
            Channel::Beta
        } else if suffix.starts_with("nightly") {
            match commit_date {
                Some(date) => Channel::Nightly(date.next_day()),
                None => Channel::Dev,
            }
        } else {
            Channel::Dev
        };
        Some(Compiler {
            minor,
            patch,
            channel,
            verbose: verbose.to_owned(),
        })
    }

    /// Whether the version is at or after 1.minor.patch (a missing patch counts as 0).
    pub fn since_release(&self, minor: u16, patch: Option<u16>) -> bool {
        (self.minor, self.patch) >= (minor, patch.unwrap_or(0))
    }

    /// Whether the version is at or after the nightly of `date`.
    pub fn since_date(&self, date: Date) -> bool {
        match self.channel {
            Channel::Stable | Channel::Beta => false,
            Channel::Nightly(own) => own >= date,
            Channel::Dev => true,
        }
    }

    /// Whether `stable(1.minor.patch)` holds.
    pub fn is_stable_release(&self, minor: u16, patch: Option<u16>) -> bool {
        self.channel == Channel::Stable
            && self.minor == minor
            && patch.map_or(true, |p| p == self.patch)
    }

    pub fn is_stable(&self) -> bool {
        self.channel == Channel::Stable
    }

    pub fn is_beta(&self) -> bool {
        self.channel == Channel::Beta
    }

    /// `nightly` holds on nightlies of any date and on dev compilers.
    pub fn is_nightly(&self) -> bool {
        matches!(self.channel, Channel::Nightly(_) | Channel::Dev)
    }

    pub fn nightly_date(&self) -> Option<Date> {
        match self.channel {
            Channel::Nightly(date) => Some(date),
            _ => None,
        }
    }
}

/// The rustc that compiled the tests.
pub fn rustc_path() -> String {
    env::var("COBALTFENCE_TEST_RUSTC")
        .or_else(|_| env::var("RUSTC"))
        .unwrap_or_else(|_| "rustc".to_owned())
}

pub fn compiler() -> Compiler {
    let rustc = rustc_path();
    let output = Command::new(&rustc)
        .arg("-vV")
        .output()
        .unwrap_or_else(|e| panic!("cannot run `{} -vV`: {}", rustc, e));
    let verbose = String::from_utf8_lossy(&output.stdout).into_owned();
    Compiler::from_verbose(&verbose)
        .unwrap_or_else(|| panic!("cannot read the version from `{} -vV`:\n{}", rustc, verbose))
}

/// Reads a release number as `stringify!` writes it: `1.34`, `1.34.2` or `1.34 . 2`.
pub fn release(text: &str) -> (u16, Option<u16>) {
    let text: String = text.chars().filter(|c| !c.is_whitespace()).collect();
    let mut parts = text.split('.');
    assert_eq!(parts.next(), Some("1"), "release {}", text);
    let minor = parts
        .next()
        .and_then(|m| m.parse().ok())
        .expect("minor number");
    let patch = parts.next().map(|p| p.parse().expect("patch number"));
    (minor, patch)
}
