# Shared by scripts/run and scripts/test: installs what is missing, then configures and builds.
set -euo pipefail

ZORLITH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZORLITH_PACKAGES=(
  cmake ninja-build g++ pkg-config mold
  libcurl4-openssl-dev nettle-dev libpcre2-dev nlohmann-json3-dev libsqlite3-dev
  libcpp-httplib-dev libboost-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-webengine-dev qt6-charts-dev qt6-multimedia-dev qt6-svg-dev libgl-dev libx11-dev
  desktop-file-utils dpkg-dev appstream
  xvfb xauth fonts-noto-cjk curl chromium
  libpqxx-dev postgresql nginx acl iproute2 prometheus
)

zorlith_install_missing() {
  local missing=()
  for package in "${ZORLITH_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# zorlith_build PRESET: configure (once) and build with the preset.
zorlith_build() {
  local preset=$1
  cd "$ZORLITH_ROOT"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

# zorlith_print_slowest JUNIT_FILE: the ten slowest tests of a ctest JUnit file, slowest first.
zorlith_print_slowest() {
  echo "The ten slowest tests (seconds):"
  # The whole list is sorted before the first ten are cut, so no stage of the pipe ends early.
  grep -o '<testcase [^>]*' "$1" |
    sed -E 's/.*name="([^"]*)".*time="([^"]*)".*/\2 \1/' |
    sort -rn | sed -n '1,10p'
}
