#!/bin/sh
# Runs a command in a network namespace of its own that has only a loopback, so that a test can
# serve the client's fixed fallback port without meeting a service the user runs there, and
# tests that use that port cannot meet each other.
#   own_network.sh COMMAND [ARGS...]
set -eu
PATH=$PATH:/usr/sbin:/sbin
namespaces="--net"
[ "$(id -u)" -eq 0 ] || namespaces="--user --map-root-user --net"
# shellcheck disable=SC2086
if ! unshare $namespaces ip link set lo up; then
  echo "own_network.sh: cannot make a network namespace (needs root or user namespaces)" >&2
  exit 1
fi
# shellcheck disable=SC2086
exec unshare $namespaces sh -c 'ip link set lo up && exec "$@"' own-network "$@"
