// Reads the release, channel and nightly date of a compiler from what `rustc -vV` prints.
//
// Shared by build.rs and its test (tests/rustc_version.rs), so it uses nothing beyond std and
// nothing newer than Rust 1.63.

/// The channel a compiler was released on.
// The derives are for the tests: the build script is compiled on every clean build of a user's
// crate, and each derived impl costs it compile time.
#[cfg_attr(test, derive(Debug, Clone, Copy, PartialEq, Eq))]
pub enum Channel {
    Stable,
    Beta,
    /// A nightly, with the date in its toolchain's name (`nightly-YYYY-MM-DD`).
    Nightly(Date),
    /// A locally built compiler, or a nightly that does not say when it was made.
    Dev,
}

#[cfg_attr(test, derive(Debug, Clone, Copy, PartialEq, Eq))]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

/// A compiler 1.`minor`.`patch` of one channel.
#[cfg_attr(test, derive(Debug, Clone, Copy, PartialEq, Eq))]
pub struct Compiler {
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
}

impl Channel {
    /// The number the C++ build expects in COBALTFENCE_CHANNEL.
    #[allow(dead_code)]
    pub fn code(&self) -> u8 {
        match self {
            Channel::Stable => 0,
            Channel::Beta => 1,
            Channel::Nightly(_) => 2,
            Channel::Dev => 3,
        }
    }
}

/// Reads the output of `rustc -vV`. `None` when it has no `release:` line of the form
/// `1.minor.patch`, optionally followed by a suffix.
///
/// The suffix decides the channel: `-beta` (with or without `.N`) is beta, `-nightly` is a nightly
/// dated the day after its `commit-date:` (a dev compiler when that date is missing or unreadable),
/// `-dev` is dev, and anything else (nothing, or a distribution's own suffix) is stable.
///
/// Written over bytes with plain loops: the build script is compiled on every clean build of a
/// user's crate, and `str`'s pattern searches and `parse` would each compile generic code for it.
pub fn parse(output: &str) -> Option<Compiler> {
    let output = output.as_bytes();
    let (minor, patch, suffix) = parse_release(field(output, b"release")?)?;
    let channel = match pre_release_tag(suffix) {
        Some(b"beta") => Channel::Beta,
        Some(b"nightly") => match field(output, b"commit-date").and_then(parse_date) {
            Some(commit) => match day_after(commit) {
                Some(date) => Channel::Nightly(date),
                None => Channel::Dev,
            },
            None => Channel::Dev,
        },
        Some(b"dev") => Channel::Dev,
        _ => Channel::Stable,
    };
    Some(Compiler {
        minor,
        patch,
        channel,
    })
}

/// The value of the first line `name: value`, trimmed of ASCII whitespace.
fn field<'a>(output: &'a [u8], name: &[u8]) -> Option<&'a [u8]> {
    let mut rest = output;
    while !rest.is_empty() {
        let mut end = 0;
        while end < rest.len() && rest[end] != b'\n' {
            end += 1;
        }
        let line = trim(&rest[..end]);
        rest = &rest[(end + 1).min(rest.len())..];
        if line.len() > name.len() && &line[..name.len()] == name {
            let after = trim(&line[name.len()..]);
            if !after.is_empty() && after[0] == b':' {
                return Some(trim(&after[1..]));
            }
        }
    }
    None
}

fn trim(mut s: &[u8]) -> &[u8] {
    while !s.is_empty() && s[0].is_ascii_whitespace() {
        s = &s[1..];
    }
    while !s.is_empty() && s[s.len() - 1].is_ascii_whitespace() {
        s = &s[..s.len() - 1];
    }
    s
}

/// `1.minor.patch` and whatever follows the patch number.
fn parse_release(release: &[u8]) -> Option<(u16, u16, &[u8])> {
    if release.len() < 2 || &release[..2] != b"1." {
        return None;
    }
    let (minor, rest) = number(&release[2..])?;
    if rest.is_empty() || rest[0] != b'.' {
        return None;
    }
    let (patch, rest) = number(&rest[1..])?;
    Some((minor, patch, rest))
}

/// A run of ASCII digits that fits in 16 bits, and the text after it.
fn number(s: &[u8]) -> Option<(u16, &[u8])> {
    let mut end = 0;
    let mut value: u32 = 0;
    while end < s.len() && s[end].is_ascii_digit() {
        value = value * 10 + u32::from(s[end] - b'0');
        if value > u32::from(u16::MAX) {
            return None;
        }
        end += 1;
    }
    if end == 0 {
        return None;
    }
    Some((value as u16, &s[end..]))
}

/// `beta` for `-beta.3`, `nightly` for `-nightly`; `None` when the suffix does not start with `-`.
fn pre_release_tag(suffix: &[u8]) -> Option<&[u8]> {
    if suffix.is_empty() || suffix[0] != b'-' {
        return None;
    }
    let tag = &suffix[1..];
    let mut end = 0;
    while end < tag.len() && tag[end].is_ascii_alphanumeric() {
        end += 1;
    }
    Some(&tag[..end])
}

/// Exactly `YYYY-MM-DD`, a real day of the Gregorian calendar.
fn parse_date(s: &[u8]) -> Option<Date> {
    if s.len() != 10 || s[4] != b'-' || s[7] != b'-' {
        return None;
    }
    let year = digits(&s[0..4])?;
    let month = digits(&s[5..7])? as u8;
    let day = digits(&s[8..10])? as u8;
    if month == 0 || month > 12 || day == 0 || day > days_in_month(year, month) {
        return None;
    }
    Some(Date { year, month, day })
}

/// A number written with digits only.
fn digits(s: &[u8]) -> Option<u16> {
    match number(s) {
        Some((value, [])) => Some(value),
        _ => None,
    }
}

fn is_leap_year(year: u16) -> bool {
    (year % 4 == 0 && year % 100 != 0) || year % 400 == 0
}

fn days_in_month(year: u16, month: u8) -> u8 {
    match month {
        2 if is_leap_year(year) => 29,
        2 => 28,
        4 | 6 | 9 | 11 => 30,
        _ => 31,
    }
}

/// The next day; `None` past the year 65535.
fn day_after(date: Date) -> Option<Date> {
    if date.day < days_in_month(date.year, date.month) {
        Some(Date {
            day: date.day + 1,
            ..date
        })
    } else if date.month < 12 {
        Some(Date {
            month: date.month + 1,
            day: 1,
            ..date
        })
    } else {
        Some(Date {
            year: date.year.checked_add(1)?,
            month: 1,
            day: 1,
        })
    }
}
