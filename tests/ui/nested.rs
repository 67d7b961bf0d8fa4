// A malformed selector inside `nested`: one error at its tokens, and the rest of the item still
// compiles (the field it stood on is kept, the other gate still applies).

#[cobaltfence::nested]
#[derive(Debug, Default)]
struct Config {
    name: String,
    #[cobaltfence::since(1.x)]
    retries: u32,
    #[cobaltfence::before(1.0)]
    missing: Missing,
}

#[cobaltfence::nested]
fn uses(c: &Config) -> u32 {
    c.retries
}

fn main() {
    let _ = uses(&Config::default());
}
