// The crate of tests/stale.rs: a gate in each position, built under `rust-version = "1.70"`. A
// line that ends in `// warns: <end of note>` must get exactly one warning, at the selector, whose
// note is the selector quoted, "holds on every compiler that rust-version 1.70 admits" (or "on no
// compiler") and that end; every other line none.
#![allow(dead_code, unused_macros)]

// Item gates: a function's body carries the warning, in a module, a block, an impl or a trait.
#[cobaltfence::since(1.60)] // warns: the gate can go
pub fn always() -> u8 {
    1
}

#[cobaltfence::any(since(1.60), nightly)] // warns: the gate can go
pub fn always_any() {}

pub fn in_a_block() {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn inner() {}
    #[cobaltfence::before(1.60)] // warns: the item is never compiled
    struct Never;
}

pub struct S;

impl S {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    pub fn method(&self) {}
    // A dropped method leaves nothing that could carry a warning.
    #[cobaltfence::before(1.60)]
    pub fn gone(&self) {}
}

pub trait T {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn provided(&self) {}
}

impl T for S {
    #[cobaltfence::since(1.60)] // warns: the gate can go
    fn provided(&self) {}
}

// Items that only a module or a block holds carry it beside them, kept or dropped.
#[cobaltfence::since(1.60)] // warns: the gate can go
pub struct Kept;

#[cobaltfence::before(1.60)] // warns: the item is never compiled
pub enum Dropped {}

#[cobaltfence::all(before(1.60), since(2025-01-01))] // warns: the item is never compiled
impl S {}

#[cobaltfence::since(1.60)] // warns: the gate can go
macro_rules! kept_macro {
    () => {};
}

// No carrier without a name: extern-block items, constants, statics, a macro's use.
extern "C" {
    #[cobaltfence::since(1.60)]
    fn abs(x: i32) -> i32;
}

#[cobaltfence::since(1.60)]
pub const C: u8 = 1;

#[cobaltfence::since(1.60)]
pub static ST: u8 = 1;

macro_rules! items {
    () => {
        pub struct FromMacro;
    };
}
#[cobaltfence::since(1.60)]
items!();

// A macro's use that a declarative macro passes whole (`$i:item`) takes no record either.
macro_rules! gated_item {
    ($i:item) => {
        #[cobaltfence::since(1.60)]
        $i
    };
}
mod passed_whole {
    gated_item!(
        items!();
    );
}

// Live gates: nothing to report.
#[cobaltfence::since(1.80)]
pub fn live_since() {}

#[cobaltfence::before(1.80)]
pub struct LiveBefore;

#[cobaltfence::stable(1.70)]
pub fn only_on_stable_1_70() {}

// Gates without a release bound are never checked.
#[cobaltfence::any(stable, not(stable))]
pub fn every_channel() {}

// attr, with its own words.
#[cobaltfence::attr(since(1.60), derive(Debug))] // warns: the attribute is always applied
pub struct Debugged;

#[cobaltfence::attr(before(1.60), inline)] // warns: the attribute is never applied
pub fn not_inlined() {}

#[cobaltfence::attr(since(1.60), const)] // warns: `const` is always inserted
pub fn made_const() -> u8 {
    2
}

#[cobaltfence::attr(before(1.60), const)] // warns: `const` is never inserted
pub fn never_const() -> u8 {
    3
}

// Inside nested: beside the item nested stands on, or in its body.
#[cobaltfence::nested]
#[derive(Debug)]
pub struct Fields {
    a: u8,
    #[cobaltfence::since(1.60)] // warns: what the gate stands on is always kept
    b: u8,
    #[cobaltfence::before(1.60)] // warns: what the gate stands on is never compiled
    c: u8,
    #[cobaltfence::since(1.80)]
    d: u8,
}

#[cobaltfence::nested]
pub fn statements() -> u8 {
    #![allow(unused_mut)]
    #[cobaltfence::since(1.60)] // warns: what the gate stands on is always kept
    let mut x = 1;
    #[cobaltfence::attr(since(1.60), allow(unused_assignments))] // warns: the attribute is always applied
    let y = 2;
    x + y
}

#[cobaltfence::nested]
impl S {
    #[cobaltfence::before(1.60)] // warns: what the gate stands on is never compiled
    fn gone_too(&self) {}
}

// Silenced where the carrier stands: on the item, on the item nested stands on, on a module.
#[allow(deprecated)]
#[cobaltfence::since(1.60)]
pub fn quiet_fn() {}

#[allow(deprecated)]
#[cobaltfence::before(1.60)]
pub struct QuietStruct;

#[allow(deprecated)]
#[cobaltfence::nested]
pub struct QuietFields {
    #[cobaltfence::since(1.60)]
    a: u8,
}

#[allow(deprecated)]
#[cobaltfence::nested]
pub fn quiet_statements() {
    #[cobaltfence::since(1.60)]
    let _x = 1;
}

#[allow(deprecated)]
mod quiet {
    #[cobaltfence::since(1.60)]
    pub fn f() {}
    #[cobaltfence::before(1.60)]
    pub struct Gone;
    #[cobaltfence::nested]
    pub struct G {
        #[cobaltfence::before(1.60)]
        a: u8,
    }
}
