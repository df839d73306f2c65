#!/usr/bin/env bash
# Checks the layering of src/ and the format of the sources, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer (build folder build-san/, or QDMILL_TEST_BUILD)
# and runs every test; any sanitizer report fails its test. Then runs every fuzz target for a
# bounded time (scripts/fuzz.sh). Tests that read the real meshes of ../shared/data skip when that
# folder is absent. Prints the time of each stage at the end.
# The sanitizer build is a Debug build whose library and toolpath checker are compiled with -O1:
# the tests spend their time there, the test code itself compiles fastest at -O0. The test code
# leaves out the sanitizer checks on every pointer use (tests/CMakeLists.txt). Line tables only:
# enough for the sanitizers' stack traces, and a third of the disk.
# Built with clang 16 and linked with lld: clang compiles the test programs in about half gcc's
# time, lld links them in a quarter of the system linker's. With clang the library's sources
# compile in units of up to eight (QDMILL_LIBRARY_UNITY, cmake/library-unity-groups.txt), as the
# test sources do: a compiler's start and the headers neighbouring sources share are paid once a
# unit (a tenth of the library's compile). One build serves the tests and the
# fuzz targets, which link a second build of the readers' objects with the fuzzer's counters.
# QDMILL_TEST_CC=gcc builds with gcc and the system linker instead, the fuzz targets apart in
# build-fuzz/ (scripts/fuzz.sh).
# The benchmarks (bench/) are built too, except under CI (CI set), where nothing runs them and
# they took about a seventh of the build; QDMILL_TEST_BENCH=ON or OFF decides otherwise. Every
# default configure of the project builds them.
# Usage: scripts/test.sh [ctest arguments...]: with arguments (e.g. -R Stl) only those tests run,
# and no fuzzing.
if [ -z "${BASH_VERSION:-}" ]; then
  # Started with sh: go on under bash.
  if command -v bash >/dev/null 2>&1; then exec bash "$0" "$@"; fi
  echo "test.sh: needs bash" >&2
  exit 2
fi
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${QDMILL_TEST_CC:-clang}
case "$compiler" in
  gcc) cc=gcc cxx=g++ lines=-g1 fuzz=OFF linker="" unity=OFF ;;
  clang) cc=clang-16 cxx=clang++-16 lines=-gline-tables-only fuzz=ON linker=-fuse-ld=lld unity=ON ;;
  *)
    echo "test.sh: QDMILL_TEST_CC is gcc or clang, not '$compiler'" >&2
    exit 2
    ;;
esac
# Each stage's time, and the processor time of what it ran (its waited-for child processes,
# from /proc): on a shared machine the second tells a slower stage from a busier machine.
ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
cpu_ticks() {
  local stat
  if [ -r /proc/$$/stat ] && read -r stat </proc/$$/stat; then
    # The fields after the command's name (which may hold spaces): cutime and cstime are the
    # 14th and 15th of them.
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[13] + fields[14]))
  else
    echo 0
  fi
}
stages=()
started=$SECONDS
started_cpu=$(cpu_ticks)
stage() {
  local cpu
  cpu=$(cpu_ticks)
  stages+=("$1 $((SECONDS - started)) s (cpu $(((cpu - started_cpu) / ticks)) s)")
  started=$SECONDS
  started_cpu=$cpu
}
report() {
  local IFS=,
  echo "test.sh: seconds per stage: ${stages[*]}"
}
need_fuzz=0
[ "$fuzz" = ON ] && need_fuzz=1
QDMILL_NEED_FUZZ=$need_fuzz QDMILL_NEED_LLD=$need_fuzz bash scripts/deps.sh
# The src/ folders stack in the README's order, without include loops; no exception leaves a
# module through a function another folder calls (the calls within its folder followed); the
# sources are formatted; every module state is put back by the resets or kept on purpose.
python3 scripts/check-layers.py
python3 scripts/check-resets.py
python3 scripts/check-exceptions.py --deep
bash scripts/check-format.sh
stage checks
jobs=$(nproc 2>/dev/null || echo 2)
bench=ON
[ -n "${CI:-}" ] && bench=OFF
bench=${QDMILL_TEST_BENCH:-$bench}
build=${QDMILL_TEST_BUILD:-build-san}

# A build folder made by another generator or compiler is made anew: CMake can switch neither.
if [ -f "$build/CMakeCache.txt" ]; then
  if ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt" ||
    ! grep -qx "CMAKE_CXX_COMPILER:FILEPATH=$(command -v "$cxx")" "$build/CMakeCache.txt"; then
    echo "test.sh: $build was made by another generator or compiler: building it anew"
    rm -rf "$build"
  fi
fi
CC=$cc CXX=$cxx cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS_DEBUG=$lines" "-DCMAKE_C_FLAGS_DEBUG=$lines" -DQDMILL_LIBRARY_FLAGS=-O1 \
  "-DCMAKE_EXE_LINKER_FLAGS=$linker" "-DCMAKE_SHARED_LINKER_FLAGS=$linker" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$linker" \
  -DQDMILL_SANITIZE=ON -DQDMILL_FUZZ=$fuzz -DQDMILL_WERROR=ON "-DQDMILL_BENCH=$bench" \
  -DQDMILL_LIBRARY_PCH=ON "-DQDMILL_LIBRARY_UNITY=$unity" >/dev/null
cmake --build "$build" -j "$jobs"
stage build
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# CTest starts the tests it knows to be long first, by the times of the earlier runs in the build
# folder. A fresh folder starts from the times of a full run kept in cmake/test-costs.txt (CTest's
# own cost file; refresh it from a full run's build-san/Testing/Temporary/CTestCostData.txt, the
# lines above "---"), so that a long test does not start last and run alone on one core while
# the others idle. A test it does not name starts after those it names.
costs=$build/Testing/Temporary/CTestCostData.txt
if [ ! -f "$costs" ] && [ -f cmake/test-costs.txt ]; then
  mkdir -p "$(dirname "$costs")"
  cp cmake/test-costs.txt "$costs"
fi
status=0
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error "$@") || status=$?
stage tests
if [ "$status" -ne 0 ]; then
  [ $# -eq 0 ] && echo "fuzzing skipped: tests failed" >&2
  report
  exit "$status"
fi
if [ $# -eq 0 ] && [ -f scripts/fuzz.sh ]; then
  if [ "$fuzz" = ON ]; then
    QDMILL_FUZZ_BUILD=$build bash scripts/fuzz.sh || status=$?
  else
    bash scripts/fuzz.sh || status=$?
  fi
  stage fuzzing
fi
report
exit "$status"
