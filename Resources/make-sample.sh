#!/usr/bin/env bash
# Makes Resources/sample.mp4: a calm abstract picture, 1280x720 at 30 fps, 6 s, H.264 in MP4.
# Every term of the picture is periodic in t with a period that divides the clip's length, so the
# last frame flows into the first and the loop point cannot be seen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
len=6
P="2*PI*T/${len}"
expr_r="128+60*sin(X/180+${P})+40*sin(Y/130-2*${P})"
expr_g="110+50*sin(X/240-${P}+Y/300)+40*cos(Y/160+${P})"
expr_b="150+70*sin((X+Y)/260+3*${P})+30*cos(X/120-${P})"
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i "nullsrc=size=320x180:rate=30:duration=${len}" \
  -vf "geq=r='${expr_r}':g='${expr_g}':b='${expr_b}',gblur=sigma=6,scale=1280:720:flags=bicubic,format=yuv420p" \
  -frames:v $((len * 30)) -c:v libx264 -preset slow -crf 28 -tune film -g 30 -movflags +faststart -an \
  "${here}/sample.mp4"
ls -l "${here}/sample.mp4"
