// Where the compiler takes no `#[cfg]`, it takes no gate inside `nested` either, and its own error
// points at the gate as written: here an assignment and an argument of `format!`. A block around
// the statement is the way around (the docs say so).

#[cobaltfence::nested]
fn count() -> u32 {
    let mut n = 0;
    #[cobaltfence::since(1.0)]
    n += 1;
    #[cobaltfence::since(1.0)]
    {
        n += 1;
    }
    n
}

#[cobaltfence::nested]
fn show() -> String {
    format!("{}", #[cobaltfence::before(1.0)] 1)
}

fn main() {
    let _ = (count(), show());
}
