// What the O_NONBLOCK table of build/jobserver.rs needs to be expanded for a rustc target whose
// std is not installed: the jobs stage puts the table's function after this and has rustc print
// it with the target's cfg applied.
#![feature(no_core, lang_items)]
#![no_core]
#![allow(internal_features)]

#[lang = "sized"]
trait Sized {}

enum Option<T> {
    Some(T),
    None,
}
use Option::*;

