#!/usr/bin/env bash
# Makes Resources/sample.mp4: a calm abstract picture, 1280x720 at 30 fps, 12 s, H.264 in MP4,
# under 1 MB. Soft colour waves drift slowly across the frame, each a whole number of periods
# across it, so the picture moves while its overall colour stays steady (no pulsing). Every term is
# periodic in t with the clip's length as its period, so the last frame flows into the first and
# the loop point cannot be seen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
len=12
fps=30
P="2*PI*T/${len}"
# Spatial terms over the 320x180 source: one or two wavelengths across it, moving one wavelength
# per loop.
expr_r="112+30*sin(2*PI*X/320+${P})+22*sin(2*PI*Y/180-${P})"
expr_g="104+26*sin(2*PI*(X+Y)/500-${P})+20*cos(2*PI*Y/180+${P})"
expr_b="150+34*sin(2*PI*(X-Y)/400+${P})+18*cos(2*PI*X/160-${P})"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "nullsrc=size=320x180:rate=${fps}:duration=${len}" \
  -vf "geq=r='${expr_r}':g='${expr_g}':b='${expr_b}',gblur=sigma=8,scale=1280:720:flags=bicubic,format=yuv420p" \
  -frames:v $((len * fps)) -c:v libx264 -preset slow -crf 26 -tune film -g $((len * fps / 2)) \
  -movflags +faststart -an "${here}/sample.mp4"
size=$(stat -c %s "${here}/sample.mp4")
if [ "$size" -ge 1048576 ]; then
  echo "make-sample.sh: sample.mp4 is ${size} bytes, over 1 MB" >&2
  exit 1
fi
ls -l "${here}/sample.mp4"
