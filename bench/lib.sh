# Sourced by the benchmark scripts: a scratch directory and the background processes they
# start are removed on every way out, and free loopback ports are chosen at run time. The
# helpers after it read the figures of wrk, zorlith-drawd-load and /proc the same way for every
# benchmark.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wrk_rate() { # wrk's report on stdin -> its requests/s
  awk '/Requests\/sec/ {print $2}'
}

load_calls() { # a line of zorlith-drawd-load -> how many calls succeeded
  awk '{print $4}' <<<"$1"
}

load_rate() { # a line of zorlith-drawd-load -> its calls/s
  awk '{for (i = 1; i < NF; i++) if ($(i + 1) == "calls/s,") print $i}' <<<"$1"
}

random_draws() { # file count: that many draws of shuffled cars in the import format
  python3 - "$1" "$2" <<'PY'
import random, sys
with open(sys.argv[1], "w") as out:
    for issue in range(1, int(sys.argv[2]) + 1):
        cars = list(range(1, 11))
        random.shuffle(cars)
        out.write(str(issue) + " " + " ".join("%02d" % c for c in cars) + "\n")
PY
}

cpu_ticks() { # pid -> user + system clock ticks of the whole process so far
  awk '{print $14 + $15}' "/proc/$1/stat"
}

us_per_call() { # ticks calls -> microseconds of CPU per call
  awk -v t="$1" -v c="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.0f", c ? 1e6 * t / hz / c : 0}'
}
