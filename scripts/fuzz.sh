#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ with Debian's clang 14, every library compiled
# with -fsanitize=fuzzer-no-link,address,undefined; with a target name, then runs that target.
#
#   scripts/fuzz.sh                          build the four targets
#   scripts/fuzz.sh workbookLoad 600         build, then fuzz workbookLoad for 600 s
#
# Targets: commReplies, workbookLoad, settingsFile, recoveryJournal. A run starts from the seeds in
# fuzz/corpus/<target>/ and keeps what it finds in build-fuzz/corpus/<target>/; a crashing input
# lands in build-fuzz/artifacts/<target>/. Copy such an input to fuzz/regressions/<target>/ once
# fixed: tst_fuzzinputs replays every file there through the same entry function.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${VESKARO_JOBS:-2}

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DVESKARO_SANITIZE=ON -DVESKARO_FUZZ=ON -DVESKARO_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_commReplies fuzz_workbookLoad fuzz_settingsFile \
  fuzz_recoveryJournal

[ $# -ge 1 ] || exit 0
target=$1
seconds=${2:-600}
mkdir -p "build-fuzz/corpus/$target" "build-fuzz/artifacts/$target"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
# The system libraries' own allocations (fontconfig's cache, glib's, a libgsf leak on some damaged
# containers) are suppressed as in the test suite; see docs/reliability.md.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# Scratch files on tmpfs when there is one: the settings store syncs every write to the disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
exec "build-fuzz/bin/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -rss_limit_mb=2048 -timeout=10 -artifact_prefix="build-fuzz/artifacts/$target/" \
  "build-fuzz/corpus/$target" "fuzz/corpus/$target"
