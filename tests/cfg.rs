//! `cobaltfence::cfg!` through the real compiler: every answer is checked against the version that
//! the toolchain under test reports for itself, so the tests hold on stable, beta, nightly and 1.63.

mod support;

use support::{Compiler, Date};

/// One selector: what the macro answered, what the compiler's own version says, and its text.
struct Case {
    got: bool,
    want: bool,
    text: &'static str,
}

macro_rules! case {
    ($want:expr, $($selector:tt)+) => {
        Case { got: cobaltfence::cfg!($($selector)+), want: $want, text: stringify!($($selector)+) }
    };
}

fn check(cases: &[Case], compiler: &Compiler) {
    let wrong: Vec<String> = cases
        .iter()
        .filter(|c| c.got != c.want)
        .map(|c| format!("cfg!({}) gave {}, expected {}", c.text, c.got, c.want))
        .collect();
    assert!(
        wrong.is_empty(),
        "on {}:\n{}",
        compiler.verbose,
        wrong.join("\n")
    );
}

#[test]
fn channels_and_logic_follow_the_compiler() {
    let c = support::compiler();
    let date = |y, m, d| Date::new(y, m, d);
    let cases = [
        case!(c.is_stable(), stable),
        case!(c.is_beta(), beta),
        case!(c.is_nightly(), nightly),
        case!(!c.is_nightly(), not(nightly)),
        case!(!c.is_nightly(), not(nightly,)),
        case!(c.is_stable() || c.is_beta(), any(stable, beta)),
        case!(c.is_stable() || c.is_beta(), any(stable, beta,)),
        case!(true, any(stable, beta, nightly)),
        case!(false, all(stable, beta)),
        case!(false, any()),
        case!(true, all()),
        case!(true, not(any())),
        case!(false, not(all())),
        case!(c.is_beta(), not(not(beta))),
        case!(
            c.since_release(31, None) && !c.since_release(34, None),
            all(since(1.31), before(1.34))
        ),
        case!(c.is_stable() && c.minor == 63, stable(1.63,)),
        case!(
            c.nightly_date() == Some(date(2025, 2, 25)),
            nightly(2025 - 02 - 25)
        ),
        case!(
            c.nightly_date() == Some(date(2025, 2, 25)),
            nightly(2025 - 2 - 25,)
        ),
        case!(c.since_date(date(2016, 1, 1)), since(2016 - 01 - 01)),
        case!(!c.since_date(date(2016, 1, 1)), before(2016 - 01 - 01)),
        case!(!c.since_date(date(2999, 12, 31)), before(2999 - 12 - 31)),
        case!(c.is_stable(), any(stable, all(beta, nightly),)),
    ];
    check(&cases, &c);
}

/// Every minor release from 1.50 to 1.130 (and 1.0), with and without a patch number.
struct ReleaseRow {
    text: &'static str,
    since: bool,
    since_patch_1: bool,
    before: bool,
    stable: bool,
    stable_patch_0: bool,
    stable_patch_1: bool,
}

macro_rules! release_rows {
    ($($release:tt)*) => {
        [$(ReleaseRow {
            text: stringify!($release),
            since: cobaltfence::cfg!(since($release)),
            since_patch_1: cobaltfence::cfg!(since($release.1)),
            before: cobaltfence::cfg!(before($release)),
            stable: cobaltfence::cfg!(stable($release)),
            stable_patch_0: cobaltfence::cfg!(stable($release.0)),
            stable_patch_1: cobaltfence::cfg!(stable($release.1)),
        }),*]
    };
}

#[test]
fn release_bounds_follow_the_compiler() {
    let c = support::compiler();
    let rows = release_rows!(1.0 1.50 1.51 1.52 1.53 1.54 1.55 1.56 1.57 1.58 1.59 1.60 1.61 1.62 1.63 1.64 1.65 1.66 1.67 1.68 1.69 1.70 1.71 1.72 1.73 1.74 1.75 1.76 1.77 1.78 1.79 1.80 1.81 1.82 1.83 1.84 1.85 1.86 1.87 1.88 1.89 1.90 1.91 1.92 1.93 1.94 1.95 1.96 1.97 1.98 1.99 1.100 1.101 1.102 1.103 1.104 1.105 1.106 1.107 1.108 1.109 1.110 1.111 1.112 1.113 1.114 1.115 1.116 1.117 1.118 1.119 1.120 1.121 1.122 1.123 1.124 1.125 1.126 1.127 1.128 1.129 1.130);
    let mut cases = Vec::new();
    for row in &rows {
        let (minor, _) = support::release(row.text);
        let mut push = |got, want, form: &str| {
            if got != want {
                cases.push(format!(
                    "{} gave {}, expected {}",
                    form.replace('R', row.text),
                    got,
                    want
                ));
            }
        };
        push(row.since, c.since_release(minor, None), "since(R)");
        push(
            row.since_patch_1,
            c.since_release(minor, Some(1)),
            "since(R.1)",
        );
        push(row.before, !c.since_release(minor, None), "before(R)");
        push(row.stable, c.is_stable_release(minor, None), "stable(R)");
        push(
            row.stable_patch_0,
            c.is_stable_release(minor, Some(0)),
            "stable(R.0)",
        );
        push(
            row.stable_patch_1,
            c.is_stable_release(minor, Some(1)),
            "stable(R.1)",
        );
    }
    assert!(cases.is_empty(), "on {}:\n{}", c.verbose, cases.join("\n"));
}

/// `nightly(date)` and `since(date)` for every day of 2024 to 2031, so that the nightly's date is
/// pinned to the day (with the dates a month never has, which the selectors accept).
#[derive(Clone, Copy)]
struct Day {
    nightly: bool,
    since: bool,
}

macro_rules! month {
    ($y:tt $m:tt) => {
        month!(@days $y $m 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27
            28 29 30 31)
    };
    (@days $y:tt $m:tt $($d:tt)*) => {
        [$(Day {
            nightly: cobaltfence::cfg!(nightly($y-$m-$d)),
            since: cobaltfence::cfg!(since($y-$m-$d)),
        }),*]
    };
}

macro_rules! year {
    ($y:tt) => {
        [
            month!($y 1), month!($y 2), month!($y 3), month!($y 4), month!($y 5), month!($y 6),
            month!($y 7), month!($y 8), month!($y 9), month!($y 10), month!($y 11), month!($y 12),
        ]
    };
}

const FIRST_YEAR: u16 = 2024;
static DAYS: [[[Day; 31]; 12]; 8] = [
    year!(2024),
    year!(2025),
    year!(2026),
    year!(2027),
    year!(2028),
    year!(2029),
    year!(2030),
    year!(2031),
];

#[test]
fn nightly_dates_follow_the_compiler() {
    let c = support::compiler();
    // The scripts pass the date in the nightly toolchain's name, where they can find one.
    if let Ok(named) = std::env::var("COBALTFENCE_TEST_NIGHTLY_DATE") {
        let named = Date::parse(&named).expect("COBALTFENCE_TEST_NIGHTLY_DATE is YYYY-MM-DD");
        assert_eq!(c.nightly_date(), Some(named), "on {}", c.verbose);
    }
    let mut wrong = Vec::new();
    let mut dated_nightly = None;
    for (y, months) in DAYS.iter().enumerate() {
        for (m, days) in months.iter().enumerate() {
            for (d, day) in days.iter().enumerate() {
                let date = Date::new(FIRST_YEAR + y as u16, m as u8 + 1, d as u8 + 1);
                if day.nightly {
                    dated_nightly = Some(date);
                }
                if day.nightly != (c.nightly_date() == Some(date)) {
                    wrong.push(format!("nightly({}) gave {}", date, day.nightly));
                }
                if day.since != c.since_date(date) {
                    wrong.push(format!("since({}) gave {}", date, day.since));
                }
            }
        }
    }
    assert!(
        wrong.is_empty(),
        "on {}: {} wrong answers, first:\n{}",
        c.verbose,
        wrong.len(),
        wrong[..wrong.len().min(20)].join("\n")
    );
    if let Some(own) = c.nightly_date() {
        if own.year >= FIRST_YEAR && own.year < FIRST_YEAR + DAYS.len() as u16 {
            assert_eq!(dated_nightly, Some(own));
        }
    }
}

#[test]
fn answers_are_constants() {
    const STABLE: bool = cobaltfence::cfg!(stable);
    static EVERY_CHANNEL: bool = cobaltfence::cfg!(any(stable, beta, nightly));
    let one = [0u8; cobaltfence::cfg!(all()) as usize];
    let none = [0u8; cobaltfence::cfg!(any()) as usize];
    let c = support::compiler();
    assert_eq!(STABLE, c.is_stable());
    assert!(EVERY_CHANNEL);
    assert_eq!((one.len(), none.len()), (1, 0));
    let branch = if cobaltfence::cfg!(since(1.63)) {
        "new"
    } else {
        "old"
    };
    assert_eq!(
        branch,
        if c.since_release(63, None) {
            "new"
        } else {
            "old"
        }
    );
}

// Fragments of a declarative macro reach the macro wrapped in groups without delimiters, which
// the selector reader must see through.
macro_rules! since_expr {
    ($bound:expr) => {
        cobaltfence::cfg!(since($bound))
    };
}
macro_rules! selector_meta {
    ($selector:meta) => {
        cobaltfence::cfg!($selector)
    };
}

#[test]
fn selectors_built_by_declarative_macros() {
    let c = support::compiler();
    let cases = [
        Case {
            got: since_expr!(1.63),
            want: c.since_release(63, None),
            text: "since($expr 1.63)",
        },
        Case {
            got: since_expr!(1.63.1),
            want: c.since_release(63, Some(1)),
            text: "since($expr 1.63.1)",
        },
        Case {
            got: since_expr!(2025 - 01 - 01),
            want: c.since_date(Date::new(2025, 1, 1)),
            text: "since($expr 2025-01-01)",
        },
        Case {
            got: selector_meta!(any(stable, beta)),
            want: c.is_stable() || c.is_beta(),
            text: "$meta any(stable, beta)",
        },
        Case {
            got: selector_meta!(not(nightly)),
            want: !c.is_nightly(),
            text: "$meta not(nightly)",
        },
    ];
    check(&cases, &c);
}

#[test]
#[rustfmt::skip]
fn nesting_256_deep_is_read_in_full() {
    let c = support::compiler();
    let cases = [
        case!(c.is_stable(), not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(not(stable))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))),
        case!(c.is_beta(), any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(any(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(all(beta))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))),
    ];
    check(&cases, &c);
}

mod reading_the_compiler {
    use super::support::{Channel, Compiler, Date};

    #[test]
    fn reads_the_outputs_of_rustc_vv() {
        let cases: &[(&str, u16, u16, Channel)] = &[
            (
                "release: 1.95.0\ncommit-date: 2026-04-14\n",
                95,
                0,
                Channel::Stable,
            ),
            (
                "release: 1.63.0\ncommit-date: unknown\n",
                63,
                0,
                Channel::Stable,
            ),
            (
                "release: 1.80.0-beta.3\ncommit-date: 2024-06-28\n",
                80,
                0,
                Channel::Beta,
            ),
            (
                "release: 1.97.0-nightly\ncommit-date: 2026-05-19\n",
                97,
                0,
                Channel::Nightly(Date::new(2026, 5, 20)),
            ),
            (
                "release: 1.85.0-nightly\ncommit-date: 2024-12-31\n",
                85,
                0,
                Channel::Nightly(Date::new(2025, 1, 1)),
            ),
            (
                "release: 1.85.0-nightly\ncommit-date: unknown\n",
                85,
                0,
                Channel::Dev,
            ),
            ("release: 1.86.2-dev\n", 86, 2, Channel::Dev),
        ];
        for &(text, minor, patch, channel) in cases {
            let c = Compiler::from_verbose(text).expect(text);
            assert_eq!(
                (c.minor, c.patch, c.channel),
                (minor, patch, channel),
                "{}",
                text
            );
        }
        assert!(Compiler::from_verbose("rustc 1.95.0").is_none());
    }

    #[test]
    fn the_day_after_crosses_months_years_and_leap_days() {
        let cases = [
            ((2024, 2, 28), (2024, 2, 29)),
            ((2024, 2, 29), (2024, 3, 1)),
            ((2025, 2, 28), (2025, 3, 1)),
            ((2100, 2, 28), (2100, 3, 1)),
            ((2000, 2, 28), (2000, 2, 29)),
            ((2025, 4, 30), (2025, 5, 1)),
            ((2025, 12, 31), (2026, 1, 1)),
        ];
        for &((y, m, d), (ny, nm, nd)) in &cases {
            assert_eq!(Date::new(y, m, d).next_day(), Date::new(ny, nm, nd));
        }
    }
}
