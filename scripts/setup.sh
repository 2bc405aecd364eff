#!/usr/bin/env bash
# Installs what the build and the tests need (Debian), then configures and builds into build/.
# Sourced by run.sh and test.sh; MURMURGRAPH_SKIP_INSTALL=1 skips the package step.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The one list of Debian packages; CI installs the same file.
mapfile -t packages < <(grep -v '^[[:space:]]*$' "$root/scripts/packages.txt")

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing the packages the build needs (apt-get): ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [TARGET...]: configure DIR (MURMURGRAPH_CMAKE_ARGS adds options; MURMURGRAPH_WERROR=ON
# or OFF sets warnings as errors, else DIR keeps what it had) and build the targets, or all.
build() {
  local dir=$1; shift
  cmake -S "$root" -B "$root/$dir" ${MURMURGRAPH_CMAKE_ARGS:-} \
        ${MURMURGRAPH_WERROR:+-DMURMURGRAPH_WERROR=$MURMURGRAPH_WERROR} >/dev/null
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$root/$dir" -j"$(nproc)" "${targets[@]}"
}

[ "${MURMURGRAPH_SKIP_INSTALL:-0}" = 1 ] || install_missing
