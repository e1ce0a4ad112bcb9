#!/usr/bin/env bash
# What the start of a display-less unattended run reads from a cold page cache, in all
# and file by file:
#   run_startup.sh [BINARY...]   (default: the release build's quenrix)
# Must run as root (it empties the page cache before every start). Every shared library
# the programs and their modules need, and Qt's plug-ins, are copied once into a folder
# on the disk (QUENRIX_BENCH_STARTUP_DIR, default /var/tmp/quenrix-bench-startup) and
# loaded from there, so pages that other processes keep mapped from the system's copies
# (a build, another test run) do not hide what a start reads. QUENRIX_BENCH_ROUNDS
# (default 5) rounds, the binaries interleaved: `BINARY /AutoRun` over an empty folder
# with one duplicate rule, in a home of its own; the file-system inputs of /usr/bin/time
# count, and their median. Then, for the last binary, what each file holds in the page
# cache after one more cold start (fincore): the libraries it maps, the fonts and
# plug-ins it opens.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[[ $(id -u) == 0 ]] || { echo "run_startup.sh must run as root (it drops the page cache)" >&2; exit 2; }
source bench/whole_program.sh
if (($# == 0)); then
  build=$(whole_program_build quenrix)
  set -- "$(realpath "$build/src/quenrix")"
fi

private=${QUENRIX_BENCH_STARTUP_DIR:-/var/tmp/quenrix-bench-startup}
plugins=$(dirname "$(dirname "$(find /usr/lib -path '*/qt6/plugins/platforms/libqminimal.so' | head -1)")")
mkdir -p "$private/lib" "$private/plugins"
for binary in "$@" "$(dirname "$1")"/*.so "$plugins"/platforms/*.so "$plugins"/imageformats/*.so; do
  [[ -e $binary ]] && ldd "$binary" 2> /dev/null | awk '/=> \// { print $3 }'
done | sort -u | while read -r library; do
  [[ -e $private/lib/$(basename "$library") ]] || cp -L "$library" "$private/lib/"
done
cp -rn "$plugins"/platforms "$plugins"/imageformats "$private/plugins/"

work=$(mktemp -d /var/tmp/quenrix-bench-startup-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
whole_program_document "$work/empty.qnrx" "$work/empty"

# start N BINARY [PREFIX...]: one start of binary N with the private libraries.
start() {
  local n=$1 binary=$2
  shift 2
  mkdir -p "$work/home$n"
  env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$private/lib" QT_PLUGIN_PATH="$private/plugins" \
    HOME="$work/home$n" XDG_CONFIG_HOME="$work/home$n/.config" \
    XDG_DATA_HOME="$work/home$n/.local/share" XDG_CACHE_HOME="$work/home$n/.cache" \
    XDG_STATE_HOME="$work/home$n/.local/state" "$@" "$binary" /AutoRun "$work/empty.qnrx" \
    > "$work/out$n" 2>&1 || { echo "$binary failed:" >&2; cat "$work/out$n" >&2; exit 1; }
}
cold() {
  sync
  echo 3 > /proc/sys/vm/drop_caches
}

binaries=("$@")
for n in "${!binaries[@]}"; do start "$n" "${binaries[$n]}"; done  # the homes' first runs
rounds=${QUENRIX_BENCH_ROUNDS:-5}
for ((r = 1; r <= rounds; r++)); do
  for n in "${!binaries[@]}"; do
    cold
    start "$n" "${binaries[$n]}" /usr/bin/time -f '%e %I' -a -o "$work/times$n"
  done
done

echo "machine: $(nproc) cores, $(uname -r), read-ahead $(($(cat /sys/block/"$(lsblk -no pkname "$(findmnt -no source /var/tmp)" 2> /dev/null || echo vda)"/queue/read_ahead_kb 2> /dev/null || echo 0) / 1024)) MiB"
printf '%-10s %10s %8s   %s\n' binary 'read MiB' 'wall s' 'read MiB by round'
for n in "${!binaries[@]}"; do
  printf '%-10s %10.1f %8.3f   %s   %s\n' "#$n" \
    "$(awk '{ print $2 * 512 / 1048576 }' "$work/times$n" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
    "$(awk '{ print $1 }' "$work/times$n" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')" \
    "$(awk '{ printf "%.1f ", $2 * 512 / 1048576 }' "$work/times$n")" "${binaries[$n]}"
done

last=$((${#binaries[@]} - 1))
cold
start "$last" "${binaries[$last]}" strace -f -qq -e trace=openat -o "$work/opened"
opened=$(grep -v ENOENT "$work/opened" | grep -o '"[^"]*"' | tr -d '"' | sort -u)
cold
start "$last" "${binaries[$last]}"
echo
echo "in the page cache after a cold start of #$last (MiB):"
{
  fincore -nb -o RES,FILE "$private"/lib/* "$private"/plugins/*/* "${binaries[$last]}" \
    "$(dirname "${binaries[$last]}")"/*.so 2> /dev/null
  while read -r file; do
    [[ -f $file && $file != /proc/* && $file != /dev/* && $file != "$work"/* ]] &&
      fincore -nb -o RES,FILE "$file" 2> /dev/null
  done <<< "$opened"
} | awk '$1 > 0 && !seen[$2]++ { printf "%8.2f  %s\n", $1 / 1048576, $2 }' | sort -rn |
  awk '{ print; s += $1 } END { printf "%8.2f  in all\n", s }'
