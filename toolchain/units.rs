// The C++ core's translation units and the optimisation each is compiled at. Shared by build.rs
// and its test (tests/units.rs), so it uses nothing beyond std and nothing newer than Rust 1.63.

/// One host/unity_*.cpp, which includes some of the other .cpp files of src/ and host/.
pub struct Unit {
    pub path: &'static str,
    /// Compiled at cc's level (-O1) when true, else at -Og where the compiler takes GCC's flags:
    /// only what every call spends most of its time in is worth -O1's compile time.
    pub hot: bool,
}

/// Largest first, so that on fewer cores than units the last to start is a small one.
pub const UNITS: &[Unit] = &[
    Unit {
        path: "host/unity_macros.cpp",
        hot: false,
    },
    Unit {
        path: "host/unity_selectors.cpp",
        hot: false,
    },
    Unit {
        path: "host/unity_wire.cpp",
        hot: true,
    },
    Unit {
        path: "host/unity_readers.cpp",
        hot: false,
    },
    Unit {
        path: "host/unity_entry.cpp",
        hot: true,
    },
    Unit {
        path: "host/unity_iter.cpp",
        hot: false,
    },
    Unit {
        path: "host/unity_result.cpp",
        hot: false,
    },
];
