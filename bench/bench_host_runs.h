// bench_host_runs.h - what the benchmarks that run hosts as processes of their own share: the two
// hosts (this build's and a base build's, each overridable at run time) and a work folder made
// once and removed at the end. The including target defines QDMILL_HOST_PATH and QDMILL_BASE_HOST.
#pragma once

#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "support/pof_stamps.h"

namespace benchhost {

// The variable's value, or fallback where it is unset or empty.
inline std::string envOr(const char* name, const char* fallback) {
  const char* env = std::getenv(name);
  return env != nullptr && env[0] != '\0' ? env : fallback;
}
// This build's host (QDMILL_BENCH_HOST overrides it, e.g. a copy kept apart while the tree is
// rebuilt) and the base's (QDMILL_BASE_HOST; empty: none).
inline std::string ourHost() { return envOr("QDMILL_BENCH_HOST", QDMILL_HOST_PATH); }
inline std::string baseHost() { return envOr("QDMILL_BASE_HOST", QDMILL_BASE_HOST); }

// A folder /tmp/<stem>_XXXXXX made at construction (empty path when it could not be made) and
// removed with its contents at destruction.
struct WorkFolder {
  std::filesystem::path dir;
  explicit WorkFolder(const std::string& stem) {
    std::string tmpl = "/tmp/" + stem + "_XXXXXX";
    const char* made = mkdtemp(tmpl.data());
    if (made != nullptr) dir = made;
  }
  ~WorkFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
};

// The peak resident bytes (VmHWM) of process pid, read from /proc; 0 where it cannot be read.
inline long long processPeakBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return 0;
}

// Runs host <arg> in dir as a process of its own, its output to /dev/null, after removing the
// POF pof (in dir) a run before left: its exit code (-1: it did not run or end normally), the CPU
// seconds (user and system) it took and, with peak set, its peak resident bytes: the high-water
// mark of the host's own memory (VmHWM), read as it exits (the run traced, stopped at its exit);
// ru_maxrss where the run cannot be traced.
struct HostExit {
  int status = -1;
  double cpu = 0.0;
  long long peakBytes = 0;
};
inline HostExit runHostArg(const std::string& host, const std::filesystem::path& dir,
                           const std::string& arg, const std::string& pof, bool peak = false) {
  HostExit r;
  std::remove((dir / pof).string().c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    if (peak) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    execl(host.c_str(), host.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  struct rusage use {};
  long long traced = 0;
  // Traced, the run stops at its exec, then at its exit, where its peak is read; other stops pass
  // their signal on. Untraced, the first wait is its end.
  for (bool first = true;; first = false) {
    if (wait4(pid, &status, 0, &use) != pid) return r;
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int forward = 0;
    if (first) {
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    } else if ((status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      traced = processPeakBytes(pid);
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      forward = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  r.peakBytes = traced > 0 ? traced : static_cast<long long>(use.ru_maxrss) * 1024;
  return r;
}
// The same for host -S<name>.CFG and <name>.pof.
inline HostExit runHostJob(const std::string& host, const std::filesystem::path& dir,
                           const std::string& name) {
  return runHostArg(host, dir, "-S" + name + ".CFG", name + ".pof");
}

// The POF text of the file at path without the lines that tell when it was written (its ucid, time
// and elapsed lines): what two runs of one job must share.
inline std::string pofWithoutTimes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return qdtest::withoutRunStamps(text.str());
}

}  // namespace benchhost
