#!/usr/bin/env bash
# The File Manager's figures, side by side in one run: our engine (a mirror
# run through RunSync) against `cp -a`, `rsync -aHAX` and `find`, on
#   lognormal  FILES files of lognormal sizes in FILES/100 folders, made by
#              /work/shared/tools/gen-lognormal.py (100,000: about 1.5 GB)
#   small      SMALL small files in SMALL/10 folders
#   large      one file of LARGE_MB megabytes
# Figures are medians of REPS runs, the tools alternating; a run counts only
# when the destination then equals the source (rsync -n -aHAX --delete
# --itemize-changes prints nothing, the system's own "user.talvane.*"
# attributes and "._" sidecars aside, and `diff -r` finds no difference).
# Peak memory is the child's ru_maxrss.
#
# No-op run: the engine on two equal trees against `find SRC DST` (names
# only) and `find SRC DST -printf` of size and date (a stat per item), and
# `rsync -aHAX` with nothing to do.
#
# System calls per small file of the write task: one full copy of a small
# tree (SYSCALL_FILES files) under `strace -f -ff -o`, one trace file per
# thread; the write task is the thread that creates the destination's files
# (most openat/open with O_CREAT), and its calls (lines of its trace) are
# divided by the number of files; the futex calls of the hand-over between
# the tasks are shown apart. The read task (the other thread that reads the
# most file data) is counted the same way. `cp -a` is counted the same way (its one
# thread). strace itself slows the run; only the counts are used.
#
#   bench/run-fm-figures.sh [--files N] [--small N] [--large-mb MB] [--reps N]
#       [--syscall-files N] [--sets "lognormal small large"] [--scratch DIR] [--bin PATH]
#
# A small trial: bench/run-fm-figures.sh --files 2000 --small 2000 --large-mb 64 --reps 3
set -euo pipefail
cd "$(dirname "$0")/.."

files=100000 small=100000 large_mb=2048 reps=3 syscall_files=2000
sets="lognormal small large" scratch=${TMPDIR:-/tmp} bin=""
gen=${GEN_LOGNORMAL:-/work/shared/tools/gen-lognormal.py}
while (($#)); do
  case $1 in
    --files) files=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --large-mb) large_mb=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --syscall-files) syscall_files=$2; shift 2 ;;
    --sets) sets=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "$bin" ]; then
  BUILD_TARGET=bench_sync scripts/build build-bench -DCMAKE_BUILD_TYPE=Release -DTALVANE_BENCH=ON >/dev/null
  bin=build-bench/bench/bench_sync
fi
bin=$(realpath "$bin")
work=$(mktemp -d "$scratch/talvane-fm-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The work folder is the engine's machine root; its copy queue spills into
# the root's "/.talvane_tmp".
mkdir -m 1777 "$work/.talvane_tmp"

# timed <cmd...>: prints "seconds peakKB exit".
timed() { "$bin" time "$@" 2>>"$work/stderr" | awk '/^TIME/ {print $2, $3, $4}'; }

engine_cmd() { echo "$bin" sync "$1" "$2" "--machine-root=$work"; }

# same <src> <dst>: the destination equals the source.
same() {
  local changes
  changes=$(rsync -n -aHAX --delete --itemize-changes --filter='-x user.talvane.*' --exclude='._*' \
            "$1/" "$2/" 2>&1) || return 1
  [ -z "$changes" ] || { echo "$changes" | head -5 >"$work/why"; return 1; }
  diff -r --no-dereference -x '._*' -q "$1" "$2" >/dev/null 2>&1 || { echo "diff -r differs" >"$work/why"; return 1; }
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "-"; else print a[int((NR+1)/2)]}'; }

declare -A times=() peak=() bad=()
# record <key> <seconds> <kb> <exit> <src> <dst|-> : a figure, kept when the run
# worked and (for a copy) left the destination equal to the source.
record() {
  local key=$1 seconds=$2 kb=$3 code=$4 src=$5 dst=$6
  if [ "$code" != 0 ] || { [ "$dst" != - ] && ! same "$src" "$dst"; }; then
    bad[$key]="exit $code; $(head -c 300 "$work/why" 2>/dev/null | tr '\n' ' ' || true)"
    rm -f "$work/why"
    return
  fi
  times[$key]+="$seconds "
  [ "${peak[$key]:-0}" -ge "$kb" ] || peak[$key]=$kb
}

# full <set> <src> <tool>: a full copy into a fresh destination.
full() {
  local set=$1 src=$2 tool=$3 dst=$work/$1-$3 seconds kb code
  rm -rf "$dst"
  sync
  case $tool in
    engine) mkdir -p "$dst"; read -r seconds kb code < <(timed $(engine_cmd "$src" "$dst")) ;;
    cp) read -r seconds kb code < <(timed cp -a "$src" "$dst") ;;
    rsync) read -r seconds kb code < <(timed rsync -aHAX "$src/" "$dst/") ;;
  esac
  record "$set/full/$tool" "$seconds" "$kb" "$code" "$src" "$dst"
}

# noop <set> <src> <tool>: nothing to do (the engine's and rsync's copies
# are equal to the source already); find walks the source and the engine's copy.
noop() {
  local set=$1 src=$2 tool=$3 seconds kb code dst=-
  sync
  case $tool in
    engine) dst=$work/$set-engine; read -r seconds kb code < <(timed $(engine_cmd "$src" "$dst")) ;;
    rsync) dst=$work/$set-rsync; read -r seconds kb code < <(timed rsync -aHAX --delete "$src/" "$dst/") ;;
    find) read -r seconds kb code < <(timed sh -c 'find "$1" "$2" >/dev/null' find "$src" "$work/$set-engine") ;;
    find-stat)
      read -r seconds kb code < <(timed sh -c 'find "$1" "$2" -printf "%s %T@\n" >/dev/null' find "$src" "$work/$set-engine") ;;
  esac
  record "$set/no-op/$tool" "$seconds" "$kb" "$code" "$src" "$dst"
}

make_set() {
  local set=$1 dir=$2
  case $set in
    lognormal) python3 "$gen" "$dir" "$files" $((files / 100 > 0 ? files / 100 : 1)) >/dev/null ;;
    small) "$bin" gen-small "$dir" "$small" $((small / 10 > 0 ? small / 10 : 1)) 1 >/dev/null ;;
    large) "$bin" gen-large "$dir" 1 "$large_mb" 2 >/dev/null ;;
  esac
  sync
}

ratio() { case "$1$2" in *-*) echo -; return ;; esac; awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
med() { echo ${times[$1]:-} | tr ' ' '\n' | grep . | median || true; }
# print_set <set>: its figures.
print_set() {
  local set=$1 items e c r f fs
  items=$(cat "$work/items-$set" 2>/dev/null || echo 0)
  echo
  echo "$set ($items items)"
  e=$(med "$set/full/engine") c=$(med "$set/full/cp") r=$(med "$set/full/rsync")
  printf '  full copy   engine %8s  cp -a %8s  rsync -aHAX %8s   engine/cp %s  engine/rsync %s\n' \
    "$e" "$c" "$r" "$(ratio "$e" "$c")" "$(ratio "$e" "$r")"
  printf '              peak KB: engine %s  cp %s  rsync %s\n' "${peak[$set/full/engine]:--}" \
    "${peak[$set/full/cp]:--}" "${peak[$set/full/rsync]:--}"
  e=$(med "$set/no-op/engine") f=$(med "$set/no-op/find") fs=$(med "$set/no-op/find-stat") r=$(med "$set/no-op/rsync")
  printf '  no-op run   engine %8s  find %8s  find -printf %8s  rsync %8s   engine/find %s  engine/find-stat %s  engine/rsync %s\n' \
    "$e" "$f" "$fs" "$r" "$(ratio "$e" "$f")" "$(ratio "$e" "$fs")" "$(ratio "$e" "$r")"
  printf '              peak KB: engine %s\n' "${peak[$set/no-op/engine]:--}"
}

copiers=(engine cp rsync)
for set in $sets; do
  src=$work/$set-src
  echo "== $set: generating" >&2
  make_set "$set" "$src"
  # Warm-up: one untimed full copy by each tool.
  for tool in "${copiers[@]}"; do full "$set" "$src" "$tool"; done
  unset "times[$set/full/engine]" "times[$set/full/cp]" "times[$set/full/rsync]"
  for ((r = 0; r < reps; ++r)); do
    echo "== $set: repetition $((r + 1)) of $reps" >&2
    order=("${copiers[@]}"); ((r % 2)) && order=(rsync cp engine)
    for tool in "${order[@]}"; do full "$set" "$src" "$tool"; done
    for tool in engine find find-stat rsync; do noop "$set" "$src" "$tool"; done
  done
  find "$src" | wc -l >"$work/items-$set"
  rm -rf "$work/$set-"*
  print_set "$set" >&2
done

# System calls per small file, of the write task and of cp -a.
syscalls_engine=- syscalls_cp=- write_tid=- futex_engine=-
syscalls_read=- read_tid=- futex_read=-
if command -v strace >/dev/null && ((syscall_files > 0)); then
  src=$work/sys-src
  "$bin" gen-small "$src" "$syscall_files" $((syscall_files / 10 > 0 ? syscall_files / 10 : 1)) 1 >/dev/null
  count() { grep -vc -e '^+++' -e '^---' -e '<unfinished' "$1" || true; }
  mkdir -p "$work/sys-engine" "$work/trace-engine"
  strace -f -ff -o "$work/trace-engine/t" $(engine_cmd "$src" "$work/sys-engine") >/dev/null 2>&1
  if same "$src" "$work/sys-engine"; then
    best=0
    for t in "$work"/trace-engine/t.*; do
      n=$(grep -c -E '^open(at)?\(.*O_CREAT' "$t" || true)
      if ((n > best)); then best=$n; write_tid=$t; fi
    done
    if [ "$write_tid" != - ]; then
      syscalls_engine=$(awk -v c="$(count "$write_tid")" -v n="$syscall_files" 'BEGIN {printf "%.1f", c / n}')
      futex_engine=$(awk -v c="$(grep -c '^futex' "$write_tid" || true)" -v n="$syscall_files" 'BEGIN {printf "%.1f", c / n}')
    fi
    # The read task: the thread that reads the most file data.
    best=0
    for t in "$work"/trace-engine/t.*; do
      n=$(grep -c -E '^(pread64|read|copy_file_range)\(' "$t" || true)
      if ((n > best)) && [ "$t" != "$write_tid" ]; then best=$n; read_tid=$t; fi
    done
    if [ "$read_tid" != - ]; then
      syscalls_read=$(awk -v c="$(count "$read_tid")" -v n="$syscall_files" 'BEGIN {printf "%.1f", c / n}')
      futex_read=$(awk -v c="$(grep -c '^futex' "$read_tid" || true)" -v n="$syscall_files" 'BEGIN {printf "%.1f", c / n}')
    fi
  else
    echo "the traced engine copy did not equal the source" >&2
  fi
  strace -f -ff -o "$work/trace-cp" cp -a "$src" "$work/sys-cp" >/dev/null 2>&1
  total=0
  for t in "$work"/trace-cp.*; do total=$((total + $(count "$t"))); done
  syscalls_cp=$(awk -v c="$total" -v n="$syscall_files" 'BEGIN {printf "%.1f", c / n}')
fi

echo
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) on $(nproc) cores"
for set in $sets; do print_set "$set"; done
echo
echo "system calls per small file ($syscall_files files): write task $syscalls_engine (of which futex $futex_engine), cp -a $syscalls_cp"
echo "                                   read task $syscalls_read (of which futex $futex_read)"
if ((${#bad[@]})); then
  echo
  echo "Runs that failed or whose destination did not equal the source (not counted):"
  for key in "${!bad[@]}"; do echo "  $key: ${bad[$key]}"; done | sort
fi
