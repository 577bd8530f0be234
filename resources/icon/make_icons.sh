#!/usr/bin/env bash
# Draws the two icons that ship in the "icon" folder beside the program:
#   menu.png     the main window's menu button (three bars)
#   loading.gif  the spinner of the waiting dialogs (12 frames, looping)
# and renders the application icon, app/vidmora.svg (drawn by hand), as the PNG sizes of the desktop's
# icon theme: app/vidmora_<size>.png. The 256 one is also the window icon.
# Needs ImageMagick's `convert` and `rsvg-convert` (librsvg2-bin: this ImageMagick reads no SVG).
# Run it from anywhere; it writes next to itself. The results are kept in the repository, so a build
# needs neither tool.
set -euo pipefail
cd "$(dirname "$0")"

blue='#006AB1'

# Menu icon: 80 x 80, transparent, three rounded bars.
convert -size 80x80 xc:none -fill "$blue" \
    -draw "roundrectangle 14,18 66,26 4,4" \
    -draw "roundrectangle 14,36 66,44 4,4" \
    -draw "roundrectangle 14,54 66,62 4,4" \
    -strip PNG32:menu.png

# Spinner: twelve dots on a circle; the bright dot moves one place per frame and leaves a fading trail.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=12
for ((f = 0; f < frames; f++)); do
    mapfile -t draws < <(awk -v f="$f" -v n="$frames" 'BEGIN {
        pi = atan2(0, -1); cx = 60; cy = 60; r = 40; dot = 8;
        for (i = 0; i < n; i++) {
            age = (f - i + n) % n;                 # 0 = the head of the trail
            shade = 0.15 + 0.85 * (1 - age / n);
            a = 2 * pi * i / n - pi / 2;
            x = cx + r * cos(a); y = cy + r * sin(a);
            # GIF has no partial transparency: fade the blue towards white instead.
            red = 255 + (0 - 255) * shade; green = 255 + (106 - 255) * shade; blue = 255 + (177 - 255) * shade;
            printf "-fill\nrgb(%d,%d,%d)\n-draw\ncircle %.1f,%.1f %.1f,%.1f\n", red, green, blue, x, y, x + dot, y;
        }
    }')
    convert -size 120x120 xc:none "${draws[@]}" "$tmp/frame_$(printf %02d "$f").png"
done
convert -delay 8 -loop 0 -dispose background "$tmp"/frame_*.png loading.gif

# Application icon sizes.
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" app/vidmora.svg -o "$tmp/vidmora_$size.png"
    convert "$tmp/vidmora_$size.png" -strip PNG32:"app/vidmora_$size.png"
done
