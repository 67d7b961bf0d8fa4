// `nested` below a derive: the compiler runs the derive first, on the item as written, so the
// derive's code names the field that `nested` then drops. What the user gets is the compiler's
// errors about that field; `nested` cannot tell that a derive ran (the item it receives carries no
// trace of it), which is why the docs put it above the derives.

#[derive(Debug, Default)]
#[cobaltfence::nested]
struct Config {
    name: String,
    #[cobaltfence::before(1.0)]
    legacy: u32,
}

fn main() {
    let _ = Config::default();
}
