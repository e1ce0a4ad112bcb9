#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR as a package would (prefix /usr) and checks
# the installed tree: every file in its place, the desktop entry and the AppStream
# metainfo valid, and the installed program loading its modules from where the install
# put them.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT

root=$dest/root
DESTDIR=$root cmake --install "$build" --prefix /usr > "$dest/install.log" ||
  { cat "$dest/install.log"; exit 1; }
usr=$root/usr
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[[ $libdir == /* ]] && libdir=${libdir#/usr/}
modules=$usr/$libdir/quenrix
id=example.talvor_software.Quenrix

fail=0
expect() {
  if [[ ! -f $1 ]]; then
    echo "missing: ${1#$root}"
    fail=1
  fi
}
expect "$usr/bin/quenrix"
[[ -x $usr/bin/quenrix ]] || { echo "not executable: /usr/bin/quenrix"; fail=1; }
for module in libquenrixwindow.so libtagutils.so libcvcodecs.so libscripthost.so libheifcodec.so libjxlcodec.so librawcodec.so UNLHA32.so UNZIP32.so CAB32.so TAR32.so UNRAR32.so \
    7-zip32.so UnGCA32.so Yz1.so ZIP32J.so; do
  expect "$modules/$module"
done
expect "$usr/share/quenrix/help/index.html"
expect "$usr/share/applications/$id.desktop"
expect "$usr/share/icons/hicolor/scalable/apps/$id.svg"
expect "$usr/share/metainfo/$id.metainfo.xml"
[[ $fail -eq 0 ]] || { find "$root" -type f | sed "s|^$root||" | sort; exit 1; }

desktop-file-validate "$usr/share/applications/$id.desktop"
grep -qx 'Categories=Utility;FileTools;' "$usr/share/applications/$id.desktop"
grep -q '^Name\[ja\]=' "$usr/share/applications/$id.desktop"
grep -q '^Comment\[ja\]=' "$usr/share/applications/$id.desktop"
grep -qx "Icon=$id" "$usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml"

# The program itself needs no Qt and no ICU: its window is in its module.
if readelf -d "$usr/bin/quenrix" | grep -E 'NEEDED.*\[(libQt6|libicu)'; then
  echo "the installed program needs a library its window module holds"
  exit 1
fi

# The installed program: an unattended dry run of a document whose rules need the tag,
# archive and script modules loads each from the installed module folder when its rule
# first runs, acts on nothing and ends with 0. The dynamic loader names every file it
# opens.
home=$dest/home
mkdir -p "$home" "$dest/files"
echo "some bytes" > "$dest/files/a.txt"
printf 'qnrx0101txt 03  \r\nTarget { Path = "%s"; OptSubDir = yes; }\r\n' "$dest/files" > "$dest/job.qnrx"
printf 'Rules { RuleOpe = 1; Rule "id3" { enable = 1; } Rule "check_archive" { enable = 1; } Rule "script" { enable = 1; } }\r\n' >> "$dest/job.qnrx"
set +e
env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  ASAN_OPTIONS=detect_leaks=0 LD_DEBUG=files LD_DEBUG_OUTPUT="$dest/ld" \
  timeout 60 "$usr/bin/quenrix" /AutoRun /D1 --dry-run "$dest/job.qnrx" > "$dest/run.log" 2>&1
status=$?
set -e
if [[ $status -ne 0 || ! -f $dest/files/a.txt ]]; then
  echo "the installed program ended with $status, expected 0 and no change"
  cat "$dest/run.log" "$dest/job.log"
  exit 1
fi
# The files the loader opened, their paths resolved.
loaded=$(sed -n 's/.*opening file=\([^ ]*\) .*/\1/p' "$dest"/ld.* | xargs -r realpath -m)
for module in libtagutils.so UNZIP32.so libscripthost.so; do
  if ! grep -qx "$(realpath -m "$modules/$module")" <<< "$loaded"; then
    echo "the installed program did not load $modules/$module"
    grep -E "$module" <<< "$loaded" || true
    exit 1
  fi
done
# Run without a display it maps neither the window module nor Qt's window libraries.
if grep -E "(quenrixwindow|libQt6Widgets|libQt6Gui)" <<< "$loaded"; then
  echo "the installed program mapped the window module without a display"
  exit 1
fi
# A start that reads no picture maps none of the picture modules or their libraries.
if grep -E "(libheif|libjxl|libraw|heifcodec|jxlcodec|rawcodec)" <<< "$loaded"; then
  echo "the installed program mapped a picture library at start-up"
  exit 1
fi
# On a platform that shows nothing, the same run goes through the window module, which
# the installed program finds in its module folder.
rm -f "$dest"/ld.*
set +e
env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" QT_QPA_PLATFORM=offscreen \
  ASAN_OPTIONS=detect_leaks=0 LD_DEBUG=files LD_DEBUG_OUTPUT="$dest/ld" \
  timeout 60 "$usr/bin/quenrix" /AutoRun /D1 --dry-run "$dest/job.qnrx" > "$dest/run.log" 2>&1
status=$?
set -e
loaded=$(sed -n 's/.*opening file=\([^ ]*\) .*/\1/p' "$dest"/ld.* | xargs -r realpath -m)
if [[ $status -ne 0 ]] || ! grep -qx "$(realpath -m "$modules/libquenrixwindow.so")" <<< "$loaded"; then
  echo "the installed program ended with $status or did not load its window module"
  cat "$dest/run.log"
  exit 1
fi
echo "installed tree checked: $(find "$root" -type f | wc -l) files"
