#!/usr/bin/env bash
# The guests' server under load: wrk at 1, 10, 50 and 200 connections, each
# connection from its own loopback address (bind shim), against the guests'
# server and against the Flask reference serving the same search, in the
# same run. Prints one line per case: requests/s, p50, p99.
#   bench/guests_load.sh [build dir] [seconds per case]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
SECONDS_EACH="${2:-10}"
cmake --build "$BUILD" --target voxaria_guests_serve voxaria_bind_shim -j2 >/dev/null
SHIM="$BUILD/bench/libvoxaria_bind_shim.so"

coproc SERVE { "$BUILD/bench/voxaria_guests_serve" 18600; }
read -r PORT TOKEN <&"${SERVE[0]}"
python3 "$ROOT/bench/flask_guests.py" 18650 "$ROOT/data/songs.tsv" &
FLASK=$!
trap 'kill $FLASK 2>/dev/null; exec {SERVE[1]}>&-; wait' EXIT
for i in $(seq 50); do curl -sf "http://127.0.0.1:18650/api/search?q=a" >/dev/null && break; sleep 0.1; done

run() {  # name url connections
  local out
  out=$(LD_PRELOAD="$SHIM" wrk -t$(($3 < 2 ? 1 : 2)) -c"$3" -d"${SECONDS_EACH}s" --timeout 10s --latency "$2" 2>&1)
  local rps p50 p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1 == "50%" {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(grep -E "Socket errors|Non-2xx" <<<"$out" | tr '\n' ' ' || true)
  printf '%-8s %4s conn  %9s req/s  p50 %8s  p99 %8s  %s\n' "$1" "$3" "$rps" "$p50" "$p99" "$errors"
}
for c in 1 10 50 200; do
  run voxaria "http://127.0.0.1:$PORT/api/search?t=$TOKEN&q=amour" "$c"
  run flask "http://127.0.0.1:18650/api/search?q=amour" "$c"
done
