#!/usr/bin/env bash
# Measures the cluster of scripts/cluster on loopback in one run and prints the figures:
#  1. protected newestdraw calls (key exchange + call) per second and p99 with 200 clients,
#     against one zorlith-drawd on SQLite without nginx, and through nginx (ip_hash) in front of
#     three instances sharing PostgreSQL, with the CPU time each process spent per call;
#  2. the same through nginx while one instance is killed (SIGKILL) in the middle of the run:
#     the failed calls and how long after the kill the last one failed.
# The clients connect from 200 loopback networks (127.0.N.1), so that ip_hash spreads them as it
# would spread real clients. Environment: ZORLITH_BUILD (default build), SECONDS_PER_RUN
# (default 10).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZORLITH_BUILD:-$root/build}
seconds=${SECONDS_PER_RUN:-10}
clients=200
# ip_hash keys on the first three octets of an IPv4 address: one network per client.
sources=200

cmake --build "$build" --target zorlith-drawd zorlith-drawd-load >/dev/null
drawd=$build/server/zorlith-drawd
load=$build/server/zorlith-drawd-load

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export ZORLITH_DRAWD=$drawd
export ZORLITH_CLUSTER_DIR=$work/cluster
ZORLITH_CLUSTER_PORT=$(free_port)
export ZORLITH_CLUSTER_PORT
trap '"$root/scripts/cluster" stop >/dev/null 2>&1 || true; cleanup' EXIT


echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# 1a. One instance on SQLite, clients straight to it.
single_port=$(free_port)
"$drawd" --listen "127.0.0.1:$single_port" --db "$work/single.sqlite" 2>>"$work/single.log" &
pids+=($!)
single_pid=$!
for _ in $(seq 1 200); do
  curl --silent --fail --max-time 1 "http://127.0.0.1:$single_port/newphase" >/dev/null 2>&1 && break
  sleep 0.05
done
before=$(cpu_ticks "$single_pid")
single=$("$load" 127.0.0.1 "$single_port" "$clients" "$seconds" "$sources" || true)
single_ticks=$(($(cpu_ticks "$single_pid") - before))
kill "$single_pid"

# 1b. The cluster: nginx in front of three instances on PostgreSQL.
"$root/scripts/cluster" start >/dev/null
instance_pids=()
for n in 1 2 3; do instance_pids+=("$(cat "$ZORLITH_CLUSTER_DIR/drawd-$n.pid")"); done
nginx_pid=$(cat "$ZORLITH_CLUSTER_DIR/nginx/nginx.pid")
nginx_all() { pgrep -P "$nginx_pid" | tr '\n' ' '; echo "$nginx_pid"; }
ticks_of_all() { local sum=0; for p in "$@"; do sum=$((sum + $(cpu_ticks "$p"))); done; echo "$sum"; }
declare -A instance_before
for p in "${instance_pids[@]}"; do instance_before[$p]=$(cpu_ticks "$p"); done
read -ra nginx_pids <<<"$(nginx_all)"
nginx_before=$(ticks_of_all "${nginx_pids[@]}")
cluster=$("$load" 127.0.0.1 "$ZORLITH_CLUSTER_PORT" "$clients" "$seconds" "$sources" || true)
nginx_ticks=$(($(ticks_of_all "${nginx_pids[@]}") - nginx_before))
cluster_calls=$(load_calls "$cluster")

echo "protected newestdraw calls, $clients clients from $sources loopback networks, $seconds s:"
echo "  single instance, SQLite, no nginx:  $single"
echo "  nginx + 3 instances, PostgreSQL:     $cluster"
awk -v c="$(load_rate "$cluster")" -v s="$(load_rate "$single")" \
  'BEGIN {printf "  ratio                               %.2f x the single instance'"'"'s calls/s\n", c / s}'
echo "  CPU per call (user + system, measured from /proc):"
echo "    single instance                   $(us_per_call "$single_ticks" "$(load_calls "$single")") us"
total_instance_ticks=0
n=1
for p in "${instance_pids[@]}"; do
  ticks=$(($(cpu_ticks "$p") - ${instance_before[$p]}))
  total_instance_ticks=$((total_instance_ticks + ticks))
  echo "    instance $n, per call of the run    $(us_per_call "$ticks" "$cluster_calls") us"
  n=$((n + 1))
done
echo "    the three instances together      $(us_per_call "$total_instance_ticks" "$cluster_calls") us"
echo "    nginx (master and workers)        $(us_per_call "$nginx_ticks" "$cluster_calls") us"

# 2. One instance killed in the middle of a run through nginx.
victim=${instance_pids[0]}
"$load" 127.0.0.1 "$ZORLITH_CLUSTER_PORT" "$clients" "$seconds" "$sources" >"$work/kill-load.txt" 2>"$work/kill-load.err" &
load_pid=$!
half=$(awk -v s="$seconds" 'BEGIN {print s / 2}')
sleep "$half"
kill -KILL "$victim"
wait "$load_pid" || true
echo "the same through nginx, instance 1 (pid $victim) killed with SIGKILL at about ${half} s:"
sed 's/^/  /' "$work/kill-load.txt"
# The kill causes the first failure; the clients' start-up makes the load's clock run behind
# this script's, so the outage is measured from the first failure to the last.
awk '/failures from/ {printf "  time to recover: %.2f s from the first failure to the last\n", $6 - $3}' "$work/kill-load.txt"
sed 's/^/  /' "$work/kill-load.err"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
