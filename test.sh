#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: CTest on the normal build, each GoogleTest
# binary whole and shuffled, then the sanitizer, fuzzing and thread-sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
# Before the builds: an include that leaves its layer fails at once.
python3 scripts/check_layers.py
# Sources laid out as .clang-format says.
scripts/check_format.sh
# Every build below stops on a warning.
export MURMURGRAPH_WERROR=ON
build build
# The suites in parallel first; the terminal tests in tmux after them, a few at a time, so that
# their timing does not compete with every core being busy.
ctest --test-dir build --output-on-failure -j"$(nproc)" -LE tmux
# CTest runs each test in a process of its own; each GoogleTest binary runs once more whole, its
# tests shuffled and run twice in one process, so a test that leans on what another left behind,
# or on a fresh process, fails here. The seed is in the log.
whole_binary() {
  local log runtime status=0
  log=$(mktemp) runtime=$(mktemp -d)
  (cd "$(dirname "$1")" && XDG_RUNTIME_DIR=$runtime timeout 300 "$1" --gtest_shuffle --gtest_repeat=2) >"$log" 2>&1 ||
    status=$?
  [ "$status" -eq 0 ] || { echo "FAILED whole, shuffled and repeated (status $status): $1"; cat "$log"; }
  rm -rf "$log" "$runtime"
  [ "$status" -eq 0 ]
}
export -f whole_binary
xargs -P "$(nproc)" -I{} bash -c 'whole_binary "$1"' _ {} < build/gtest-binaries.txt
echo "Each of the $(wc -l < build/gtest-binaries.txt) GoogleTest binaries passed whole, shuffled and repeated"
ctest --test-dir build --output-on-failure -j3 -L tmux

# The tests again under AddressSanitizer and UndefinedBehaviorSanitizer (with the float to integer
# check, which GCC leaves out of "undefined"). The end-to-end tests in tmux (named E2E..., or
# labelled tmux) stay with the normal build; the soak and fault tests run the sanitized binary too.
MURMURGRAPH_CMAKE_ARGS="-DMURMURGRAPH_SANITIZE=address,undefined,float-cast-overflow -DMURMURGRAPH_BENCH=OFF" build build-asan
# Objects that by design live until the process ends (the menu registry's containers, the songs the
# shell hands to the player) are not leaks.
printf '%s\n' 'leak:Container::Create' 'leak:Lounge::AddSongFile' > build-asan/lsan.supp
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1 \
LSAN_OPTIONS=suppressions="$PWD/build-asan/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE tmux -E '^E2E'

# Fuzzing with libFuzzer (clang) under the same sanitizers: each harness runs for a bounded time from
# the seeds its test writes.
MURMURGRAPH_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMURMURGRAPH_FUZZ=ON
  -DMURMURGRAPH_SANITIZE=address,undefined,fuzzer-no-link -DMURMURGRAPH_BENCH=OFF" build build-fuzz fuzzers
ctest --test-dir build-fuzz --no-tests=error --output-on-failure -j"$(nproc)" -L fuzz

# Under ThreadSanitizer, the mixer and stream threads against the caller's calls: the audio layer's
# real-time test, and the DJ suite and the device-loss test on the silent real-time output.
MURMURGRAPH_CMAKE_ARGS="-DMURMURGRAPH_SANITIZE=thread -DMURMURGRAPH_BENCH=OFF" \
  build build-tsan FmodRealtimeTest DJTests DeviceLossTest
TSAN_OPTIONS=halt_on_error=1 MURMURGRAPH_AUDIO_OUTPUT=null \
  ctest --test-dir build-tsan --no-tests=error --output-on-failure -j4 -R '^(RealtimeTest|DJTest|DeviceLoss)\.'
