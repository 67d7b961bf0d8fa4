// The build's translation units: every .cpp of the core is compiled exactly once. A file left out
// would only show up as an undefined symbol when a user's crate links, one included twice as a
// duplicate definition.

// The build script reads each unit's level; this test only where the units are.
#[allow(dead_code)]
#[path = "../toolchain/units.rs"]
mod units;

use std::fs;

fn files(dir: &str, ext: &str) -> Vec<String> {
    let mut names: Vec<String> = fs::read_dir(dir)
        .unwrap()
        .map(|e| e.unwrap().file_name().to_string_lossy().into_owned())
        .filter(|n| n.ends_with(ext))
        .map(|n| format!("{}/{}", dir, n))
        .collect();
    names.sort();
    names
}

#[test]
fn every_source_is_in_exactly_one_unit() {
    let listed: Vec<&str> = units::UNITS.iter().map(|u| u.path).collect();
    let unity: Vec<String> = files("host", ".cpp")
        .into_iter()
        .filter(|f| f.starts_with("host/unity_"))
        .collect();
    let mut sorted = listed.clone();
    sorted.sort();
    assert_eq!(
        sorted, unity,
        "the units listed and host/unity_*.cpp differ"
    );

    let texts: Vec<String> = listed
        .iter()
        .map(|u| fs::read_to_string(u).unwrap())
        .collect();
    let mut sources = files("src", ".cpp");
    sources.extend(
        files("host", ".cpp")
            .into_iter()
            .filter(|f| !f.starts_with("host/unity_")),
    );
    for source in &sources {
        let line = format!("#include \"../{}\"", source);
        let owners: Vec<&str> = listed
            .iter()
            .zip(&texts)
            .filter(|(_, text)| text.lines().any(|l| l.trim() == line))
            .map(|(unit, _)| *unit)
            .collect();
        assert_eq!(owners.len(), 1, "{} is included by {:?}", source, owners);
    }
    // Something unrelated must not pass for a source: every include of a unit names one of them.
    for (unit, text) in listed.iter().zip(&texts) {
        for l in text.lines().filter(|l| l.starts_with("#include")) {
            let named = l.trim_start_matches("#include \"../").trim_end_matches('"');
            assert!(
                sources.iter().any(|s| s == named),
                "{} includes {}",
                unit,
                l
            );
        }
    }
}
