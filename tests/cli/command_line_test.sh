#!/bin/sh
# Every program answers --help (usage on stdout, exit 0) and --version (name and version, exit 0)
# without a display, before anything else starts.
# command_line_test.sh PROGRAM...
set -u
failed=0
for program in "$@"; do
  name=$(basename "$program")
  for flag in --help --version; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$flag" 2>/dev/null)
    code=$?
    if [ $code -ne 0 ]; then
      echo "FAILED: $name $flag exits with $code" >&2
      failed=1
    fi
    case $flag in
    --help) expected="[Uu]sage" ;;
    --version) expected="^$name [0-9][0-9.]*\$" ;;
    esac
    if ! printf '%s\n' "$out" | grep -q "$expected"; then
      echo "FAILED: $name $flag prints: $out" >&2
      failed=1
    fi
  done
done
exit $failed
