// The `const` form of `attr` needs a function where the selector holds.

#[cobaltfence::attr(all(), const)]
struct NotAFunction;

struct Unit;

#[cobaltfence::attr(any(stable, beta, nightly), const)]
impl Unit {
    fn method() {}
}

#[cobaltfence::attr(all(), const)]
mod functions {
    fn inside() {}
}

// Where the selector does not hold the item is left alone, function or not.
#[cobaltfence::attr(not(all()), const)]
struct Kept;

fn main() {
    let _ = Kept;
}
