// qdmill_signals.cpp - the host's stop signals and the clean-up they leave: the first SIGINT or
// SIGTERM asks the run to stop, a second one ends the program after removing the run's own
// temporary folder, which the run can no longer remove itself.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "qdmill_host.h"

namespace {

// The first SIGINT or SIGTERM sets the cycle's stop signal (100), as a host callback may: the run
// stops at its next poll, within a second, and closes its output. A second one ends the program
// at once by the signal's own action, after removing the run's temporary folder, which the run
// can no longer remove itself. Only async-signal-safe calls happen in the handler; the library's
// qdCSsetSignal writes one word.
volatile sig_atomic_t hostSignalsSeen = 0;
volatile sig_atomic_t hostSignalNumber = 0;
CycleRecord* hostSignalCycle = nullptr;
int (*hostSignalSet)(CycleRecord*, int) = nullptr;

// The run's temporary folder is "qdmill-<pid>-<n>" inside the folder the job names for its
// temporary files ("tempDirectory" of a parameter source, "*TMP_DIR" of a configuration source;
// the current folder by default). The host learns the folders the job names from its echo as the
// run reads it, before the run makes its folder. Only a folder that the run made may go: its name
// is exactly "qdmill-<own pid>-<digits>", it is a folder (a link of that name is never followed),
// it belongs to the user, and it was not there when the host first looked in that folder (at the
// start for the current folder, when the job named it for the others): a folder of the user's
// that merely looks like a run folder ("qdmill-<pid>-2024-photos", or one left by an earlier
// process of the same id) stays. Each folder's record is written whole before the count of
// folders grows, so that the handler never reads half of one.
constexpr std::size_t kHostFolderMax = PATH_MAX;
constexpr int kHostTempBasesMax = 5;      // the current folder and four the job names
constexpr int kHostKnownPerBaseMax = 64;  // run-like names found in a folder before the run
struct HostKnownEntry {
  dev_t dev;
  ino_t ino;
};
struct HostTempBase {
  char folder[kHostFolderMax];
  HostKnownEntry known[kHostKnownPerBaseMax];
  int knownCount;
  bool tooMany;  // more run-like names than recorded: nothing is removed there
};
HostTempBase hostTempBase[kHostTempBasesMax] = {};
volatile sig_atomic_t hostTempBases = 0;
char hostRunPrefix[32] = "";
std::size_t hostRunPrefixLength = 0;
// Folder depth the removal follows (the run's folder holds files only).
constexpr int kHostTreeDepthMax = 8;

// One entry of a folder as getdents64 gives it (the kernel's layout); d_name ends with a zero
// within d_reclen.
struct HostDirEntry {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[256];
};

// Whether name is exactly this process's run prefix followed by decimal digits only.
bool hostIsRunFolderName(const char* name) {
  if (hostRunPrefixLength == 0 || std::strncmp(name, hostRunPrefix, hostRunPrefixLength) != 0)
    return false;
  const char* digits = name + hostRunPrefixLength;
  if (*digits == '\0') return false;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return false;
  }
  return true;
}

// Calls visit(name) for each entry of the open folder fd but "." and "..", from where the folder
// is read now, with system calls only (no allocation, no stdio, no lock): the folder is read with
// the getdents64 system call, since readdir may allocate.
template <class Visit>
void hostEachEntry(int fd, Visit visit) {
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const HostDirEntry*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) visit(e->d_name);
    }
  }
}

// Removes the folder name inside parent and everything in it: its entries unlinked, sub-folders
// removed the same way; a link is removed, never followed. System calls only, as above.
void hostRemoveTreeAt(int parent, const char* name, int depth) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // Entries removed while the folder is read may shift the listing: read it again until a pass
  // removes nothing more.
  for (int pass = 0; pass < 4; ++pass) {
    bool removed = false;
    lseek(fd, 0, SEEK_SET);
    hostEachEntry(fd, [&](const char* entry) {
      if (unlinkat(fd, entry, 0) == 0) {
        removed = true;
      } else if (errno == EISDIR && depth < kHostTreeDepthMax) {
        hostRemoveTreeAt(fd, entry, depth + 1);
        removed = true;
      }
    });
    if (!removed) break;
  }
  close(fd);
  unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the folders of this process's runs in the folder of base (see above).
void hostRemoveRunFoldersIn(const HostTempBase& base) {
  if (base.tooMany) return;
  const int fd = open(base.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const uid_t me = geteuid();
  hostEachEntry(fd, [&](const char* entry) {
    if (!hostIsRunFolderName(entry)) return;
    struct stat st {};
    if (fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != me) {
      return;
    }
    for (int k = 0; k < base.knownCount && k < kHostKnownPerBaseMax; ++k) {
      if (base.known[k].dev == st.st_dev && base.known[k].ino == st.st_ino) return;
    }
    hostRemoveTreeAt(fd, entry, 0);
  });
  close(fd);
}

extern "C" void hostOnSignal(int sig) {
  if (hostSignalsSeen != 0) {
    const int saved = errno;
    const int n = hostTempBases;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (int i = 0; i < n && i < kHostTempBasesMax; ++i) hostRemoveRunFoldersIn(hostTempBase[i]);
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

// Records a folder of temporary files with the run-like entries it holds now (outside the
// handler).
void hostLearnTempBase(const std::string& folder) {
  const int n = hostTempBases;
  if (folder.empty() || folder.size() >= kHostFolderMax || n >= kHostTempBasesMax) return;
  for (int i = 0; i < n; ++i) {
    if (folder == hostTempBase[i].folder) return;
  }
  HostTempBase& base = hostTempBase[n];
  std::memcpy(base.folder, folder.c_str(), folder.size() + 1);
  base.knownCount = 0;
  base.tooMany = false;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (!hostIsRunFolderName(e->d_name)) continue;
      struct stat st {};
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (base.knownCount == kHostKnownPerBaseMax) {
        base.tooMany = true;
        break;
      }
      base.known[base.knownCount++] = HostKnownEntry{st.st_dev, st.st_ino};
    }
    closedir(d);
  }
  // the record is whole before the handler can count it
  std::atomic_signal_fence(std::memory_order_seq_cst);
  hostTempBases = n + 1;
}

// Installs the handler for SIGINT and SIGTERM. Interrupted system calls restart, so that no
// write of the POF text fails because a signal came.
void hostInstallSignals(int (*setSignal)(CycleRecord*, int), CycleRecord* cycle) {
  hostSignalCycle = cycle;
  hostSignalSet = setSignal;
  const int n = std::snprintf(hostRunPrefix, sizeof hostRunPrefix, "qdmill-%ld-",
                              static_cast<long>(getpid()));
  hostRunPrefixLength =
      n > 0 && static_cast<std::size_t>(n) < sizeof hostRunPrefix ? static_cast<std::size_t>(n) : 0;
  hostLearnTempBase(".");  // the default folder of either source
  struct sigaction sa {};
  sa.sa_handler = hostOnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int hostStopSignalSeen() { return hostSignalsSeen != 0 ? static_cast<int>(hostSignalNumber) : 0; }

void hostIgnoreFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }
