// Reads the release, channel and nightly date of a compiler from what `rustc -vV` prints.
//
// Shared by build.rs and its test (tests/rustc_version.rs), so it uses nothing beyond std and
// nothing newer than Rust 1.63.

/// The channel a compiler was released on.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    /// A nightly, with the date in its toolchain's name (`nightly-YYYY-MM-DD`).
    Nightly(Date),
    /// A locally built compiler, or a nightly that does not say when it was made.
    Dev,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

/// A compiler 1.`minor`.`patch` of one channel.
#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Compiler {
    pub minor: u16,
    pub patch: u16,
    pub channel: Channel,
}

impl Channel {
    /// The number the C++ build expects in COBALTFENCE_CHANNEL.
    #[allow(dead_code)]
    pub fn code(self) -> u8 {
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
pub fn parse(output: &str) -> Option<Compiler> {
    let release = field(output, "release")?;
    let (minor, patch, suffix) = parse_release(release)?;
    let channel = match pre_release_tag(suffix) {
        Some("beta") => Channel::Beta,
        Some("nightly") => match field(output, "commit-date").and_then(parse_date) {
            Some(commit) => match day_after(commit) {
                Some(date) => Channel::Nightly(date),
                None => Channel::Dev,
            },
            None => Channel::Dev,
        },
        Some("dev") => Channel::Dev,
        _ => Channel::Stable,
    };
    Some(Compiler {
        minor,
        patch,
        channel,
    })
}

/// The value of the first line `name: value`, trimmed.
fn field<'a>(output: &'a str, name: &str) -> Option<&'a str> {
    output.lines().find_map(|line| {
        let rest = line.trim().strip_prefix(name)?;
        let value = rest.trim_start().strip_prefix(':')?;
        Some(value.trim())
    })
}

/// `1.minor.patch` and whatever follows the patch number.
fn parse_release(release: &str) -> Option<(u16, u16, &str)> {
    let rest = release.strip_prefix("1.")?;
    let (minor, rest) = number(rest)?;
    let rest = rest.strip_prefix('.')?;
    let (patch, rest) = number(rest)?;
    Some((minor, patch, rest))
}

/// A run of ASCII digits that fits in 16 bits, and the text after it.
fn number(s: &str) -> Option<(u16, &str)> {
    let end = s.find(|c: char| !c.is_ascii_digit()).unwrap_or(s.len());
    if end == 0 {
        return None;
    }
    let value = s[..end].parse::<u16>().ok()?;
    Some((value, &s[end..]))
}

/// `beta` for `-beta.3`, `nightly` for `-nightly`; `None` when the suffix does not start with `-`.
fn pre_release_tag(suffix: &str) -> Option<&str> {
    let tag = suffix.strip_prefix('-')?;
    let end = tag
        .find(|c: char| !c.is_ascii_alphanumeric())
        .unwrap_or(tag.len());
    Some(&tag[..end])
}

/// Exactly `YYYY-MM-DD`, a real day of the Gregorian calendar.
fn parse_date(s: &str) -> Option<Date> {
    let b = s.as_bytes();
    if b.len() != 10 || b[4] != b'-' || b[7] != b'-' {
        return None;
    }
    let digits = |from: usize, to: usize| -> Option<u16> {
        let part = &s[from..to];
        if part.bytes().all(|c| c.is_ascii_digit()) {
            part.parse().ok()
        } else {
            None
        }
    };
    let year = digits(0, 4)?;
    let month = digits(5, 7)? as u8;
    let day = digits(8, 10)? as u8;
    if month == 0 || month > 12 || day == 0 || day > days_in_month(year, month) {
        return None;
    }
    Some(Date { year, month, day })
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
