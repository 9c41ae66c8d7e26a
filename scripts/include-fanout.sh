#!/usr/bin/env bash
# How many translation units each header under src/ reaches, directly or through other headers:
# the files a one-character edit of that header recompiles. Reads the compile commands of each build
# folder given (default: build/default; configure it first) and asks each file's own compiler, with
# its own flags, for the headers it includes (-MM -MG: no code generated, generated headers that do
# not exist yet are simply named). A translation unit is one object file: a source compiled into
# two targets counts twice, as it is compiled twice.
#
#   bash scripts/include-fanout.sh [--top N] [BUILD_FOLDER...]
#
# Prints one line a header, most included first: the count in each build folder and their sum.
# Not run by scripts/test.sh: a measure, not a check.
set -euo pipefail
cd "$(dirname "$0")/.."

top=0
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --top) top=$2; shift 2 ;;
    *) builds+=("${1%/}"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || builds=(build/default)
for build in "${builds[@]}"; do
  [ -f "$build/compile_commands.json" ] || {
    echo "include-fanout: no $build/compile_commands.json (configure that build first)" >&2
    exit 1
  }
done

python3 - "$top" "${builds[@]}" <<'EOF'
import json, os, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

top = int(sys.argv[1])
builds = sys.argv[2:]
root = os.getcwd()
src = os.path.join(root, "src") + os.sep

def headers_of(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg.startswith("-o"):
            continue
        kept.append(arg)
    # -MM names headers as the compiler found them: relative to its folder, or absolute.
    run = subprocess.run(kept + ["-MM", "-MG"], cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(f"include-fanout: {entry['file']}: {run.stderr.strip().splitlines()[:1]}\n")
        return set()
    text = run.stdout.replace("\\\n", " ")
    deps = text.split(":", 1)[1].split() if ":" in text else []
    found = set()
    for dep in deps[1:]:  # the first is the source file itself
        path = os.path.normpath(os.path.join(entry["directory"], dep))
        if path.startswith(src) and path.endswith((".h", ".hpp")):
            found.add(os.path.relpath(path, root))
    return found

counts = {}
for index, build in enumerate(builds):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    with ThreadPoolExecutor(max_workers=2) as pool:
        for found in pool.map(headers_of, entries):
            for header in found:
                counts.setdefault(header, [0] * len(builds))[index] += 1
    print(f"# {build}: {len(entries)} translation units", file=sys.stderr)

# Headers no unit includes are listed too, with 0: a header nothing uses is worth knowing about.
for folder, _, files in os.walk("src"):
    for name in files:
        if name.endswith((".h", ".hpp")):
            counts.setdefault(os.path.join(folder, name), [0] * len(builds))

rows = sorted(counts.items(), key=lambda item: (-sum(item[1]), item[0]))
if top:
    rows = rows[:top]
print("\t".join(["header"] + builds + ["total"]))
for header, row in rows:
    print("\t".join([header] + [str(n) for n in row] + [str(sum(row))]))
EOF
