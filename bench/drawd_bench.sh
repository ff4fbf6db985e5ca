#!/usr/bin/env bash
# Measures zorlith-drawd on loopback in one run and prints the figures:
#  1. requests/s of GET /newphase next to nginx serving a static file of the same size (wrk),
#  2. full protected newestdraw calls (key exchange + call) per second from 50 concurrent
#     clients, with p99 latency and the service's CPU time per call (zorlith-drawd-load), next
#     to the service of the revision before it moved to an event loop (BEFORE_REVISION),
#  3. the same calls while 10,000 idle keep-alive connections are held open, with the service's
#     resident memory meanwhile,
#  4. resident memory of the service holding 100,000 stored draws.
# nginx and wrk are installed from apt when missing; they serve the measurement only.
# Environment: ZORLITH_BUILD (build directory, default build), SECONDS_PER_RUN (default 5),
# ROUNDS (of the protected-call comparison, default 3), BEFORE_REVISION (the revision compared
# with, default the last one served by a thread pool).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZORLITH_BUILD:-$root/build}
seconds=${SECONDS_PER_RUN:-5}
rounds=${ROUNDS:-3}
clients=50

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx-light)
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

cmake --build "$build" --target zorlith-drawd zorlith-drawd-load >/dev/null
drawd=$build/server/zorlith-drawd
load=$build/server/zorlith-drawd-load

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

wait_for() { # url
  for _ in $(seq 1 200); do
    curl --silent --fail --max-time 1 "$1" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "no answer from $1" >&2
  return 1
}

start_service() { # binary port db [args...]
  local binary=$1 port=$2 db=$3
  shift 3
  "$binary" --listen "127.0.0.1:$port" --db "$db" "$@" 2>>"$work/drawd.log" &
  pids+=($!)
  wait_for "http://127.0.0.1:$port/newphase"
}
start_drawd() { # port db [args...]
  start_service "$drawd" "$@"
}

# The machine's other work shows in every figure; the load average puts them in context.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# 1. /newphase next to nginx with a static file of the same size.
drawd_port=$(free_port)
start_drawd "$drawd_port" "$work/bench.sqlite"
drawd_pid=${pids[-1]}
newphase=$(curl --silent "http://127.0.0.1:$drawd_port/newphase")
mkdir -p "$work/www" "$work/nginx"
# nginx workers run as an unprivileged user when started as root.
chmod a+rx "$work" "$work/www"
printf '%s' "$newphase" >"$work/www/newphase"
nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    default_type text/plain;
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
pids+=($!)
wait_for "http://127.0.0.1:$nginx_port/newphase"

drawd_rate=$(wrk -t2 -c"$clients" -d"${seconds}s" "http://127.0.0.1:$drawd_port/newphase" | wrk_rate)
nginx_rate=$(wrk -t2 -c"$clients" -d"${seconds}s" "http://127.0.0.1:$nginx_port/newphase" | wrk_rate)
echo "GET /newphase (${#newphase} bytes), wrk -t2 -c$clients -d${seconds}s:"
echo "  zorlith-drawd  $drawd_rate requests/s"
echo "  nginx          $nginx_rate requests/s (static file of the same size)"
awk -v d="$drawd_rate" -v n="$nginx_rate" 'BEGIN {printf "  ratio          %.0f%% of nginx (goal: at least 90%%)\n", 100 * d / n}'

# 2. Full protected calls from concurrent clients, against this service and against the service
# as it was before it moved to an event loop, built here from that revision and driven by the
# same load generator, so that both rates come from this run. The load generator needs about as
# much CPU as the service: with the cores shared, the rates show the pair; with the service on
# one core and the load on the other, they show the service alone.
before_revision=${BEFORE_REVISION:-d25a1c1}
mkdir -p "$work/before-src"
git -C "$root" archive "$before_revision" | tar -x -C "$work/before-src"
cmake -S "$work/before-src" -B "$work/before-build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DZORLITH_BUILD_APP=OFF -DZORLITH_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/before-build" --target zorlith-drawd >/dev/null
before_port=$(free_port)
start_service "$work/before-build/server/zorlith-drawd" "$before_port" "$work/before.sqlite"
before_pid=${pids[-1]}

# protected_calls LABEL PID PORT [LAUNCHER...]: one run of the load generator; prints its figures
# with the service's CPU time per call, and leaves the rate in $rate and the cost in $cost.
protected_calls() {
  local label=$1 pid=$2 port=$3
  shift 3
  local ticks line calls
  ticks=$(cpu_ticks "$pid")
  line=$("$@" "$load" 127.0.0.1 "$port" "$clients" "$seconds")
  ticks=$(($(cpu_ticks "$pid") - ticks))
  calls=$(load_calls "$line")
  rate=$(load_rate "$line")
  cost=$(us_per_call "$ticks" "$calls")
  printf '  %-28s %s calls/s, p99 %s ms, service CPU %s us per call\n' "$label" "$rate" \
    "$(echo "$line" | sed -n 's/.*p99 \([0-9.]*\) ms.*/\1/p')" "$cost"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Each configuration runs ROUNDS times, alternating, and the medians are compared: the machine's
# other work moves single runs by a third.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
pin() { # cpus pid...: every thread of each process onto the cpus
  local cpus=$1
  shift
  for pid in "$@"; do taskset -a -p -c "$cpus" "$pid" >/dev/null; done
}
all_cpus="0-$(($(nproc) - 1))"
shared_before=() shared_now=() pinned_before=() pinned_now=() cost_before=() cost_now=()
echo "protected calls (key exchange + call), $clients clients, ${seconds} s each, $rounds rounds (goal: 1.5 x the rate before, p99 under 20 ms):"
for _ in $(seq "$rounds"); do
  protected_calls "before, cores shared" "$before_pid" "$before_port"
  shared_before+=("$rate") cost_before+=("$cost")
  protected_calls "now, cores shared" "$drawd_pid" "$drawd_port"
  shared_now+=("$rate") cost_now+=("$cost")
  if [ "$(nproc)" -ge 2 ]; then
    pin 0 "$before_pid" "$drawd_pid"
    protected_calls "before, service on core 0" "$before_pid" "$before_port" taskset -c 1
    pinned_before+=("$rate")
    protected_calls "now, service on core 0" "$drawd_pid" "$drawd_port" taskset -c 1
    pinned_now+=("$rate")
    pin "$all_cpus" "$before_pid" "$drawd_pid"
  fi
done
pinned=""
if ((${#pinned_now[@]})); then
  pinned=", $(ratio "$(median "${pinned_now[@]}")" "$(median "${pinned_before[@]}")") x with the service on one core"
fi
echo "  medians, now / before: $(ratio "$(median "${shared_now[@]}")" "$(median "${shared_before[@]}")") x" \
  "with the cores shared$pinned; service CPU per call" \
  "$(ratio "$(median "${cost_before[@]}")" "$(median "${cost_now[@]}")") x less"
kill "$before_pid"
echo "  RSS of the service afterwards: $(awk '/VmRSS/ {print $2, $3}' "/proc/$drawd_pid/status")"

# 3. The same while 10,000 keep-alive connections are held idle. Each has made one request; the
# service closes an idle connection after 5 s, so the load runs within that window and the
# holder reports how many were still open at its end.
idle=10000
ulimit -n "$(ulimit -Hn)"
mkfifo "$work/held"
python3 - "$drawd_port" "$idle" "$work/held" <<'PY' &
import socket, sys, time
port, count, fifo = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
request = b"GET /newphase HTTP/1.1\r\nHost: x\r\n\r\n"
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    held.append(s)
for s in held:
    s.recv(4096)
with open(fifo, "w") as out:
    out.write("ready\n")
    out.flush()
    time.sleep(3.5)
    alive = 0
    for s in held:
        s.setblocking(False)
        try:
            alive += 1 if s.recv(1) != b"" else 0
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    out.write("%d\n" % alive)
PY
pids+=($!)
exec 3<"$work/held"
read -r _ <&3
("$load" 127.0.0.1 "$drawd_port" "$clients" 3 >"$work/idle-load.txt" || true) &
load_pid=$!
sleep 1.5
held_rss=$(awk '/VmRSS/ {print $2, $3}' "/proc/$drawd_pid/status")
wait "$load_pid"
read -r alive <&3
exec 3<&-
echo "protected calls, $clients clients, 3 s, with $idle idle keep-alive connections held (goal: p99 under 20 ms; RSS under 120 MB):"
echo "  $(cat "$work/idle-load.txt")"
echo "  idle connections still open at the end: $alive of $idle"
echo "  RSS of the service while holding them: $held_rss"

# 4. Memory with 100,000 stored draws.
random_draws "$work/draws.txt" 100000
big_port=$(free_port)
start_drawd "$big_port" "$work/big.sqlite" --import "$work/draws.txt"
big_pid=${pids[-1]}
"$load" 127.0.0.1 "$big_port" "$clients" 2 >/dev/null || echo "  (the load on the 100,000-draw service had failures)"
stored=$(curl --silent "http://127.0.0.1:$big_port/newphase")
echo "memory with 100,000 imported draws (newest issue $stored), after a 2 s load (goal: under 40 MB):"
echo "  $(awk '/VmRSS|VmHWM/ {printf "%s %s %s  ", $1, $2, $3}' "/proc/$big_pid/status")"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
