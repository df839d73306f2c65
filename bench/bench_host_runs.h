// bench_host_runs.h - what the benchmarks that run hosts as processes of their own share: the two
// hosts (this build's and a base build's, each overridable at run time) and a work folder made
// once and removed at the end. The including target defines QDMILL_HOST_PATH and QDMILL_BASE_HOST.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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

// Runs host <arg> in dir as a process of its own, its output to /dev/null, after removing the
// POF pof (in dir) a run before left: its exit code (-1: it did not run or end normally), the CPU
// seconds (user and system) it took and its peak resident size in bytes (ru_maxrss).
struct HostExit {
  int status = -1;
  double cpu = 0.0;
  long long peakBytes = 0;
};
inline HostExit runHostArg(const std::string& host, const std::filesystem::path& dir,
                           const std::string& arg, const std::string& pof) {
  HostExit r;
  std::remove((dir / pof).string().c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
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
  if (wait4(pid, &status, 0, &use) != pid) return r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
  r.peakBytes = static_cast<long long>(use.ru_maxrss) * 1024;
  return r;
}
// The same for host -S<name>.CFG and <name>.pof.
inline HostExit runHostJob(const std::string& host, const std::filesystem::path& dir,
                           const std::string& name) {
  return runHostArg(host, dir, "-S" + name + ".CFG", name + ".pof");
}

}  // namespace benchhost
