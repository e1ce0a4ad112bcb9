#!/usr/bin/env bash
# The whole program at scale, next to jdupes, on a made tree of tiny files:
#   run_scale.sh [FILES [TREE]]    (default 1000000 files in /var/tmp/quenrix-bench-scale-FILES)
# QUENRIX_BENCH_ROUNDS (default 3) rounds, the sides interleaved, medians; the page cache is
# warm (one untimed pass of each side first).
#
# The tree: FILES / 40 folders of 40 files each (25,000 folders for a million), in folders
# of 50 below 500 top folders; each file holds 1 to 64 bytes from a fixed seed, so many files
# share a size and about one in four has a true duplicate somewhere. Made once under
# TREE.making and renamed into place; its mark file records the file count.
#
# Sides (each `quenrix /AutoRun` runs a document with one duplicate rule (xxHash, the default),
# in a home of its own, no action):
#   empty     quenrix over an empty folder: the program's own peak, taken off the others
#   quenrix   quenrix over the tree
#   fill      quenrix with /Cache and an empty cache folder: the first search fills it
#   cached    quenrix with /Cache again, over the filled cache
#   jdupes    jdupes -r -q TREE
#   q-1core, j-1core   quenrix and jdupes pinned to one core (taskset -c 0)
# The program is the release build (QUENRIX_BENCH_BUILD names another build folder).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh scripts/bench-packages.txt

files=${1:-1000000}
tree=${2:-/var/tmp/quenrix-bench-scale-$files}
tree=${tree%/}
source bench/whole_program.sh
build=$(whole_program_build quenrix)
quenrix=$(realpath "$build/src/quenrix")

if [[ "$(cat "$tree/.quenrix-bench-scale" 2> /dev/null)" != "$files" ]]; then
  echo "making $tree ($files files)..."
  rm -rf "$tree" "$tree.making"
  python3 - "$tree.making" "$files" << 'EOF'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261213)
folders = max(1, files // 40)
made = 0
for f in range(folders):
    d = os.path.join(root, "top%03d" % (f // 50), "folder%05d" % f)
    os.makedirs(d)
    for i in range(40):
        if made == files:
            break
        size = rng.randint(1, 64)
        # One file in four copies one of a small pool of contents, so it has twins.
        if rng.random() < 0.25:
            data = ("shared content %d " % rng.randint(0, 20000)).encode() * 4
            data = data[:size]
        else:
            data = rng.randbytes(size)
        with open(os.path.join(d, "IMG_%05d_%02d.jpg" % (f, i)), "wb") as out:
            out.write(data)
        made += 1
with open(os.path.join(root, ".quenrix-bench-scale"), "w") as mark:
    mark.write(str(files))
EOF
  mv "$tree.making" "$tree"
fi

work=$(mktemp -d /tmp/quenrix-bench-scale.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/empty"
whole_program_document "$work/job.qnrx" "$tree"
whole_program_document "$work/empty.qnrx" "$work/empty"

# side NAME COMMAND...: appends "wall user sys maxrss_kb" to $work/NAME.times.
side() {
  local name=$1
  shift
  whole_program_time "$work" "$name" -- "$@"
}
cache_folder() { echo "$work/home/.config/Talvor/Quenrix"; }

echo "warming the page cache..."
whole_program_time "$work" warm -- "$quenrix" /AutoRun "$work/job.qnrx"
jdupes -r -q "$tree" > /dev/null

rounds=${QUENRIX_BENCH_ROUNDS:-3}
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds"
  side empty "$quenrix" /AutoRun "$work/empty.qnrx"
  side quenrix "$quenrix" /AutoRun "$work/job.qnrx"
  side jdupes jdupes -r -q "$tree"
  rm -f "$(cache_folder)"/cache.db*
  side fill "$quenrix" /AutoRun /Cache "$work/job.qnrx"
  side cached "$quenrix" /AutoRun /Cache "$work/job.qnrx"
  side q-1core taskset -c 0 "$quenrix" /AutoRun "$work/job.qnrx"
  side j-1core taskset -c 0 jdupes -r -q "$tree"
done

median() {  # median NAME EXPRESSION-OF-$1..$4
  awk "{ print $2 }" "$work/$1.times" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
cache_bytes=$(stat -c %s "$(cache_folder)/cache.db" 2> /dev/null || echo 0)
empty_kb=$(median empty '$4')
echo
echo "tree: $tree ($files files), machine: $(nproc) cores, $(uname -r)"
printf '%-9s %9s %9s %10s %10s   %s\n' side 'wall s' 'CPU s' 'peak MiB' 'B/file' 'wall by round'
for name in empty quenrix jdupes fill cached q-1core j-1core; do
  kb=$(median "$name" '$4')
  per=$(awk -v k="$kb" -v e="$empty_kb" -v n="$files" -v s="$name" \
    'BEGIN { printf "%.0f", (s ~ /^j/ ? k : k - e) * 1024 / n }')
  printf '%-9s %9.3f %9.2f %10.1f %10s   %s\n' "$name" "$(median "$name" '$1')" \
    "$(median "$name" '$2 + $3')" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$per" \
    "$(cut -d' ' -f1 "$work/$name.times" | tr '\n' ' ')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
q=$(median quenrix '$1')
echo
echo "memory per file (less the empty run): $(awk -v k="$(median quenrix '$4')" -v e="$empty_kb" -v n="$files" 'BEGIN { printf "%.0f", (k - e) * 1024 / n }') B (target at most 300)"
echo "wall quenrix / jdupes: $(ratio "$q" "$(median jdupes '$1')") (target at most 0.5)"
echo "CPU on one core quenrix / jdupes: $(ratio "$(median q-1core '$2 + $3')" "$(median j-1core '$2 + $3')") (target at most 1)"
echo "first search with the cache / without: $(ratio "$(median fill '$1')" "$q") (target at most 1.2)"
echo "second / first with the cache: $(ratio "$(median cached '$1')" "$(median fill '$1')") (target at most 0.1)"
echo "cache file: $(awk -v b="$cache_bytes" -v n="$files" 'BEGIN { printf "%.0f", b / n }') B a file (target at most 120)"
grep -h '^一致\|^グループ' "$work/quenrix.out" | head -2 | sed 's/^/quenrix: /'
