#!/usr/bin/env bash
# The whole program on a cold page cache, next to the lower bound any correct duplicate
# finder has and to jdupes:
#   run_cold.sh [TREE]        (default /var/tmp/quenrix-bench-dups, made when missing)
# Must run as root (it empties the page cache before every timed side with
# `sync; echo 3 > /proc/sys/vm/drop_caches`). QUENRIX_BENCH_ROUNDS (default 3) rounds,
# the sides interleaved; the median of each side counts.
#
# Sides:
#   bound    reading, with four cat processes in parallel, only the files of the true
#            duplicate groups (TREE.expected): what a finder must read at the least
#   quenrix  `quenrix /AutoRun job.qnrx`, a document with one duplicate rule (xxHash,
#            the default) over TREE, in a home of its own; no action
#   jdupes   `jdupes -r -q TREE`
#   start-up `quenrix /AutoRun` over an empty folder: how much the start reads from disk
#            (the file system inputs of /usr/bin/time), besides its time
# The program is the release build (QUENRIX_BENCH_BUILD names another build folder).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[[ $(id -u) == 0 ]] || { echo "run_cold.sh must run as root (it drops the page cache)" >&2; exit 2; }
scripts/setup.sh scripts/bench-packages.txt

source bench/whole_program.sh
build=$(whole_program_build quenrix quenrix_bench_duplicates)
quenrix=$(realpath "$build/src/quenrix")
bench=$(realpath "$build/bench/quenrix_bench_duplicates")

tree=${1:-/var/tmp/quenrix-bench-dups}
tree=${tree%/}
"$bench" make "$tree"
expected="$tree.expected"

work=$(mktemp -d /tmp/quenrix-bench-cold.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/empty"
tr '\t' '\n' < "$expected" | grep . > "$work/bound.files"

whole_program_document "$work/job.qnrx" "$tree"
whole_program_document "$work/empty.qnrx" "$work/empty"

# side NAME COMMAND...: one run on an emptied page cache; appends "wall user sys maxrss_kb
# inputs_512" to $work/NAME.times.
side() {
  local name=$1
  shift
  sync
  echo 3 > /proc/sys/vm/drop_caches
  whole_program_time "$work" "$name" '%U %S %M %I' -- "$@"
}

rounds=${QUENRIX_BENCH_ROUNDS:-3}
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds"
  side bound sh -c "xargs -d '\n' -P 4 -n 64 cat < '$work/bound.files' > /dev/null"
  side quenrix "$quenrix" /AutoRun "$work/job.qnrx"
  side jdupes jdupes -r -q "$tree"
  side start-up "$quenrix" /AutoRun "$work/empty.qnrx"
done

median() {  # median NAME FIELD
  awk -v f="$2" '{ print $f }' "$work/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo
echo "tree: $tree, $(wc -l < "$work/bound.files") files in $(wc -l < "$expected") true groups"
echo "machine: $(nproc) cores, $(uname -r)"
printf '%-10s %9s %9s %10s %12s   %s\n' side 'wall s' 'CPU s' 'peak MiB' 'read MiB' 'wall by round'
for name in bound quenrix jdupes start-up; do
  cpu=$(awk '{ print $2 + $3 }' "$work/$name.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  printf '%-10s %9.3f %9.2f %10.1f %12.1f   %s\n' "$name" "$(median "$name" 1)" "$cpu" \
    "$(awk -v k="$(median "$name" 4)" 'BEGIN { print k / 1024 }')" \
    "$(awk -v b="$(median "$name" 5)" 'BEGIN { print b * 512 / 1048576 }')" \
    "$(cut -d' ' -f1 "$work/$name.times" | tr '\n' ' ')"
done
q=$(median quenrix 1)
b=$(median bound 1)
ratio=$(awk -v q="$q" -v b="$b" 'BEGIN { printf "%.2f", q / b }')
startup=$(awk -v b="$(median start-up 5)" 'BEGIN { printf "%.1f", b * 512 / 1048576 }')
echo
echo "quenrix / bound: $ratio (target at most 1.5): $(awk -v r="$ratio" 'BEGIN { print r <= 1.5 ? "met" : "MISSED" }')"
echo "start-up read: $startup MiB (target at most 40): $(awk -v s="$startup" 'BEGIN { print s <= 40 ? "met" : "MISSED" }')"
grep -h '^一致\|^グループ' "$work/quenrix.out" | head -2 | sed 's/^/quenrix: /'
