#!/usr/bin/env bash
# Fails, naming the lines, when a C++ source is not laid out as the nearest .clang-format says
# (`clang-format -i FILE` mends it).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.hpp' '*.h'
else
  find Lib Platform Source tests bench \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror
echo "Every C++ source is formatted"
