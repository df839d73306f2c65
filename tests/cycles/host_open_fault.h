// host_open_fault.h - the host run with one of its file opens failing as it does where the
// process has no file handle left, found by its place among the run's opens in an strace listing.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace qdtest {

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The run's openat calls on args, one line each, from an strace listing.
inline std::string openTrace(const std::string& args) {
  std::system(("strace -f -qq -o opens.txt -e trace=openat '" + std::string(QDMILL_HOST_PATH) +
               "' " + args + " >/dev/null 2>&1")
                  .c_str());
  return qdtest::readFile("opens.txt");
}

// The index (1 on) among the openat calls of trace of the nth open of a file whose name ends in
// name; 0 when there is none.
inline int openIndex(const std::string& trace, const std::string& name, int nth) {
  int index = 0;
  int seen = 0;
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    at = end + 1;
    if (line.find("openat(") == std::string::npos) continue;
    ++index;
    if (line.find("/" + name + "\"") != std::string::npos ||
        line.find("\"" + name + "\"") != std::string::npos) {
      if (++seen == nth) return index;
    }
  }
  return 0;
}

// The host on args with the openat call of that index failing with EMFILE, as it does where the
// process has no file handle left ("ulimit -n"): a low limit itself would starve the sanitizers'
// own checks first. The sanitizers' leak check cannot run under the tracer.
inline HostRun runHostWithoutAHandleAt(const std::string& args, int index) {
  const std::string cmd =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=openat "
      "-e inject=openat:error=EMFILE:when=" +
      std::to_string(index) + " '" + QDMILL_HOST_PATH + "' " + args + " >out.txt 2>err.txt";
  const int status = std::system(cmd.c_str());
  HostRun r;
  r.out = qdtest::readFile("out.txt");
  r.err = qdtest::readFile("err.txt");
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// A plate 60 x 40, 4 high, with a block 20 x 10 on it up to 9.
inline qdtest::gen::Mesh faultPlate() {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {60, 40, 4});
  qdtest::gen::detail::box(m, {20, 15, 4}, {40, 25, 9});
  return m;
}

}  // namespace qdtest
