#!/usr/bin/env bash
# Replaces 10,000 duplicate files by hard links: our unattended run (/AutoRun /D7, the
# search included, every file compared byte for byte before it is replaced) next to
# `rdfind -makehardlinks true` (which trusts its checksums) on an equal copy of one made
# tree:
#   run_links.sh [BASE]        (default /var/tmp/quenrix-bench-links)
# QUENRIX_BENCH_ROUNDS (default 3) rounds; each round copies the tree twice, afresh, and
# runs both sides, the side that goes first alternating from round to round. The median
# wall time of each side counts. The bytes each side freed (du before and after) must be
# equal. The quenrix binary is $QUENRIX_BIN, or the release build made here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/setup.sh scripts/bench-packages.txt

if [[ -n "${QUENRIX_BIN:-}" ]]; then
  quenrix=$(realpath "$QUENRIX_BIN")
else
  cmake --preset release > /dev/null
  cmake --build --preset release --target quenrix > /dev/null
  quenrix=$(realpath build/release/src/quenrix)
fi

base=${1:-/var/tmp/quenrix-bench-links}
base=${base%/}
source=$base/tree
duplicates=10000

# The tree: groups of 2 to 6 equal files (one of each group stays, the others are the
# duplicates), 1 to 48 KiB each, spread over 100 folders, until the duplicates number
# 10,000; beside them 3,000 single files, a third of them the size of some group's
# files but other bytes. Fixed seed, so every made tree is the same; made under
# $source.making and renamed into place, with a mark file holding the layout.
layout="links-1 duplicates=$duplicates"
if [[ "$(cat "$source/.quenrix-bench-links" 2> /dev/null)" != "$layout" ]]; then
  echo "making $source..."
  rm -rf "$source" "$source.making"
  python3 - "$source.making" "$duplicates" << 'EOF'
import os, random, sys
root, wanted = sys.argv[1], int(sys.argv[2])
rng = random.Random(27)
folders = [os.path.join(root, f"d{i // 10:02d}", f"s{i % 10}") for i in range(100)]
for folder in folders:
    os.makedirs(folder)
count = 0
def write(data):
    global count
    count += 1
    path = os.path.join(rng.choice(folders), f"file_{count:06d}.bin")
    with open(path, "wb") as f:
        f.write(data)
sizes, made = [], 0
while made < wanted:
    copies = min(rng.randint(2, 6), wanted - made + 1)
    size = rng.randint(1024, 48 * 1024)
    data = rng.randbytes(size)
    sizes.append(size)
    for _ in range(copies):
        write(data)
    made += copies - 1
for i in range(3000):
    write(rng.randbytes(rng.choice(sizes) if i % 3 == 0 else rng.randint(1024, 48 * 1024)))
EOF
  echo "$layout" > "$source.making/.quenrix-bench-links"
  mv "$source.making" "$source"
fi

work=$(mktemp -d /var/tmp/quenrix-bench-links.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state" "$work/home/.cache"

# A search-settings document over FOLDER with one duplicate rule comparing the bytes.
document() {
  printf 'qnrx0101txt 03  \r\n\r\nTarget {\r\n\tPath = "%s";\r\n\tOptSubDir = yes;\r\n' "$1"
  printf '\tOptIncludeHidden = no;\r\n\tOptIncludeSystem = no;\r\n}\r\n\r\n\r\n'
  printf 'Rules {\r\n\tRuleOpe = 0;\r\n\r\n\r\n\tRule "duplicate" {\r\n\t\ttype = duplicate;\r\n'
  printf '\t\talgo = 0;\r\n\t\tfunc = 0;\r\n\t\tenable = 1;\r\n\t\tgroup = 0;\r\n'
  printf '\t\tgroup_type = 0;\r\n\t}\r\n}\r\n'
}

bytesOf() { du -s --block-size=1 "$1" | cut -f1; }

# side NAME FOLDER COMMAND...: times the command on FOLDER (wall time to the microsecond),
# records the bytes freed; appends "wall freed" to $work/NAME.rounds.
side() {
  local name=$1 folder=$2
  shift 2
  local before after start end
  before=$(bytesOf "$folder")
  echo "  $name..."
  start=$EPOCHREALTIME
  "$@" > "$work/$name.out" 2> "$work/$name.err" || {
    echo "$name failed:" >&2
    tail -20 "$work/$name.err" "$work/$name.out" >&2
    exit 1
  }
  end=$EPOCHREALTIME
  after=$(bytesOf "$folder")
  awk -v s="$start" -v e="$end" -v b="$before" -v a="$after" \
    'BEGIN { printf "%.4f %d\n", e - s, b - a }' >> "$work/$name.rounds"
}

ours() {
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    XDG_CACHE_HOME="$work/home/.cache" "$quenrix" /AutoRun /D7 --quiet "$work/job.qnrx"
}

rounds=${QUENRIX_BENCH_ROUNDS:-3}
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds"
  rm -rf "$work/ours" "$work/rdfind"
  cp -a "$source" "$work/ours"
  cp -a "$source" "$work/rdfind"
  document "$work/ours" > "$work/job.qnrx"
  rm -f "$work/job.log"
  find "$work/ours" "$work/rdfind" -type f -print0 | xargs -0 cat > /dev/null
  if ((r % 2 == 1)); then
    side quenrix "$work/ours" ours
    side rdfind "$work/rdfind" rdfind -makehardlinks true -outputname "$work/rdfind.results" \
      "$work/rdfind"
  else
    side rdfind "$work/rdfind" rdfind -makehardlinks true -outputname "$work/rdfind.results" \
      "$work/rdfind"
    side quenrix "$work/ours" ours
  fi
done

median() { sort -n "$work/$1.rounds" | awk -v n="$rounds" 'NR == int((n + 1) / 2)'; }
read -r q_wall q_freed <<< "$(median quenrix)"
read -r r_wall r_freed <<< "$(median rdfind)"
linked=$(grep -c 'をハードリンクに置き換えました' "$work/job.log" || true)

echo
echo "tree: $source ($(find "$source" -type f | wc -l) files, $duplicates duplicates, $(bytesOf "$source") bytes)"
echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ {print $2}') GB RAM, $(uname -r)"
for name in quenrix rdfind; do
  echo "  $name: wall s, bytes freed by round: $(tr '\n' ' ' < "$work/$name.rounds")"
done
printf '\n%-8s %9s %14s\n' side 'wall s' 'bytes freed'
printf '%-8s %9.3f %14d\n' quenrix "$q_wall" "$q_freed" rdfind "$r_wall" "$r_freed"
echo
echo "files replaced by hard links (last round of quenrix): $linked"
echo "quenrix / rdfind wall time: $(awk -v q="$q_wall" -v r="$r_wall" 'BEGIN { printf "%.2f", q / r }')"
echo "bytes freed equal: $([[ $q_freed == "$r_freed" ]] && echo met || echo MISSED)"
