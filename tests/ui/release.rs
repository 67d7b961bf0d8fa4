// Malformed release numbers; the message covers the whole argument.

#[cobaltfence::since(1.34.x)]
fn patch_not_a_number() {}

#[cobaltfence::stable(1.3_4)]
fn underscore() {}

fn main() {
    let _ = cobaltfence::cfg!(stable(2.0));
    let _ = cobaltfence::cfg!(stable(1.34f32));
    let _ = cobaltfence::cfg!(stable(1.34.));
    let _ = cobaltfence::cfg!(since(1.65536));
    let _ = cobaltfence::cfg!(since(1.34.65536));
    let _ = cobaltfence::cfg!(since(1.99999999999999999999999999));
    let _ = cobaltfence::cfg!(since(9.5));
    let _ = cobaltfence::cfg!(stable("1.34"));
    let _ = cobaltfence::cfg!(stable());
    let _ = cobaltfence::cfg!(stable(beta));
}
