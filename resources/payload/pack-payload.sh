#!/usr/bin/env bash
# Packs a payload folder into the archive the installer carries as resource 102:
#   pack-payload.sh FOLDER ARCHIVE
# 7z format, LZMA, solid, paths relative to FOLDER (Debian's 7-Zip, program 7zz).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: pack-payload.sh FOLDER ARCHIVE" >&2
  exit 2
fi
folder=$1 archive=$2
if ! command -v 7zz >/dev/null 2>&1; then
  echo "pack-payload.sh: 7zz is missing (package 7zip; scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -d "$folder" ] || [ -z "$(ls -A "$folder")" ]; then
  echo "pack-payload.sh: the payload folder $folder is missing or empty" >&2
  exit 1
fi
rm -f "$archive" "$archive.tmp"
# The wildcard is 7-Zip's own, not the shell's: every name, also one beginning with a dot, "-" or "@".
# No filters (-mf=off): every file is plain LZMA.
(cd "$folder" && 7zz a -t7z -m0=lzma -mf=off -mx=9 -ms=on -bd -bso0 -bsp0 "$(realpath -m "$archive.tmp")" '*')
mv "$archive.tmp" "$archive"
