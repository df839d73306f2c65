// host_run.cpp - the host program run in a child process for the tests that run it whole.
#include "support/host_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace qdtest {

// An empty QDMILL_HOST_PATH means the build made no host.
bool hostBuilt() { return !std::string(QDMILL_HOST_PATH).empty(); }

HostProcess startHost(const std::vector<std::string>& args, const std::string& name,
                      const int* gate) {
  HostProcess p;
  p.out = name + ".out";
  p.err = name + ".err";
  std::vector<std::string> argv = {QDMILL_HOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> ptrs;
  // ptrs point into argv's strings, which stay alive in the child until execv.
  for (std::string& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);
  p.pid = fork();
  if (p.pid == 0) {
    const int out = open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 120 marks a failed redirect and 121 a failed execv; waitHost reports them like any
    // other exit code.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(120);
    if (gate != nullptr) {
      close(gate[1]);  // the parent's end alone keeps the gate shut
      char c;
      // read returns 0 only once every write end is closed, so the child blocks until the parent
      // closes its end; EINTR just retries.
      while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
    }
    execv(ptrs[0], ptrs.data());
    _exit(121);
  }
  return p;
}

int waitHost(const HostProcess& p, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG polls, so the deadline can be checked every 5 ms; a result of 0 means the child
    // still runs.
    const pid_t r = waitpid(p.pid, &status, WNOHANG);
    if (r == p.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      // After a timeout the child is killed and then reaped, so no zombie is left.
      kill(p.pid, SIGKILL);
      waitpid(p.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int runHost(const std::vector<std::string>& args, const std::string& name, double seconds) {
  return waitHost(startHost(args, name), seconds);
}

void writeSphereJob(const std::string& extra) {
  const gen::Mesh part = gen::sphereOnPlate(8, 16);
  ASSERT_TRUE(gen::writeStl("part.stl", part, gen::Encoding::kBinary));
  writeFile("qdRpx5.def", "SystemLanguage := english\n");
  writeFile("job.pcf",
            "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\n"
            "allowance := 0.5\nsurface := 31\ndepth := 32\ninfeedDepth := 4\n"
            "infeedLength := 6\nclearancePlane := 40\nstrategy := contourParallel\n"
            "tempDirectory := tmp\n" +
                extra);
  // mkdir fails when "tmp" already exists, so each working folder takes one job.
  ASSERT_EQ(mkdir("tmp", 0755), 0);
}

}  // namespace qdtest
