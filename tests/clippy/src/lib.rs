//! Calls std APIs newer than this crate's `rust-version` (1.63) only behind a gate.

/// `Option::is_some_and` is stable from 1.70.
#[cobaltfence::since(1.70)]
pub fn positive(x: Option<i32>) -> bool {
    x.is_some_and(|v| v > 0)
}

#[cobaltfence::before(1.70)]
pub fn positive(x: Option<i32>) -> bool {
    matches!(x, Some(v) if v > 0)
}

/// `u32::div_ceil` is stable from 1.73.
#[cobaltfence::since(1.73)]
pub fn pages(bytes: u32) -> u32 {
    bytes.div_ceil(4096)
}

#[cobaltfence::before(1.73)]
pub fn pages(bytes: u32) -> u32 {
    (bytes + 4095) / 4096
}

#[cfg(feature = "ungated")]
pub fn ungated(x: Option<i32>) -> bool {
    x.is_some_and(|v| v > 0)
}

#[cfg(feature = "ungated")]
#[cobaltfence::since(1.70)]
#[warn(clippy::incompatible_msrv)]
pub fn gated_but_warned(x: Option<i32>) -> bool {
    x.is_some_and(|v| v > 0)
}

/// Gates inside items, in every position `nested` handles.
pub mod positions;

#[cfg(feature = "ungated")]
pub mod ungated_positions;
