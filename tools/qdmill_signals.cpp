// qdmill_signals.cpp - the host's stop signals and the clean-up they leave: the first SIGINT,
// SIGTERM, SIGHUP, SIGQUIT or SIGXCPU asks the run to stop, a second one ends the program after
// removing the run's own temporary files, which the run can no longer remove itself (unless the
// job keeps them: they are kept then, as at the run's own end).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "qdmill_host.h"

namespace {

// The signals that stop a run: Ctrl-C, a kill's default, a closed terminal, Ctrl-\ and a
// processor-time limit ("ulimit -t": SIGXCPU at the soft limit and every second after it, SIGKILL
// at the hard one, which no handler sees). Each would else end the host at once by its own
// action and leave the run's temporary folder behind.
constexpr int kHostStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

// The first stop signal sets the cycle's stop signal (100), as a host callback may: the run stops
// at its next poll, within a second, and closes its output; main says which signal came. A second
// one (of any of them) ends the program at once with the exit code of a user break, after the
// library has removed what the run made in its temporary folder (qdCSremoveRunFiles): the files
// it made there, by the names it made them under, relative to the folder it made, and then the
// folder when that leaves it empty. An entry the run did not make (a file the user put there
// while the run worked) stays, and the folder with it, as at a run's own end. A run that keeps its
// temporary files (removeTempFiles false, "*DEL_PRFBDY" 0, the debug switch on) keeps them
// whatever ends it: the library removes nothing then (qdCSremoveRunFiles answers 2). A line on
// standard error says which, after the live line is cleared. Only async-signal-safe calls happen
// in the handler: the library's qdCSsetSignal writes one word, qdCSremoveRunFiles makes system
// calls only, on names it keeps in fixed storage as the run makes them, and the line is written
// whole with write(2) from constant texts.
volatile sig_atomic_t hostSignalsSeen = 0;
volatile sig_atomic_t hostSignalNumber = 0;
volatile sig_atomic_t hostSignalOnTerminal = 0;  // standard error is a terminal (the live line)
CycleRecord* hostSignalCycle = nullptr;
int (*hostSignalSet)(CycleRecord*, int) = nullptr;
int (*hostSignalRemoveRunFiles)() = nullptr;

// Writes text to standard error as far as it goes (nothing is left to do about a failure).
void hostSignalSay(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

extern "C" void hostOnSignal(int sig) {
  if (hostSignalsSeen != 0) {
    const int removed = hostSignalRemoveRunFiles != nullptr ? hostSignalRemoveRunFiles() : 0;
    if (hostSignalOnTerminal != 0) hostSignalSay("\r\033[K");
    hostSignalSay("qdmill: ");
    hostSignalSay(hostSignalName(sig));
    hostSignalSay(removed == QDMILL_RUN_FILES_KEPT
                      ? " received again: the run was ended at once, its temporary files kept "
                        "as the job asks\n"
                      : " received again: the run was ended at once, its own temporary files "
                        "removed\n");
    hostSignalSay("qdmill: stopped by user break\n");
    _exit(kExitUserBreak);
  }
  hostSignalsSeen = 1;
  hostSignalNumber = sig;
  if (hostSignalSet != nullptr) hostSignalSet(hostSignalCycle, kSignalStopNow);
}

}  // namespace

const char* hostSignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGXCPU: return "SIGXCPU";
    default: return "a signal";
  }
}

// Installs the handler for the stop signals. Interrupted system calls restart, so that no write
// of the POF text fails because a signal came. A signal the host was started with ignored (a run
// under nohup ignores SIGHUP) stays ignored.
void hostInstallSignals(int (*setSignal)(CycleRecord*, int), int (*removeRunFiles)(),
                        CycleRecord* cycle) {
  hostSignalCycle = cycle;
  hostSignalSet = setSignal;
  hostSignalRemoveRunFiles = removeRunFiles;
  hostSignalOnTerminal = isatty(STDERR_FILENO) == 1 ? 1 : 0;
  struct sigaction sa {};
  sa.sa_handler = hostOnSignal;
  sigemptyset(&sa.sa_mask);
  // One handler at a time: a second signal of another kind waits until the first has set the
  // stop, rather than ending the program in the middle of it.
  for (const int sig : kHostStopSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESTART;
  for (const int sig : kHostStopSignals) {
    struct sigaction before {};
    const bool ignored = sigaction(sig, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
    if (sig != SIGHUP || !ignored) sigaction(sig, &sa, nullptr);
  }
}

int hostStopSignalSeen() { return hostSignalsSeen != 0 ? static_cast<int>(hostSignalNumber) : 0; }

void hostIgnoreFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }
