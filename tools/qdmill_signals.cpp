// qdmill_signals.cpp - the host's stop signals and the clean-up they leave: the first SIGINT or
// SIGTERM asks the run to stop, a second one ends the program after removing the run's own
// temporary files, which the run can no longer remove itself.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "qdmill_host.h"

namespace {

// The first SIGINT or SIGTERM sets the cycle's stop signal (100), as a host callback may: the run
// stops at its next poll, within a second, and closes its output. A second one ends the program
// at once by the signal's own action, after the library has removed what the run made in its
// temporary folder (qdCSremoveRunFiles): the files it made there, by the names it made them under,
// relative to the folder it made, and then the folder when that leaves it empty. An entry the run
// did not make (a file the user put there while the run worked) stays, and the folder with it, as
// at a run's own end. Only async-signal-safe calls happen in the handler: the library's
// qdCSsetSignal writes one word, and qdCSremoveRunFiles makes system calls only, on names it keeps
// in fixed storage as the run makes them.
volatile sig_atomic_t hostSignalsSeen = 0;
volatile sig_atomic_t hostSignalNumber = 0;
CycleRecord* hostSignalCycle = nullptr;
int (*hostSignalSet)(CycleRecord*, int) = nullptr;
int (*hostSignalRemoveRunFiles)() = nullptr;

extern "C" void hostOnSignal(int sig) {
  if (hostSignalsSeen != 0) {
    const int saved = errno;
    if (hostSignalRemoveRunFiles != nullptr) hostSignalRemoveRunFiles();
    errno = saved;
    // The signal's own action, unblocked (it is blocked while its handler runs): the program ends
    // as killed by it.
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
  hostSignalsSeen = 1;
  hostSignalNumber = sig;
  if (hostSignalSet != nullptr) hostSignalSet(hostSignalCycle, kSignalStopNow);
}

}  // namespace

// Installs the handler for SIGINT and SIGTERM. Interrupted system calls restart, so that no
// write of the POF text fails because a signal came.
void hostInstallSignals(int (*setSignal)(CycleRecord*, int), int (*removeRunFiles)(),
                        CycleRecord* cycle) {
  hostSignalCycle = cycle;
  hostSignalSet = setSignal;
  hostSignalRemoveRunFiles = removeRunFiles;
  struct sigaction sa {};
  sa.sa_handler = hostOnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int hostStopSignalSeen() { return hostSignalsSeen != 0 ? static_cast<int>(hostSignalNumber) : 0; }

void hostIgnoreFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }
