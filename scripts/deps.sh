#!/usr/bin/env bash
# Installs the build and test tools this project needs when they are missing (Debian packages).
# Another package install running at the same time (a second CI job, unattended upgrades) holds
# a package lock: deps.sh waits for it up to QDMILL_APT_LOCK_WAIT seconds (default 600) rather
# than fail at once, and says so when the wait ran out. Any install that fails ends the script
# with its cause and exit 1.
set -euo pipefail
lock_wait=${QDMILL_APT_LOCK_WAIT:-600}
case "$lock_wait" in
  '' | *[!0-9]*)
    echo "deps.sh: QDMILL_APT_LOCK_WAIT is a number of seconds, not '$lock_wait'" >&2
    exit 2
    ;;
esac
# Seconds between two tries of an update whose lists' lock another process holds.
lock_retry=5
# apt-get that waits for the package locks. dpkg's lock (install) is waited for by apt-get itself
# (DPkg::Lock::Timeout); the lists' lock of an update is not (apt-get fails at once with "Could not
# get lock"), so a command that fails on a lock is tried again every lock_retry seconds until the
# wait runs out. Returns 1 after saying why.
apt_get() {
  local start=$SECONDS err held left
  err=$(mktemp) || return 1
  while :; do
    if LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@" \
      2>"$err"; then
      cat "$err" >&2
      rm -f "$err"
      return 0
    fi
    held=0
    grep -q 'Could not get lock' "$err" && held=1
    left=$((lock_wait - (SECONDS - start)))
    if [ "$held" = 1 ] && [ "$left" -gt 0 ]; then
      echo "deps.sh: apt-get $1: waiting for the package lock another install holds" \
        "($((SECONDS - start)) of $lock_wait s)" >&2
      sleep $((left < lock_retry ? left : lock_retry))
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    if [ "$held" = 1 ]; then
      echo "deps.sh: apt-get $1 failed: another package install held the lock for more than" \
        "$lock_wait s (run again once it has ended, or set QDMILL_APT_LOCK_WAIT)" >&2
    else
      echo "deps.sh: apt-get $1 failed (its messages above say why)" >&2
    fi
    return 1
  done
}
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v clang-format >/dev/null 2>&1 || need+=(clang-format)
command -v python3 >/dev/null 2>&1 || need+=(python3)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
# The tests that make a run's file opens fail one by one (EMFILE) inject the fault with strace.
command -v strace >/dev/null 2>&1 || need+=(strace)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev googletest)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if [ "${QDMILL_NEED_FUZZ:-0}" = 1 ]; then
  command -v clang++-16 >/dev/null 2>&1 || need+=(clang-16)
  ls /usr/lib/llvm-16/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-16-dev)
fi
# The tests' clang build links with lld (clang 16 looks for it beside itself first).
if [ "${QDMILL_NEED_LLD:-0}" = 1 ]; then
  [ -x /usr/lib/llvm-16/bin/ld.lld ] || command -v ld.lld >/dev/null 2>&1 || need+=(lld-16)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]} (waiting up to $lock_wait s for the package lock if another install holds it)"
  if [ "$(id -u)" = 0 ]; then
    # (each step on its own line: a failed first command of an && list would not end the script)
    apt_get update -qq || exit 1
    apt_get install -y -qq "${need[@]}" || exit 1
  else
    echo "missing packages: ${need[*]} (run as root or install them)" >&2
    exit 1
  fi
fi
# A locale with a decimal comma, so the tests that check number text under a host locale run.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf'; then
  if [ "$(id -u)" = 0 ]; then
    { command -v localedef >/dev/null 2>&1 || { apt_get update -qq && apt_get install -y -qq locales; }; } \
      && localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "note: no de_DE locale; locale tests will be skipped" >&2
  fi
fi
