#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player with the given files.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
# A first build takes a while; said once before it, so it is not taken for a hang. Nothing is said
# when the player is built and nothing it is made from changed since.
if [ ! -x build/murmurgraph ] ||
   [ -n "$(find CMakeLists.txt cmake Lib Platform Source -newer build/murmurgraph -print -quit 2>/dev/null)" ]; then
  echo "Building the player (build/murmurgraph); the first build takes a minute or two..."
fi
# A build left with warnings as errors by the test script is tried again without them, so a
# warning alone never keeps a user from the player.
if ! build build murmurgraph >/dev/null 2>&1; then
  MURMURGRAPH_WERROR=OFF build build >/dev/null
fi
if [ ! -x build/murmurgraph ]; then
  echo "The player is not built yet: build/murmurgraph does not exist."
  exit 1
fi
exec build/murmurgraph "$@"
