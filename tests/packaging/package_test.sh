#!/usr/bin/env bash
# What a user's system gets from NUVE desktop, checked with the system's
# own tools.
#
#   package_test.sh install BUILD WORK   `cmake --install BUILD` under WORK
#   package_test.sh deb BUILD WORK       BUILD's .deb made by cpack, unpacked
#                                        under WORK
#
# Either way the tree must hold exactly the expected files, the desktop
# entry must pass desktop-file-validate and the metainfo `appstreamcli
# validate`, and each icon must be a PNG of its folder's size; the .deb's
# control data is checked too. Exits 77 (skipped) when a tool is missing.
set -euo pipefail
mode=$1 build=$2 work=$3
id=com.brenholt.desktop
program=nuve-desktop
description="NUVE Desktop — native browser shell"

for tool in desktop-file-validate appstreamcli dpkg-deb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/deps installs it)"
    exit 77
  fi
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
root=$work/root
case $mode in
  install)
    DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"
    ;;
  deb)
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" \
      >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
    debs=("$work"/out/*.deb)
    if ((${#debs[@]} != 1)) || [[ ! -f ${debs[0]} ]]; then
      echo "FAIL: cpack made no single package"; cat "$work/cpack.log"; exit 1
    fi
    deb=${debs[0]}
    dpkg-deb -x "$deb" "$root"
    ;;
  *) echo "usage: $0 install|deb BUILD WORK"; exit 2 ;;
esac

# --- the files ---------------------------------------------------------------
expected=$(sort <<EOF_FILES
usr/bin/$program
usr/share/applications/$id.desktop
usr/share/metainfo/$id.metainfo.xml
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
EOF_FILES
)
actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
if [[ "$actual" != "$expected" ]]; then
  fail "the files are not the expected ones:"
  diff <(echo "$expected") <(echo "$actual") | sed -n 's/^[<>]/  &/p' || true
fi
[[ -x $root/usr/bin/$program ]] || fail "usr/bin/$program is not executable"

# --- desktop entry -------------------------------------------------------------
entry=$root/usr/share/applications/$id.desktop
if [[ -f $entry ]]; then
  # Warnings count: an entry that draws any is not shipped.
  if ! out=$(desktop-file-validate "$entry" 2>&1) || [[ -n $out ]]; then
    fail "desktop-file-validate: $out"
  fi
  for line in "Type=Application" "Name=NUVE" "Comment=$description" \
      "Exec=$program" "Icon=$id" "StartupWMClass=$id" "Terminal=false" \
      "StartupNotify=true" "Categories=Network;"; do
    grep -qxF -- "$line" "$entry" || fail "the desktop entry lacks $line"
  done
fi

# --- metainfo -------------------------------------------------------------------
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
if [[ -f $metainfo ]]; then
  if ! out=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1); then
    fail "appstreamcli validate: $out"
  elif grep -E '^[EW]:' <<<"$out"; then
    fail "appstreamcli validate warns: $out"
  fi
  for element in "<id>$id</id>" "<name>NUVE</name>" \
      "<summary>$description</summary>" "<metadata_license>CC0-1.0</metadata_license>" \
      "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
      '<release version="0.1.0" date="'; do
    grep -qF -- "$element" "$metainfo" || fail "the metainfo lacks $element"
  done
  # The project has chosen no licence of its own, so none is named.
  ! grep -q project_license "$metainfo" || fail "the metainfo names a project licence"
fi

# --- icons ------------------------------------------------------------------------
for icon in "$root"/usr/share/icons/hicolor/*/apps/$id.png; do
  [[ -f $icon ]] || continue
  side=$(basename "$(dirname "$(dirname "$icon")")")
  signature=$(od -An -tx1 -N8 "$icon" | tr -d ' \n')
  # Width and height: big-endian 32-bit numbers at bytes 16 and 20.
  size=$(od -An -tu1 -j16 -N8 "$icon" |
    awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')
  [[ $signature == 89504e470d0a1a0a ]] || fail "$side: not a PNG"
  [[ $size == "$side" ]] || fail "$side: the image is $size"
done

# --- the package's control data -------------------------------------------------
if [[ $mode == deb ]]; then
  field() { dpkg-deb -f "$deb" "$1"; }
  [[ $(field Package) == "$program" ]] || fail "Package: $(field Package)"
  [[ $(field Version) == 0.1.0 ]] || fail "Version: $(field Version)"
  [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
    fail "Architecture: $(field Architecture)"
  [[ $(field Description) == "$description"* ]] || fail "Description: $(field Description)"
  depends=$(field Depends)
  # From the shared-library check, and the decoders loaded at run time.
  for package in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 \
      libglib2.0-0 libicu72 gstreamer1.0-libav gstreamer1.0-plugins-good; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
  done
  # Spell checking: English recommended, never required; others suggested.
  [[ $(field Recommends) == hunspell-en-us ]] || fail "Recommends: $(field Recommends)"
  [[ $(field Suggests) == hunspell-dictionary ]] || fail "Suggests: $(field Suggests)"
  grep -q hunspell <<<"$depends" && fail "Depends names a dictionary: $depends"
  file "$root/usr/bin/$program" | grep -q ', stripped' ||
    fail "the packaged program is not stripped"
  # dpkg -c lists what dpkg would unpack: the same files.
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort)
  [[ "$listed" == "$expected" ]] || fail "dpkg -c lists other files: $listed"
fi

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok: $mode"
