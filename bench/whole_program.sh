# Shared by the benchmarks that time the whole program (run_scale.sh, run_cold.sh); sourced
# from the repository's top folder after `set -euo pipefail`.

# whole_program_build TARGET...: builds the targets in the release build (or the build
# folder $QUENRIX_BENCH_BUILD, configured already) and prints that folder.
whole_program_build() {
  local build=${QUENRIX_BENCH_BUILD:-build/release}
  [[ -n "${QUENRIX_BENCH_BUILD:-}" ]] || cmake --preset release > /dev/null
  cmake --build "$build" --target "$@" > /dev/null
  echo "$build"
}

# whole_program_document FILE FOLDER: a document over FOLDER, subfolders included, with
# one duplicate rule at its default algorithm (xxHash).
whole_program_document() {
  printf 'qnrx0101txt 03  \r\nTarget { Path = "%s"; OptSubDir = yes; }\r\n' "$2" > "$1"
  printf 'Rules { RuleOpe = 0; Rule "duplicate" { type = duplicate; algo = 10; func = 0; enable = 1; } }\r\n' >> "$1"
}

# whole_program_time WORK NAME [TIME-FIELDS] -- COMMAND...: runs the command with HOME and
# the XDG folders in WORK/home, its output in WORK/NAME.out and .err, and appends its wall
# time (to the microsecond) and /usr/bin/time's fields (default "%U %S %M") to
# WORK/NAME.times. A failing command ends the benchmark.
whole_program_time() {
  local work=$1 name=$2 fields="%U %S %M"
  shift 2
  if [[ $1 != -- ]]; then fields=$1; shift; fi
  shift  # --
  local start=$EPOCHREALTIME
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    XDG_CACHE_HOME="$work/home/.cache" \
    /usr/bin/time -f "$fields" -o "$work/$name.t" "$@" > "$work/$name.out" 2> "$work/$name.err" || {
    echo "$name failed:" >&2
    cat "$work/$name.err" >&2
    exit 1
  }
  local end=$EPOCHREALTIME
  printf '%s %s\n' "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }')" \
    "$(cat "$work/$name.t")" >> "$work/$name.times"
}
