#!/usr/bin/env bash
# Our engine (a mirror run through RunSync) against `rsync -aHAX --delete`
# and `cp -a`, on the same generated data sets, in one run, alternating the
# tools, after a warm-up. A figure counts only when the destination then
# equals the source: `rsync -n -aHAX --delete --itemize-changes` prints
# nothing (the system's own "user.talvane.*" attributes aside) and `diff -r`
# finds no difference. Prints each figure (median
# seconds), the ratios and the peak memory.
#
#   bench/run-engine-vs-tools.sh [--small-files N] [--small-folders N]
#       [--large-files N] [--large-mb MB] [--mixed-files N] [--reps N]
#       [--scratch DIR] [--sets "small large mixed"] [--bin PATH]
#
# Defaults: 100,000 small files in 10,000 folders, 4 large files of 1 GB,
# a mixed tree of 20,000 items, 3 repetitions. Scenarios: full copy, no-op
# run, 1% of the files changed, a renamed folder. cp has no way to delete,
# so for the renamed folder it is not run; for the no-op and the change it
# runs as `cp -au`.
set -euo pipefail
cd "$(dirname "$0")/.."

small_files=100000 small_folders=10000 large_files=4 large_mb=1024 mixed_files=20000 reps=3
scratch=${TMPDIR:-/tmp} sets="small large mixed" bin=""
while (($#)); do
  case $1 in
    --small-files) small_files=$2; shift 2 ;;
    --small-folders) small_folders=$2; shift 2 ;;
    --large-files) large_files=$2; shift 2 ;;
    --large-mb) large_mb=$2; shift 2 ;;
    --mixed-files) mixed_files=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "$bin" ]; then
  BUILD_TARGET=bench_sync scripts/build build-bench -DCMAKE_BUILD_TYPE=Release -DTALVANE_BENCH=ON >/dev/null
  bin=build-bench/bench/bench_sync
fi
work=$(mktemp -d "$scratch/talvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The work folder is the engine's machine root; its copy queue spills into
# the root's "/.talvane_tmp".
mkdir -m 1777 "$work/.talvane_tmp"
tools=(engine rsync cp)

# run_tool <tool> <scenario> <src> <dst>: prints "seconds peakKB exit".
run_tool() {
  local tool=$1 scenario=$2 src=$3 dst=$4 cmd
  case $tool in
    engine) mkdir -p "$dst"; cmd=("$bin" sync "$src" "$dst" "--machine-root=$work") ;;
    rsync) cmd=(rsync -aHAX --delete "$src/" "$dst/") ;;
    cp) if [ "$scenario" = full ]; then cmd=(cp -a "$src" "$dst"); else cmd=(cp -au "$src/." "$dst/"); fi ;;
  esac
  "$bin" time "${cmd[@]}" 2>"$work/stderr" | awk '/^TIME/ {print $2, $3, $4}'
}

# same <src> <dst>: the destination equals the source, contents and metadata.
# The system's own metadata is not compared, the source having none: the
# "user.talvane.*" attributes (stored creation and backup dates) and the
# "._" sidecar files that hold them for symbolic links.
same() {
  local changes
  changes=$(rsync -n -aHAX --delete --itemize-changes --filter='-x user.talvane.*' --exclude='._*' \
            "$1/" "$2/" 2>&1) || return 1
  [ -z "$changes" ] || { echo "$changes" | head -5 >"$work/why"; return 1; }
  diff -r --no-dereference -x '._*' -q "$1" "$2" >/dev/null 2>&1 || { echo "diff -r differs" >"$work/why"; return 1; }
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else print a[int((NR+1)/2)]}'; }

declare -A times=() unequal=() peak=() bad=()
# measure <set> <scenario> <src> <tool> <dst>
measure() {
  local set=$1 scenario=$2 src=$3 tool=$4 dst=$5 seconds kb code
  # What the run before wrote is on disk first, or its write-back would be
  # timed with whichever tool comes next.
  sync
  read -r seconds kb code < <(run_tool "$tool" "$scenario" "$src" "$dst")
  local key="$set/$scenario/$tool"
  if [ "$code" != 0 ] || ! same "$src" "$dst"; then
    bad[$key]="exit $code; $(head -c 300 "$work/why" 2>/dev/null | tr '\n' ' ' || true)"
    rm -f "$work/why"
    # Brought in line for the next scenario, untimed.
    rsync -aHAX --delete "$src/" "$dst/"
    unequal[$key]+="$seconds "
  else
    times[$key]+="$seconds "
  fi
  [ "${peak[$key]:-0}" -ge "$kb" ] || peak[$key]=$kb
}

make_set() {
  local set=$1 dir=$2
  case $set in
    small) "$bin" gen-small "$dir" "$small_files" "$small_folders" 1 ;;
    large) "$bin" gen-large "$dir" "$large_files" "$large_mb" 2 ;;
    mixed) "$bin" gen-mixed "$dir" "$mixed_files" 3 ;;
  esac
  sync
}

for set in $sets; do
  src=$work/$set-src
  echo "== $set: generating" >&2
  make_set "$set" "$src"
  items=$(find "$src" | wc -l)
  # Warm-up: one untimed full copy by each tool.
  for tool in "${tools[@]}"; do run_tool "$tool" full "$src" "$work/$set-$tool" >/dev/null; done
  for ((r = 0; r < reps; ++r)); do
    echo "== $set: repetition $((r + 1)) of $reps" >&2
    # Alternate the order of the tools from one repetition to the next.
    order=("${tools[@]}"); ((r % 2)) && order=(cp rsync engine)
    for tool in "${order[@]}"; do
      rm -rf "$work/$set-$tool"
      measure "$set" full "$src" "$tool" "$work/$set-$tool"
    done
    for tool in "${order[@]}"; do measure "$set" no-op "$src" "$tool" "$work/$set-$tool"; done
    "$bin" change "$src" 1 $((100 + r)) >/dev/null
    for tool in "${order[@]}"; do measure "$set" changed-1% "$src" "$tool" "$work/$set-$tool"; done
    mapfile -t folders < <(find "$src" -mindepth 1 -maxdepth 2 -type d | sort)
    folder=${folders[$((r % ${#folders[@]}))]}
    mv "$folder" "$folder renamed $r"
    for tool in engine rsync; do measure "$set" renamed "$src" "$tool" "$work/$set-$tool"; done
  done
  echo "$set: $items items" >"$work/$set-items"
done

printf '\n%-7s %-11s %10s %10s %10s %9s %9s   %s\n' set scenario engine rsync cp eng/rsync eng/cp "peak KB (engine rsync cp); bytes/item (engine)"
for set in $sets; do
  items=$(find "$work/$set-src" | wc -l)
  for scenario in full no-op changed-1% renamed; do
    declare -A m=()
    for tool in "${tools[@]}"; do
      m[$tool]=$(echo ${times[$set/$scenario/$tool]:-} | tr ' ' '\n' | grep . | median || true)
      # No equal run: the median of the unequal ones, starred.
      if [ "${m[$tool]}" = - ] && [ -n "${unequal[$set/$scenario/$tool]:-}" ]; then
        m[$tool]="$(echo ${unequal[$set/$scenario/$tool]} | tr ' ' '\n' | grep . | median)*"
      fi
    done
    ratio() { case "$1$2" in *-*) echo -; return ;; esac; awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
    per_item=$(awk -v kb="${peak[$set/$scenario/engine]:-0}" -v n="$items" 'BEGIN {printf "%.0f", kb * 1024 / n}')
    printf '%-7s %-11s %10s %10s %10s %9s %9s   %s %s %s; %s\n' "$set" "$scenario" "${m[engine]}" "${m[rsync]}" "${m[cp]}" \
      "$(ratio "${m[engine]%\*}" "${m[rsync]%\*}")" "$(ratio "${m[engine]%\*}" "${m[cp]%\*}")" \
      "${peak[$set/$scenario/engine]:--}" "${peak[$set/$scenario/rsync]:--}" "${peak[$set/$scenario/cp]:--}" "$per_item"
  done
  echo "  ($items items)"
done
if ((${#bad[@]})); then
  echo
  echo "Runs whose destination did not equal the source (figures starred, they do not count):"
  for key in "${!bad[@]}"; do echo "  $key: ${bad[$key]}"; done | sort
fi
