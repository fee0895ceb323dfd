"""Fails when a source under src/ includes a header of a component that
builds later than its own in the top-level CMakeLists.txt."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
# A component is a top-level folder of src/; its sub-folders (step/bridge)
# belong to it.
listed = re.findall(r"^add_subdirectory\(src/(\w+)", (root / "CMakeLists.txt").read_text(), re.M)
order = list(dict.fromkeys(listed))
rank = {name: i for i, name in enumerate(order)}


def component_of(relative: str) -> str | None:
    first = relative.split("/", 1)[0]
    return first if first in rank else None


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in {".hpp", ".cpp", ".h", ".c", ".inc"}:
        continue
    own = component_of(path.relative_to(root / "src").as_posix())
    if own is None:
        continue
    for target in include.findall(path.read_text(errors="replace")):
        other = component_of(target)
        if other is not None and rank[other] > rank[own]:
            faults.append(f"{path.relative_to(root)} includes {target} ({other} builds after {own})")
print("\n".join(faults) if faults else f"{len(order)} components in order")
sys.exit(1 if faults else 0)
