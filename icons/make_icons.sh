#!/bin/sh
# Draws the NUVE mark and renders the icon set from it. The drawing below is
# the source image: a dark, bold "N" on a violet rounded square, in the
# colours of the start page. Needs ImageMagick 6 (convert).
#
#   icons/make_icons.sh     (run from anywhere; writes into icons/ and
#                            resources/nuve.ico)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=$here
resources=$here/../resources
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

# PNG writers stamp creation and modification dates; leave them out so a
# rerun gives the same bytes.
png_opts="-strip -define png:exclude-chunks=date,time"

# Drawn at 1024 x 1024 and scaled down, so every size gets smooth edges.
convert -size 1024x1024 xc:none \
  -fill '#c4b5fd' -draw 'roundrectangle 32,32 991,991 208,208' \
  -fill '#0a0a0b' \
  -draw 'polygon 300,734 300,290 420,290 604,560 604,290 724,290 724,734 604,734 420,464 420,734' \
  $png_opts "PNG32:$master"

render() {  # size, file
  convert "$master" -filter Lanczos -resize "$1x$1" $png_opts "PNG32:$2"
}

render 256 "$out/icon.png"  # the window icon, carried in the binary
render 32 "$out/32x32.png"
render 48 "$out/48x48.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"

# The package icon holds every usual size; 256 is stored as PNG.
convert "$master" -filter Lanczos \
  -define icon:auto-resize=256,128,64,48,32,24,16 "$out/icon.ico"
# The executable's icon group has the one 256 x 256 entry, the same pixels
# as the window icon.
convert "$out/icon.png" -define icon:auto-resize=256 "$resources/nuve.ico"
