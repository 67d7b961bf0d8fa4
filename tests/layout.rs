// The core's folders are layers: a file includes headers of its own folder and of the folders
// below it, never above, always by a path rooted at core/; and a .cpp file with a header of its
// own includes that header first.

use std::fs;
use std::path::Path;

const LAYERS: &[&str] = &["base", "tokens", "version", "selector", "macros", "abi"];

fn layer(folder: &str) -> Option<usize> {
    LAYERS.iter().position(|l| *l == folder)
}

/// The quoted includes of a file, in order.
fn includes(text: &str) -> Vec<String> {
    text.lines()
        .filter_map(|line| line.trim().strip_prefix("#include \""))
        .filter_map(|rest| rest.split('"').next())
        .map(String::from)
        .collect()
}

#[test]
fn includes_point_down_the_layers() {
    let core = Path::new(env!("CARGO_MANIFEST_DIR")).join("core");
    let mut problems = Vec::new();
    let mut files = 0;
    for folder in fs::read_dir(&core).unwrap() {
        let folder = folder.unwrap().path();
        if !folder.is_dir() {
            continue;
        }
        let name = folder.file_name().unwrap().to_string_lossy().into_owned();
        let own = match layer(&name) {
            Some(own) => own,
            None => {
                problems.push(format!("core/{}: a folder that is no layer", name));
                continue;
            }
        };
        for file in fs::read_dir(&folder).unwrap() {
            let path = file.unwrap().path();
            let file_name = path.file_name().unwrap().to_string_lossy().into_owned();
            if !(file_name.ends_with(".cpp")
                || file_name.ends_with(".hpp")
                || file_name.ends_with(".h"))
            {
                continue;
            }
            files += 1;
            let shown = format!("core/{}/{}", name, file_name);
            let found = includes(&fs::read_to_string(&path).unwrap());
            for include in &found {
                match include.split_once('/') {
                    // The one header the build generates, outside the tree.
                    None if include == "cobaltfence_rustc.h" => {}
                    Some((to, _)) if layer(to).map_or(false, |l| l <= own) => {
                        if !core.join(include).is_file() {
                            problems.push(format!(
                                "{}: includes {}, which is not there",
                                shown, include
                            ));
                        }
                    }
                    _ => problems.push(format!("{}: includes \"{}\"", shown, include)),
                }
            }
            if let Some(stem) = file_name.strip_suffix(".cpp") {
                let header = format!("{}/{}.hpp", name, stem);
                if core.join(&header).is_file() && found.first() != Some(&header) {
                    problems.push(format!("{}: does not include {} first", shown, header));
                }
            }
        }
    }
    assert!(files > 20, "found only {} files below core/", files);
    assert!(problems.is_empty(), "{}", problems.join("\n"));
}
