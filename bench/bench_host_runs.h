// bench_host_runs.h - what the benchmarks that run hosts as processes of their own share: the two
// hosts (this build's and a base build's, each overridable at run time) and a work folder made
// once and removed at the end. The including target defines QDMILL_HOST_PATH and QDMILL_BASE_HOST.
#pragma once

#include <stdlib.h>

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

}  // namespace benchhost
