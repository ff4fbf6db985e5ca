#!/usr/bin/env bash
# Measures GET /trend.json?window=1000 of zorlith-drawd holding 100,000 stored draws, next to
# GET /newphase of the same service in the same run (wrk, loopback). The answer is kept per
# newest issue, so between two draws a repeated window costs a lookup, not a recount.
# Environment: ZORLITH_BUILD (build directory, default build), SECONDS_PER_RUN (default 5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZORLITH_BUILD:-$root/build}
seconds=${SECONDS_PER_RUN:-5}
clients=50

if ! command -v wrk >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends wrk >/dev/null
fi

cmake --build "$build" --target zorlith-drawd >/dev/null
drawd=$build/server/zorlith-drawd

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

random_draws "$work/draws.txt" 100000
port=$(free_port)
"$drawd" --listen "127.0.0.1:$port" --db "$work/big.sqlite" --import "$work/draws.txt" \
  2>>"$work/drawd.log" &
pids+=($!)
for _ in $(seq 1 600); do
  curl --silent --fail --max-time 1 "http://127.0.0.1:$port/newphase" >/dev/null 2>&1 && break
  sleep 0.1
done

trend="http://127.0.0.1:$port/trend.json?window=1000"
bytes=$(curl --silent --fail "$trend" | wc -c)
newphase_rate=$(wrk -t2 -c"$clients" -d"${seconds}s" "http://127.0.0.1:$port/newphase" | wrk_rate)
trend_rate=$(wrk -t2 -c"$clients" -d"${seconds}s" "$trend" | wrk_rate)
# Every request another window of 10..1000, in turn: beyond the kept answers, so each one is
# counted afresh, as the first request after a draw is.
cat >"$work/windows.lua" <<'LUA'
local window = 9
request = function()
  window = window % 1000 + 1
  if window < 10 then window = 10 end
  return wrk.format("GET", "/trend.json?window=" .. window)
end
LUA
# One wrk thread, so that one counter walks the windows and no two requests share one.
fresh_rate=$(wrk -t1 -c"$clients" -d"${seconds}s" -s "$work/windows.lua" "http://127.0.0.1:$port" |
  wrk_rate)

echo "100,000 stored draws, wrk -t2 -c$clients -d${seconds}s:"
echo "  GET /newphase                 $newphase_rate requests/s"
echo "  GET /trend.json?window=1000   $trend_rate requests/s ($bytes bytes)"
awk -v t="$trend_rate" -v n="$newphase_rate" \
  'BEGIN {printf "  ratio                         %.0f%% of /newphase (goal: at least 25%%)\n", 100 * t / n}'
echo "  GET /trend.json, every window in turn (counted afresh, wrk -t1): $fresh_rate requests/s"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
