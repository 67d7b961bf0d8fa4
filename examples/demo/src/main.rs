//! Prints the compiler that built this program, which of its version-gated items were kept, and
//! what `cobaltfence::cfg!` answers on that compiler.

// One of these three survives: the channel of the compiler (`nightly` holds on dev builds too).
#[cobaltfence::stable]
const CHANNEL: &str = "#[stable]";
#[cobaltfence::beta]
const CHANNEL: &str = "#[beta]";
#[cobaltfence::nightly]
const CHANNEL: &str = "#[nightly]";

// A newer std API where the compiler has it, a fallback where it does not.
#[cobaltfence::since(1.70)]
fn first_positive(values: &[i32]) -> (Option<i32>, &'static str) {
    let found = values
        .iter()
        .copied()
        .find(|v| Some(*v).is_some_and(|v| v > 0));
    (found, "#[since(1.70)], with Option::is_some_and")
}

#[cobaltfence::before(1.70)]
fn first_positive(values: &[i32]) -> (Option<i32>, &'static str) {
    (
        values.iter().copied().find(|v| *v > 0),
        "#[before(1.70)], the fallback",
    )
}

// A `const fn` from 1.83 on, where const fns may take `&mut`; a plain fn before that.
#[cobaltfence::attr(since(1.83), const)]
fn bump(counter: &mut u32) -> u32 {
    *counter += 1;
    *counter
}

#[cobaltfence::since(1.83)]
const BUMPED: &str = {
    let mut counter = 41;
    if bump(&mut counter) == 42 {
        "a const fn: bump(41) ran at compile time"
    } else {
        "a const fn that miscounted"
    }
};
#[cobaltfence::before(1.83)]
const BUMPED: &str = "a plain fn: #[attr(since(1.83), const)] did not apply";

// Below the item: `nested` turns the gate on one statement into a `#[cfg]` the compiler accepts
// there, so the statement using `LazyLock` (1.80) is compiled only where it exists.
#[cobaltfence::nested]
fn statements() -> Vec<&'static str> {
    #[allow(unused_mut)] // where the gate below drops its statement, nothing changes `kept`
    let mut kept = vec!["always"];
    #[cobaltfence::since(1.80)]
    kept.push(*std::sync::LazyLock::new(|| "#[since(1.80)], with std::sync::LazyLock"));
    kept
}

fn main() {
    println!("built by: {}", env!("DEMO_RUSTC_VERSION"));
    println!();
    println!("kept items:");
    println!("  CHANNEL         from {}", CHANNEL);
    let (found, which) = first_positive(&[-2, 0, 5, 7]);
    println!("  first_positive  from {}: {:?}", which, found);
    let mut counter = 41;
    println!("  bump            {}; at run time bump(41) = {}", BUMPED, bump(&mut counter));
    println!("  statements      in a nested fn: {:?}", statements());
    println!();
    println!("cobaltfence::cfg! on this compiler:");
    let answers = [
        ("stable", cobaltfence::cfg!(stable)),
        ("beta", cobaltfence::cfg!(beta)),
        ("nightly", cobaltfence::cfg!(nightly)),
        ("stable(1.63)", cobaltfence::cfg!(stable(1.63))),
        ("since(1.63)", cobaltfence::cfg!(since(1.63))),
        ("since(1.70)", cobaltfence::cfg!(since(1.70))),
        ("since(1.80)", cobaltfence::cfg!(since(1.80))),
        ("since(1.90)", cobaltfence::cfg!(since(1.90))),
        ("before(1.83)", cobaltfence::cfg!(before(1.83))),
        (
            "since(2025-01-01)",
            cobaltfence::cfg!(since(2025 - 01 - 01)),
        ),
        ("any(beta, nightly)", cobaltfence::cfg!(any(beta, nightly))),
    ];
    for (selector, answer) in answers.iter() {
        println!("  {:<20} {}", selector, answer);
    }
}
