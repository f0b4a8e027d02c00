#!/usr/bin/env bash
# Reads a Windows build's TarvixSetup.exe by its PE structures, without running it: the check of
# tests/installer/executable/installer_executable_check.cpp (the carried extractor for the build's
# processor, the archive's signature, the imported libraries, the manifest), compiled here with
# the host's g++ so that it also reads the 32-bit build's program, which this machine cannot run.
# The 64-bit build runs the same check in its ctest (installer_executable).
#   check-installer-executable.sh BUILD_DIR win32|win64
# Exit status 0 when every check passes, 1 otherwise, 2 for a wrong command line.
set -euo pipefail
if [ $# -ne 2 ] || { [ "$2" != win32 ] && [ "$2" != win64 ]; }; then
  echo "usage: check-installer-executable.sh BUILD_DIR win32|win64" >&2
  exit 2
fi
build=$1 kind=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source=$root/tests/installer/executable/installer_executable_check.cpp
program=$build/installer/TarvixSetup.exe
if [ ! -f "$program" ]; then
  echo "check-installer-executable.sh: $program is missing (build the $kind preset first)" >&2
  exit 1
fi
# The project's warning options (CMakeLists.txt: TARVIX_WARNINGS), as errors; with the installer's
# own SHA-256 and digest-record reader.
sources=("$source" "$root/installer/sha256.cpp" "$root/installer/payload_check.cpp")
checker=$build/installer-executable-check/installer_executable_check
stale=0
[ -x "$checker" ] || stale=1
for file in "${sources[@]}" "$root/installer/sha256.h" "$root/installer/payload_check.h"; do
  if [ "$file" -nt "$checker" ]; then stale=1; fi
done
if [ "$stale" = 1 ]; then
  mkdir -p "$(dirname "$checker")"
  g++ -std=c++20 -O1 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror -I "$root" \
    -o "$checker" "${sources[@]}"
fi
"$checker" "$program" "$kind"
