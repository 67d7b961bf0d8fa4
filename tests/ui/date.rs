// Malformed nightly dates; the message covers the whole argument and shows the fixed date of the
// test crate.

#[cobaltfence::before(2025-01-01u8)]
fn suffix() {}

// A bound handed in by a declarative macro sits in a group without delimiters, and the message
// covers that group.
macro_rules! since {
    ($bound:expr) => {
        #[cobaltfence::since($bound)]
        fn from_macro() {}
    };
}
since!(2025 - 1);

fn main() {
    let _ = cobaltfence::cfg!(nightly(2025-01));
    let _ = cobaltfence::cfg!(nightly(3000-01-01));
    let _ = cobaltfence::cfg!(nightly(2025-13-01));
    let _ = cobaltfence::cfg!(nightly(2025-01-32));
    let _ = cobaltfence::cfg!(nightly(2025/01/01));
    let _ = cobaltfence::cfg!(nightly(99999999999999999999999-1-1));
    let _ = cobaltfence::cfg!(nightly(1.34));
    let _ = cobaltfence::cfg!(nightly());
    let _ = cobaltfence::cfg!(since(2025));
}
