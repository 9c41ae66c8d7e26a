#!/usr/bin/env bash
# The performance benchmark: builds the optimised preset, generates the large inputs under
# bench/data/ when they are missing, times the import and library maintenance as whole processes
# against their floor and the ElementTree peer, then runs the micro-benchmarks.
#
#   bash scripts/bench.sh [--runs N] [--no-micro] [--micro-only]
#
# The table is printed and also written to bench/data/results.md. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
macro=1
micro=1
while (($#)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --no-micro) micro=0; shift ;;
    --micro-only) macro=0; shift ;;
    *) echo "usage: bash scripts/bench.sh [--runs N] [--no-micro] [--micro-only]" >&2; exit 2 ;;
  esac
done

# What the benchmark needs beyond a compiler and CMake: Google Benchmark, GNU time for peak memory,
# iconv (libc-bin) and Python for the generators and the peer.
bash scripts/install-missing.sh libbenchmark-dev time python3 libc-bin

cmake --preset bench >/dev/null
cmake --build --preset bench --target veltrana-import veltrana-bench

data=bench/data
mkdir -p "$data"
# Written to a temporary name first so that an interrupted run never leaves a short file behind
# that a later run would take as complete.
generate() {
  local out="$1"; shift
  if [ ! -s "$data/$out" ]; then
    echo "bench: generating $data/$out"
    "$@" "$data/$out.part" >/dev/null
    mv "$data/$out.part" "$data/$out"
  fi
}
if ((macro)); then
  generate sw-utf16.sldmat python3 bench/make_sldmat.py
  generate sw-utf8-tabs.sldmat python3 bench/make_sldmat.py --encoding utf8 --indent tabs --eol lf
  generate tiny.sldmat python3 bench/make_sldmat.py --materials 1 --invalid 0
  generate library-1m.txt python3 bench/make_library.py

  python3 bench/run_bench.py --import-binary build/bench/src/cli/veltrana-import --data "$data" \
    --runs "$runs" --markdown "$data/results.md"
fi

if ((micro)); then
  echo
  echo "== micro-benchmarks"
  build/bench/bench/veltrana-bench --benchmark_min_time=0.5
fi
