#!/usr/bin/env bash
# Regenerates what is made from the bundled examples, so that a change of the row's columns (or of
# anything else the examples show) is one run of this script: the expected outputs of the tool's
# tests (tests/cli/data: the demo library after both examples, their log and reports, and the demo
# library and report after the ElementTree-written file), the fuzz corpus's copies of the examples,
# the README's example report, and what the README states from the code's tables (see below); the
# example log of the README and of the manual page, and the README's example repair log; the kinds of
# source file the readers declare, listed in the README and the manual page; the tests'
# golden logs (tests/*/data/logs), written by the tests that compare with them. With --check it
# changes nothing and fails when any of them differs from what the tool makes now (scripts/test.sh
# runs that). Uses the default preset's veltrana-import, which it builds when missing, and builds
# the tests that hold golden logs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

tool=$root/build/default/src/cli/veltrana-import
if [ ! -x "$tool" ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target veltrana-import >/dev/null
fi

# The tests that hold golden logs, built now: they build the tool too, before it makes anything.
golden_tests="tests/app/app_logic_test tests/conversion/RunConversion_test tests/cli/veltrana-import_test"
build=$root/build/default
[ -f "$build/CMakeCache.txt" ] || cmake --preset default >/dev/null
# shellcheck disable=SC2086 # the list is words
cmake --build --preset default --target readme-tables $(for t in $golden_tests; do basename "$t"; done) >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-expected.XXXXXX")
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir -p "$out/tests/cli/data" "$out/fuzz/corpus/library" "$out/fuzz/corpus/material_file"

# A sandbox as the tool's tests make it: the examples beside work/, the demo library as the
# application-data library, and the tool run from work/ so that the report names "../FILE".
sandbox() {
  rm -rf "$work/box"
  mkdir -p "$work/box/work" "$work/box/data/Veltrana"
  cp examples/demo-library.txt "$work/box/data/Veltrana/materials.txt"
  cp examples/solidworks-library.sldmat examples/hand-kept.sldmat "$work/box/"
}
run() { (cd "$work/box/work" && LC_ALL=C XDG_DATA_HOME="$work/box/data" "$tool" "$@"); }

sandbox
run --report ../report.csv ../solidworks-library.sldmat ../hand-kept.sldmat >"$out/tests/cli/data/demo-log.txt"
cp "$work/box/report.csv" "$out/tests/cli/data/examples-report.csv"
cp "$work/box/data/Veltrana/materials.txt" "$out/tests/cli/data/demo-library.txt"
sandbox
run --report=- ../hand-kept.sldmat >"$out/tests/cli/data/hand-kept-report.csv" 2>/dev/null
sandbox
cp tests/cli/data/elementtree.sldmat "$work/box/exported.sldmat"
run --report ../report.csv ../exported.sldmat >/dev/null
cp "$work/box/report.csv" "$out/tests/cli/data/elementtree-report.csv"
cp "$work/box/data/Veltrana/materials.txt" "$out/tests/cli/data/elementtree-library.txt"

cp examples/demo-library.txt "$out/fuzz/corpus/library/demo-library.txt"
cp examples/solidworks-library.sldmat "$out/fuzz/corpus/material_file/example-solidworks-library.sldmat"
cp examples/hand-kept.sldmat "$out/fuzz/corpus/material_file/example-hand-kept.sldmat"

# The README's example: the command it shows, run from the top folder on a copy of the demo library.
cp examples/demo-library.txt "$work/materials.txt"
report=$("$tool" --report - --library "$work/materials.txt" examples/solidworks-library.sldmat \
  examples/hand-kept.sldmat 2>/dev/null | tr -d '\r')
python3 - "$root/README.md" "$out/README.md" "$report" <<'PY'
import sys
source, target, report = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(source, encoding="utf-8").read()
begin, end = "<!-- example report: made by scripts/regenerate-expected.sh -->\n```\n", "```\n<!-- end of example report -->"
start = text.index(begin) + len(begin)
stop = text.index(end, start)
text = text[:start] + report + "\n" + text[stop:]
open(target, "w", encoding="utf-8").write(text)
PY

# The example log, the bundled examples into the demo library as scripts/demo.sh converts them: in
# the README and, in roff, the manual page's examples, each between its two marker lines. The
# README's repair log: a file in kg/m3 converted as g/cm3 into the demo library, then repaired.
sandbox
cp tests/cli/data/kilograms.sldmat "$work/box/"
run --density-unit g/cm3 ../kilograms.sldmat >/dev/null 2>&1
run --fix-densities >"$work/repair-log.txt"
mkdir -p "$out/src/cli"
python3 - "$out/README.md" "$out/tests/cli/data/demo-log.txt" src/cli/veltrana-import.1.in \
  "$out/src/cli/veltrana-import.1.in" "$work/repair-log.txt" <<'PY'
import sys
readme, log_path, page, page_out, repair_path = sys.argv[1:6]
log = open(log_path, encoding="utf-8").read()

def between(text, begin, end, body):
    start = text.index(begin) + len(begin)
    return text[:start] + body + text[text.index(end, start):]

text = open(readme, encoding="utf-8").read()
text = between(text, "<!-- example log: made by scripts/regenerate-expected.sh -->\n```\n", "```\n<!-- end of example log -->", log)
text = between(text, "<!-- example repair log: made by scripts/regenerate-expected.sh -->\n```\n",
               "```\n<!-- end of example repair log -->", open(repair_path, encoding="utf-8").read())
open(readme, "w", encoding="utf-8").write(text)

def roff(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    if line.startswith((".", "'")):
        line = "\\&" + line
    # A space at a line's end is part of the log; \& keeps it without trailing white space.
    return line + "\\&" if line.endswith(" ") else line
text = open(page, encoding="utf-8").read()
text = between(text, '.\\" example log: made by scripts/regenerate-expected.sh\n.EX\n', ".EE\n.\\\" end of example log",
               "".join(roff(line) + "\n" for line in log.splitlines()))
open(page_out, "w", encoding="utf-8").write(text)
PY

# --- The README from the code's own tables (begin) ---
# The table of the row's fields (from kRowColumns) and the scanner's property words (from its one
# table of them), both printed by tests/support/ReadmeTables.cpp, and the example of a row, the
# first one the README's example run above added: each goes between its marker comments, so that
# a new row column changes no README line by hand.
# (built above with the golden tests, so never from a stale table)
tables=$root/build/default/tests/support/readme-tables
"$tables" fields >"$work/fields.md"
"$tables" words >"$work/words.md"
sed -n "$(($(wc -l <examples/demo-library.txt) + 1))p" "$work/materials.txt" | tr -d '\r' >"$work/row.txt"
python3 - "$out/README.md" "$work/fields.md" "$work/words.md" "$work/row.txt" <<'PY'
import sys
readme, fields, words, row = sys.argv[1:]
text = open(readme, encoding="utf-8").read()
def splice(text, begin, end, content):
    start = text.index(begin) + len(begin)
    return text[:start] + content + text[text.index(end, start):]
text = splice(text, "<!-- row fields: made by scripts/regenerate-expected.sh -->\n", "\n<!-- end of row fields -->",
              open(fields, encoding="utf-8").read())
text = splice(text, "<!-- property words: made by scripts/regenerate-expected.sh -->", "<!-- end of property words -->",
              open(words, encoding="utf-8").read().strip())
text = splice(text, "<!-- example row: made by scripts/regenerate-expected.sh -->\n```\n", "```\n<!-- end of example row -->",
              open(row, encoding="utf-8").read())
open(readme, "w", encoding="utf-8").write(text)
PY
# The kinds of source file, from the readers' table (their declarations): in the README's command
# line section and the manual page's description, so that a new reader needs no edit of either.
"$tables" kinds >"$work/kinds.md"
"$tables" man-kinds >"$work/kinds.roff"
python3 - "$out/README.md" "$out/src/cli/veltrana-import.1.in" "$work/kinds.md" "$work/kinds.roff" <<'PY'
import sys
readme, page, kinds, roff = sys.argv[1:]
def splice(path, begin, end, content):
    text = open(path, encoding="utf-8").read()
    start = text.index(begin) + len(begin)
    text = text[:start] + content + text[text.index(end, start):]
    open(path, "w", encoding="utf-8").write(text)
splice(readme, "<!-- kinds of FILE: made by scripts/regenerate-expected.sh -->\n", "<!-- end of kinds of FILE -->",
       open(kinds, encoding="utf-8").read())
splice(page, '.\\" kinds of FILE: made by scripts/regenerate-expected.sh\n', '.\\" end of kinds of FILE',
       open(roff, encoding="utf-8").read())
PY
# --- The README from the code's own tables (end) ---

status=0
for file in tests/cli/data/demo-log.txt tests/cli/data/examples-report.csv tests/cli/data/demo-library.txt \
  tests/cli/data/hand-kept-report.csv tests/cli/data/elementtree-report.csv tests/cli/data/elementtree-library.txt \
  fuzz/corpus/library/demo-library.txt \
  fuzz/corpus/material_file/example-solidworks-library.sldmat fuzz/corpus/material_file/example-hand-kept.sldmat \
  README.md src/cli/veltrana-import.1.in; do
  if cmp -s "$out/$file" "$file"; then continue; fi
  if [ $check = 1 ]; then
    echo "regenerate-expected: $file differs from what the tool makes now (run bash scripts/regenerate-expected.sh)" >&2
    status=1
  else
    cp "$out/$file" "$file"
    echo "regenerated $file"
  fi
done

# The golden logs: the tests that compare whole logs write them with VELTRANA_REGENERATE_GOLDEN=1
# (and fail when two of their comparisons give one file two texts); with --check they compare.
mkdir -p "$work/golden"
for logs in tests/*/data/logs; do
  mkdir -p "$work/golden/$logs"
  cp -p "$logs"/*.txt "$work/golden/$logs/" 2>/dev/null || true
done
for test in $golden_tests; do
  if [ $check = 1 ]; then
    if ! (cd "$work" && "$build/$test" >"$work/golden-run.txt" 2>&1); then
      grep -E '^\[  FAILED  \]|differs from|no golden file' "$work/golden-run.txt" >&2 || tail -20 "$work/golden-run.txt" >&2
      echo "regenerate-expected: $test fails against its golden logs (run bash scripts/regenerate-expected.sh)" >&2
      status=1
    fi
  elif ! (cd "$work" && VELTRANA_REGENERATE_GOLDEN=1 "$build/$test" >"$work/golden-run.txt" 2>&1); then
    grep -E '^\[  FAILED  \]|two different logs' "$work/golden-run.txt" >&2 || tail -20 "$work/golden-run.txt" >&2
    echo "regenerate-expected: $test failed while writing its golden logs" >&2
    status=1
  fi
done
if [ $check = 0 ]; then
  for file in tests/*/data/logs/*.txt; do
    cmp -s "$file" "$work/golden/$file" 2>/dev/null || echo "regenerated $file"
  done
fi
exit $status
