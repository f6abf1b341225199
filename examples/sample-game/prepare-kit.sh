#!/usr/bin/env bash
# Makes a ready kit folder of the sample game: prepare-kit.sh KITDIR BINDIR
# Copies this folder to KITDIR, puts the game's programs from BINDIR (LanternKeep.exe,
# LanternServer.exe, Uninstall.exe) under game/, draws the wizard's pictures with ImageMagick,
# writes the install sound and the map files, and sets the script's total install size.
# Afterwards: setupkit build KITDIR -o DISTDIR --setup-exe BINDIR/Setup.exe
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kit=${1:?usage: prepare-kit.sh KITDIR BINDIR}
bin=${2:?usage: prepare-kit.sh KITDIR BINDIR}
[ -e "$kit" ] && { echo "prepare-kit: $kit exists; give a new folder" >&2; exit 1; }
command -v convert >/dev/null || { echo "prepare-kit: ImageMagick's convert is needed for the pictures" >&2; exit 1; }

[ -d "$bin" ] || { echo "prepare-kit: no folder $bin" >&2; exit 1; }
bin=$(cd "$bin" && pwd)
mkdir -p "$kit"
cp -r "$here"/. "$kit"/
rm -f "$kit/prepare-kit.sh"
cd "$kit"

for program in LanternKeep.exe LanternServer.exe; do
  [ -f "$bin/$program" ] || { echo "prepare-kit: $bin/$program is missing (build tools/sample-game)" >&2; exit 1; }
  cp "$bin/$program" game/
done
if [ -f "$bin/Uninstall.exe" ]; then
  cp "$bin/Uninstall.exe" game/
else
  # Without the uninstaller the kit keeps its install log but offers no uninstall entry program.
  echo "prepare-kit: $bin/Uninstall.exe not built yet; the kit ships without an uninstaller"
  sed -i -e '/^F:game\\Uninstall\.exe:/d' -e '/^S:\$LK_SHORTCUT_UNINSTALL:/d' setup.dat
  sed -i 's# game/Uninstall\.exe##' kit.txt
fi
cp setup.csv game/setup.csv

# Map files: deterministic filler, large enough that the copy (and the slideshow) takes a moment.
mkdir -p game/data/maps
python3 - <<'PY'
import random
for i, name in enumerate(["harbour", "cliffs", "lighthouse", "caves", "village", "storm"]):
    rng = random.Random(i)
    with open(f"game/data/maps/{name}.lkmap", "wb") as f:
        f.write(b"LKMAP1\n" + name.encode() + b"\n")
        f.write(rng.randbytes(3 * 1024 * 1024))
PY

# The wizard's pictures: welcome (frame 1037), install folder (1017) and four slideshow pictures (1018).
font=DejaVu-Sans
picture() {  # file width height colours title subtitle
  convert -size "$2x$3" "gradient:$4" \
    -font "$font-Bold" -pointsize $(($3 / 5)) -fill '#fff6d8' -stroke '#00000080' -strokewidth 1 \
    -gravity center -annotate +0-$(($3 / 10)) "$5" \
    -font "$font" -pointsize $(($3 / 11)) -stroke none -fill '#fff6d8' -annotate +0+$(($3 / 5)) "$6" \
    -type TrueColor "BMP3:$1"
}
mkdir -p bank/data bank/slides
picture bank/data/setupWelcome.bmp 612 194 '#0b1d3a-#f2b134' 'Lantern Keep' 'Keep the lights burning'
picture bank/setup.bmp 608 204 '#132a13-#90a955' 'Lantern Keep' 'Choose where the keep will stand'
picture bank/slides/slide1.bmp 600 100 '#1b263b-#e0a458' 'The harbour' 'Guide the ships home'
picture bank/slides/slide2.bmp 600 100 '#3c1642-#f4a261' 'The cliffs' 'Climb towards the storm'
picture bank/slides/slide3.bmp 600 100 '#0d3b66-#faf0ca' 'The lighthouse' 'One lamp against the night'
picture bank/slides/slide4.bmp 600 100 '#2b2d42-#ef233c' 'Multiplayer' 'Host your own keep with the dedicated server'

# A short chime for the install page.
python3 - <<'PY'
import math, struct, wave
with wave.open("bank/data/setup.wav", "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050)
    frames = b"".join(struct.pack("<h", int(8000 * math.exp(-3 * t / 22050) * math.sin(2 * math.pi * 660 * t / 22050)))
                      for t in range(22050))
    w.writeframes(frames)
PY

# Total install size: every installed byte (the manual is stored gzip-packed and installed unpacked).
size=$(( $(find game -type f ! -name '*.gz' -printf '%s\n' | paste -sd+ | bc) + $(gzip -dc game/docs/manual.txt.gz | wc -c) ))
sed -i "s/^L:[0-9]*\r\$/L:$size\r/" setup.dat
echo "prepare-kit: $kit ready ($size bytes to install)"
