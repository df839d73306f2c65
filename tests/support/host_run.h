// host_run.h - runs the host program qdmill as a user would: a child process in the test's
// working folder, its standard output and error in files, bounded in time; and the job the host
// tests run, a sphere on a plate roughed in a few levels.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qdtest {

// True when the build made the host program (QDMILL_HOST_PATH names it).
bool hostBuilt();

// A host process started with its standard output in "<name>.out" and its error in "<name>.err".
struct HostProcess {
  pid_t pid = -1;
  std::string out, err;
};

// Bound for one run: generous under the sanitizers, far below a hang.
inline constexpr double kHostRunSeconds = 120;

// Starts the host with args. With a gate (a pipe's two ends), the child waits until the gate
// opens (the parent closes its write end) before it starts the host, so that several start
// together.
HostProcess startHost(const std::vector<std::string>& args, const std::string& name,
                      const int* gate = nullptr);

// Waits for the process; its exit code, or -1 when it did not end within the seconds (it is then
// killed) or ended by a signal.
int waitHost(const HostProcess& p, double seconds = kHostRunSeconds);

// startHost and waitHost in one.
int runHost(const std::vector<std::string>& args, const std::string& name,
            double seconds = kHostRunSeconds);

// Writes "job.pcf": a sphere on a plate ("part.stl", sphereOnPlate(8, 16)) roughed with a flat end
// mill of diameter 10, allowance 0.5, from 31 down 32 in steps of 4, contour-parallel, its
// temporary files in the folder "tmp" (made here, 0755), and "qdRpx5.def" in English. extra lines
// are appended to the job (a key given again holds).
void writeSphereJob(const std::string& extra = "");

}  // namespace qdtest
