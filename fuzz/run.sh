#!/bin/sh
# Runs one fuzz target on its corpus: seeds from make_seeds and fuzz/corpus/<target>/
# (for cst_reader_fuzz also those of document_reader_fuzz), copied into
# <build>/fuzz-corpus/<target>/ where the fuzzer adds what it finds.
#   fuzz/run.sh <build folder> <target> [seconds]
set -eu
build=$1
target=$2
seconds=${3:-600}
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-corpus/$target
mkdir -p "$work" "$build/artifacts"
# The documents are structured texts too: the cst reader starts from their seeds as well.
sources=$target
[ "$target" = cst_reader_fuzz ] && sources="$target document_reader_fuzz"
[ -x "$build/make_seeds" ] && "$build/make_seeds" "$build/seeds"
for source in $sources; do
    if [ -d "$build/seeds/$source" ]; then cp "$build/seeds/$source"/* "$work"/; fi
    if [ -d "$here/corpus/$source" ]; then cp "$here/corpus/$source"/* "$work"/; fi
done
dict=
case $target in
    rule_presets_fuzz) dict=-dict=$here/rule_presets.dict ;;
    ini_file_fuzz) dict=-dict=$here/ini_file.dict ;;
    document_reader_fuzz) dict=-dict=$here/document_reader.dict ;;
    exif_reader_fuzz) dict=-dict=$here/exif_reader.dict ;;
    cst_reader_fuzz) dict=-dict=$here/cst_reader.dict ;;
    csv_import_fuzz) dict=-dict=$here/csv_import.dict ;;
    date_text_fuzz) dict=-dict=$here/date_text.dict ;;
    cache_packs_fuzz) dict=-dict=$here/cache_packs.dict ;;
esac
# The picture modules' libraries leak on some broken files: those leaks are theirs.
case $target in
    *_module_fuzz) export LSAN_OPTIONS="suppressions=$here/picture_libraries.supp:print_suppressions=0" ;;
esac
exec nice -n 19 "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -max_len=4096 $dict -artifact_prefix="$build/artifacts/${target}_" -print_final_stats=1 \
    "$work"
