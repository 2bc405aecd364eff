#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
build build
ctest --test-dir build --output-on-failure -j"$(nproc)"

# The unit suites again under AddressSanitizer and UndefinedBehaviorSanitizer. Tests that drive the
# real binary in tmux (label "tmux") stay with the normal build: they measure the player, not the
# sanitizers, and would only run slower here.
MURMURGRAPH_CMAKE_ARGS="-DMURMURGRAPH_SANITIZE=address,undefined -DMURMURGRAPH_BENCH=OFF" build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE tmux
