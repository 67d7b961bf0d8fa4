// The C entry's header and the Rust binding number the same things alike: every enum constant of
// core/abi/cobaltfence_abi.h has a constant of the same value in bridge/src/lib.rs (by its name
// without the COBALTFENCE_V1_ prefix, the statuses with a STATUS_ one, the macros as the variants
// of `Macro`). The structs' layouts are checked where each side compiles.

use std::collections::BTreeMap;
use std::fs;
use std::path::Path;

fn read(path: &str) -> String {
    fs::read_to_string(Path::new(env!("CARGO_MANIFEST_DIR")).join(path)).unwrap()
}

/// `NAME = value` pairs of the C enums, by enum: {"status": {"OK": 0, ...}, ...}.
fn c_enums(header: &str) -> BTreeMap<String, BTreeMap<String, i64>> {
    let mut enums = BTreeMap::new();
    let mut rest = header;
    while let Some(at) = rest.find("enum cobaltfence_v1_") {
        let after = &rest[at + "enum cobaltfence_v1_".len()..];
        let name: String = after
            .chars()
            .take_while(|c| c.is_alphanumeric() || *c == '_')
            .collect();
        let open = after.find('{').unwrap();
        let close = after.find('}').unwrap();
        let mut values = BTreeMap::new();
        for entry in after[open + 1..close].split(',') {
            // Comments between the constants are skipped with the text before the name.
            let entry = match entry.rfind("COBALTFENCE_V1_") {
                Some(k) => &entry[k + "COBALTFENCE_V1_".len()..],
                None => continue,
            };
            let (key, value) = entry.split_once('=').expect("every constant has a value");
            values.insert(key.trim().to_string(), value.trim().parse().unwrap());
        }
        enums.insert(name, values);
        rest = &after[close..];
    }
    enums
}

/// `const NAME: type = value;` at the start of a line, and the variants of `enum Macro`.
fn rust_constants(bridge: &str) -> BTreeMap<String, i64> {
    let mut found = BTreeMap::new();
    for line in bridge.lines() {
        if let Some(rest) = line.strip_prefix("const ") {
            let (name, rest) = rest.split_once(':').unwrap();
            if let Some((_, value)) = rest.split_once('=') {
                if let Ok(v) = value.trim().trim_end_matches(';').parse::<i64>() {
                    found.insert(name.trim().to_string(), v);
                }
            }
        }
    }
    let body = &bridge[bridge.find("pub enum Macro {").expect("the Macro enum")..];
    for line in body.lines().skip(1).take_while(|l| !l.starts_with('}')) {
        if let Some((variant, value)) = line.trim().trim_end_matches(',').split_once('=') {
            let upper = variant.trim().to_ascii_uppercase();
            found.insert(format!("MACRO_{}", upper), value.trim().parse().unwrap());
        }
    }
    found
}

#[test]
fn the_header_and_the_binding_number_alike() {
    let c = c_enums(&read("core/abi/cobaltfence_abi.h"));
    let rust = rust_constants(&read("bridge/src/lib.rs"));
    for wanted in [
        "status",
        "macro",
        "fetch_tag",
        "delimiter",
        "spacing",
        "result_op",
    ] {
        assert!(
            c.contains_key(wanted),
            "no enum cobaltfence_v1_{} in the header",
            wanted
        );
    }
    let mut problems = Vec::new();
    let mut mirrored = 0;
    for (name, values) in &c {
        for (key, value) in values {
            let rust_name = match name.as_str() {
                "status" => format!("STATUS_{}", key),
                "macro" => format!("MACRO_{}", key),
                _ => key.clone(),
            };
            match rust.get(&rust_name) {
                Some(v) if v == value => mirrored += 1,
                Some(v) => problems.push(format!(
                    "{}: {} in the header, {} in the binding",
                    key, value, v
                )),
                None => problems.push(format!("{} ({}) has no constant in the binding", key, name)),
            }
        }
    }
    assert!(problems.is_empty(), "{}", problems.join("\n"));
    assert!(mirrored >= 30, "only {} constants compared", mirrored);
}
