#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player with the given files.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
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
