#!/usr/bin/env bash
# The demo folder must look like a real disc collection: the album's folder and its
# " chanté" sibling, each with VIDEO_TS_{piste}.mp4 and .avi for every track.
set -euo pipefail
src=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$src/scripts/make-demo-videos" --albums 1 --seconds 2 "$out" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
for dir in "les tubes du karaoké duos" "les tubes du karaoké duos chanté"; do
  [ -d "$out/$dir" ] || fail "missing folder $dir"
  for piste in 1 2 3 4 5; do
    for ext in mp4 avi; do
      f="$out/$dir/VIDEO_TS_$piste.$ext"
      [ -s "$f" ] || fail "missing $f"
      size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$f")
      [ "$size" = "640,360" ] || fail "$f is $size"
      ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$f" | grep -q audio || fail "$f has no sound"
    done
  done
done
n=$(find "$out" -type f | wc -l)
[ "$n" -eq 20 ] || fail "expected 20 files, found $n"
echo "demo folder OK"
