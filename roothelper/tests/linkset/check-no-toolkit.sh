#!/usr/bin/env bash
# check-no-toolkit.sh <toolkit archive> <program>: fails when the program
# defines or needs any symbol that the window toolkit's archive defines (its
# global functions and data; not the weak copies of inline code every
# object may hold), and lists those symbols.
set -euo pipefail
toolkit=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -g --defined-only "$toolkit" 2>/dev/null | awk 'NF >= 3 && $2 ~ /^[TDBR]$/ {print $3}' |
  sort -u > "$work/toolkit"
if [ ! -s "$work/toolkit" ]; then
  echo "check-no-toolkit: no symbols in $toolkit" >&2
  exit 2
fi
nm -g "$program" | awk '{print $NF}' | sort -u > "$work/program"
if [ ! -s "$work/program" ]; then
  echo "check-no-toolkit: no symbols in $program" >&2
  exit 2
fi
comm -12 "$work/toolkit" "$work/program" > "$work/found"
if [ -s "$work/found" ]; then
  echo "check-no-toolkit: $program holds $(wc -l < "$work/found") toolkit symbols:" >&2
  c++filt < "$work/found" | head -50 >&2
  exit 1
fi
echo "check-no-toolkit: $program holds none of the $(wc -l < "$work/toolkit") toolkit symbols"
