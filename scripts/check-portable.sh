#!/usr/bin/env bash
# Compiles (without linking or code generation) the code that must build with any C++20 compiler:
# the model, the reader, the conversion, the command-line tool and the host layer's portable files,
# with clang++ -std=c++20 -pedantic-errors as a compiler that offers no extension would: plain C++
# for the processor operations (VELTRANA_ISO_CXX_ONLY), and the GNU extensions clang accepts even
# then (__int128, __builtin_prefetch) made into names that do not compile. One of them left
# unguarded fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=${CLANGXX:-clang++}
command -v "$compiler" >/dev/null || {
  echo "check-portable: $compiler not found (scripts/setup.sh installs clang)" >&2
  exit 1
}
files=(src/model/*.cpp src/sldmat/*.cpp src/conversion/*.cpp src/cli/*.cpp
  src/platform/ON_String.cpp src/platform/ON_wString.cpp src/platform/ON_Endian.cpp src/platform/Path.cpp
  src/platform/Numbers.cpp src/platform/AppendJournal.cpp src/platform/CodePage.cpp)
flags=(-std=c++20 -pedantic-errors -Wall -Wextra -Werror -fsyntax-only -DVELTRANA_ISO_CXX_ONLY
  -DVELTRANA_VERSION='"0"' -Isrc
  -Wno-builtin-macro-redefined -U__SIZEOF_INT128__ -D__int128=GNU_extension___int128
  -D__builtin_prefetch=GNU_extension___builtin_prefetch)
printf '%s\n' "${files[@]}" | xargs -P 2 -I{} "$compiler" "${flags[@]}" {}
echo "check-portable: ${#files[@]} files compile as ISO C++20"
