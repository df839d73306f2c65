// qdmill.cpp - the command-line host: loads libqdmill.so.1 with dlopen, runs the library's cycle
// with its own command line and turns the outcome into an exit code. Standard output belongs to
// the cycle's POF text and to the texts of an information run (-V, -P, ...); every other line of
// the host itself goes to standard error. qdmill_host.h says which file holds which concern.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cfg_keys.h"
#include "qdmill_host.h"

int main(int argc, char** argv) {
  hostIgnoreFileSizeLimit();
  HostOptions options;
  if (!hostParseOptions(argc, argv, &options)) return kExitNotRun;
  if (options.help) {
    std::fputs(kHostHelp, stdout);
    return kExitOk;
  }
  if (options.library.empty()) options.library = hostDefaultLibrary();
  if (hostAsksForCfgKeys(static_cast<int>(options.cycleArgs.size()), options.cycleArgs.data())) {
    Library keys;
    if (!hostLoad(options.library, &keys)) return kExitNotRun;
    return hostPrintCfgKeys(stdout) ? kExitOk : kExitFailed;
  }
  if (!options.extLibDir.empty() && !hostSetExtLibDir(options.extLibDir)) return kExitNotRun;
  if (!hostCheckSource(options.cycleArgs)) return kExitNotRun;
  std::vector<std::string> rewritten;
  rewritten.reserve(options.cycleArgs.size());  // the arguments point into it
  if (!hostUseInstalledTexts(options.cycleArgs, rewritten)) return kExitNotRun;

  Library lib;
  if (!hostLoad(options.library, &lib)) return kExitNotRun;
  CycleRecord* cycle = lib.getCycle();
  hostInstallSignals(lib.setSignal, lib.removeRunFiles, cycle);

  const bool computing = hostComputing(options.cycleArgs);
  HostRun run;
  run.lib = &lib;
  run.records = options.records;
  run.verbose = options.verbose;
  run.breakAfter = options.breakAfter;
  run.live = computing && isatty(STDERR_FILENO) == 1;
  PairUser users[3] = {{&run, 0}, {&run, 1}, {&run, 2}};
  HostCallbacks host{};
  for (int p = 0; p < 3; ++p) host.pair[p] = HostCallbackPair{hostReceive, &users[p]};

  if (run.breakAfter == 0) {
    lib.setSignal(cycle, kSignalStopNow);
    run.signalled = true;
  }
  std::vector<char*> args = options.cycleArgs;
  args.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  const std::clock_t startedCpu = std::clock();
  const int ran =
      lib.execCycle(cycle, static_cast<int>(options.cycleArgs.size()), args.data(), &host);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The processor time of the process over the run: the run's computing time.
  const double cpuSeconds = static_cast<double>(std::clock() - startedCpu) / CLOCKS_PER_SEC;
  hostClearProgress(run);
  if (const int sig = hostStopSignalSeen(); sig != 0) {
    std::fprintf(stderr, "qdmill: %s received: the run was asked to stop\n", hostSignalName(sig));
  }
  // The POF text went to standard output: a full disk or a size limit shows at the latest here.
  // The cycle names a failed write itself (message 1108, status 1): said here only when it did
  // not.
  errno = 0;
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int flushErrno = errno;
  if (ran == 0) {
    std::fprintf(stderr,
                 "qdmill: the cycle did not run (no cycle record, the record already running, too "
                 "many nested runs, or its load phase refused the sources)\n");
    return kExitNotRun;
  }
  const int status = lib.getSignal(cycle);
  // An information run with nothing to show fails: what the library said of it is an error.
  const bool textsMissing =
      status == 0 && hostReportMissingTexts(options.cycleArgs, run, false) > 0;
  const bool succeeded = written && status == 0 && !textsMissing;
  // A run stopped by the user failed for no message of its own: what it said before the stop is
  // reported as by a run that went on past it.
  const int errors = hostReportMessages(run, succeeded || (written && status == kStatusUserBreak));
  if (!written && status != 1) {
    std::fprintf(stderr, "qdmill: cannot write the POF text to standard output: %s\n",
                 std::strerror(flushErrno != 0 ? flushErrno : EIO));
    return kExitFailed;
  }
  if (status == kStatusUserBreak) {
    std::fprintf(stderr, "qdmill: stopped by user break\n");
    if (computing) hostReportWritten(run);
    return kExitUserBreak;
  }
  if (status != 0) {
    // A failed output names its path and reason in its message.
    std::fprintf(stderr, "qdmill: the cycle reported a failure (status %d)%s\n", status,
                 errors == 0 ? " and sent no error message" : "");
    if (computing) hostReportWritten(run);
    return kExitFailed;
  }
  // An information run with nothing to show is no answer: it fails.
  if (hostReportMissingTexts(options.cycleArgs, run) > 0) return kExitFailed;
  if (computing) hostReportDone(run, hostExchangeOutput(options.cycleArgs), seconds, cpuSeconds);
  if (options.cycleArgs.empty()) std::printf("(qdmill --help lists the host's own options)\n");
  return kExitOk;
}
