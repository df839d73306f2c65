// platform_outputs.cpp - the files a run writes: the named outputs (the POF file, the exchange
// file, the report, the by-pass POF, the methods trace), each reached through the folder the walk
// judged (platPlaceOpen) and written relative to it, never through a link of its name and never
// into a file another user could have put or linked there; and the POF text kept aside until the
// run's end, then appended whole under a lock or put in place in one step.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "framework/platform.h"
#include "framework/platform_internal.h"

// A named output at its place (platPlaceOpen): the judged folder, the file's name in it, and the
// judge every writer asks of the file it opens (platPlaceSetJudge).
struct PlatPlace {
  PlatFd dir;        // the judged folder that holds the file
  std::string name;  // the file's name in it
  PlatPlaceJudge judge = nullptr;
  char judged[512] = "";  // the judge's reason for the last file it refused ("": none)
};

namespace {
// Whether the place's judge refuses the file of identity id (its reason then kept in
// place.judged, else that is emptied).
bool platPlaceJudgeRefuses(PlatPlace& place, const PlatFileId& id) {
  const bool refused =
      place.judge != nullptr && place.judge(&id, place.judged, sizeof place.judged) == 1;
  if (!refused) place.judged[0] = '\0';
  return refused;
}

// Why the run may not write the file st, opened at the place's name (null: it may): another
// user's (platForeignFile), or one the place's judge refuses (its reason in place.judged). Asked
// where the writer opens the file, each time: a name linked to one of the run's inputs while the
// run computed is found so at the run's end.
const char* platPlaceRefusal(PlatPlace& place, const struct stat& st) {
  place.judged[0] = '\0';
  if (const char* foreign = platForeignFile(place.dir.fd, st)) return foreign;
  return platPlaceJudgeRefuses(place, platIdOf(st)) ? place.judged : nullptr;
}

// Whether the place's judge refuses the file the place's name leads to, a link followed (a name
// replaced or removed: a link to one of the run's inputs is judged as the input, as the run judged
// it when the place was opened); false when there is none.
bool platPlaceNamedRefused(PlatPlace& place) {
  PlatFileId id;
  place.judged[0] = '\0';
  return platFileIdAt(place.dir.fd, place.name.c_str(), &id) == 1 &&
         platPlaceJudgeRefuses(place, id);
}

// Appends text (n bytes) to the regular file at the place in one write, created when missing,
// never through a link of its name: lines appended this way by several processes at once never
// interleave. A FIFO, device or folder is refused (EINVAL) without waiting; a file the run may not
// write (platPlaceRefusal) gives kPlatPlaceRefused, nothing written. 1, or 0 with errno set.
int platAppendTextAt(PlatPlace& place, const char* text, std::size_t n) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) rather than waiting for one.
  const int fd =
      openat(place.dir.fd, place.name.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return 0;
  platNoteMade(place.dir.fd, place.name.c_str());
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (platPlaceRefusal(place, st) != nullptr) {
    close(fd);
    return kPlatPlaceRefused;
  } else if (n > 0) {
    // One write: O_APPEND places it at the end as a whole, whoever else appends.
    ssize_t written;
    do {
      written = write(fd, text, n);
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
      err = errno;
    } else if (static_cast<std::size_t>(written) != n) {
      err = ENOSPC;  // a short write of a regular file: the disk is full
    }
  }
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    errno = err;
    return 0;
  }
  return 1;
}
}  // namespace

// ---- POF files written whole ----------------------------------------------------------------

namespace {
// write() until every byte is out; false with errno set at the first failure.
bool platWriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
}  // namespace

namespace {
// A new file named in the folder at (a name relative to its descriptor), made anew (O_EXCL, never
// through a link) with the mode given: ".qdmill-<pid>-<n><suffix>", its name relative to at.dir
// in *name. -1 with errno set.
int platNewNamedIn(const PlatSpot& at, const char* suffix, mode_t mode, std::string* name) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "/.qdmill-%ld-%u%s", static_cast<long>(getpid()),
                  platState.tempCounter++, suffix);
    *name = at.name + leaf;
    const int fd =
        openat(at.dir, name->c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A new, empty file without a name in the folder at, read and write: unnamed where the file
// system can make one, else named and unlinked at once. -1 with errno set.
int platUnnamedFdAt(const PlatSpot& at) {
  int fd = openat(at.dir, at.name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name;
    fd = platNewNamedIn(at, "", 0600, &name);
    if (fd >= 0) unlinkat(at.dir, name.c_str(), 0);
  }
  return fd;
}

// platUnnamedFdAt of the folder path.
int platUnnamedFd(const char* folder) { return platUnnamedFdAt(platSpotOf(folder)); }

// The stream of the read-and-write descriptor fd, which it then owns; null with errno set (fd
// closed).
std::FILE* platStreamOf(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "w+");
  if (f == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return f;
}
}  // namespace

std::FILE* platOpenUnnamedIn(const char* folder) {
  if (folder == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return platStreamOf(platUnnamedFd(folder[0] != '\0' ? folder : "."));
  } catch (...) {  // no memory for the name of the stand-in
    errno = ENOMEM;
    return nullptr;
  }
}

std::FILE* platOpenMemoryText() { return platStreamOf(memfd_create("qdmill-text", MFD_CLOEXEC)); }

namespace {
// Copies everything of the file src from its start to the end of the file dst. false with errno
// set at the first failure.
bool platCopyAll(int src, int dst) {
  static constexpr std::size_t kPiece = 1 << 16;
  std::string piece(kPiece, '\0');
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(src, piece.data(), kPiece, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!platWriteAll(dst, piece.data(), static_cast<std::size_t>(n))) return false;
    at += n;
  }
}

// Puts the complete file fd (unnamed, or named tempName relative to folder.dir) in place of the
// name to with all signals held, so that a signal's handler that ends the process finds the name
// either before or after, never between. folder holds to.
bool platPlaceWhole(int fd, const char* tempName, const PlatSpot& folder, const PlatSpot& to) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  bool ok = false;
  int err = 0;
  if (tempName != nullptr) {
    ok = renameat(folder.dir, tempName, to.dir, to.name.c_str()) == 0;
    err = errno;
  } else {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // A name beside the file for the moment between the link and the rename.
    for (unsigned n = 0; n < 1000 && !ok; ++n) {
      char aside[64];
      std::snprintf(aside, sizeof aside, "/.qdmill-%ld-%u.part", static_cast<long>(getpid()),
                    platState.tempCounter++);
      const std::string part = folder.name + aside;
      if (linkat(AT_FDCWD, self, folder.dir, part.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        err = errno;
        if (err == EEXIST) continue;
        break;
      }
      ok = renameat(folder.dir, part.c_str(), to.dir, to.name.c_str()) == 0;
      err = errno;
      if (!ok) unlinkat(folder.dir, part.c_str(), 0);
      break;
    }
  }
  if (ok) platNoteMade(to.dir, to.name.c_str());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return ok;
}

// A new, empty file in the folder at for the whole text: unnamed when the file system can
// (nothing of it outlives the process), else named in *tempName (relative to at.dir). -1 with
// errno set.
int platNewWholeFile(const PlatSpot& at, std::string* tempName) {
  tempName->clear();
  int fd = openat(at.dir, at.name.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = platNewNamedIn(at, ".tmp", 0666, tempName);
    if (fd < 0) tempName->clear();
  }
  return fd;
}
}  // namespace

namespace {
bool platActingSignalPending();

// How often the wait for another process's lock looks again: a signal that acts is seen this soon.
constexpr long kPlatLockPollMillis = 20;

// Takes the append lock of the open file fd, waiting while another process holds it, for at most
// kPlatLockWaitMillis: anyone who may read the file may lock it, and would else hold the run for
// as long as he likes. The caller holds the signals (PlatAppendSignals): a signal that acts ends
// the wait, as it ends the append. 1 locked, or the file system has no locks (the file is written
// unlocked); 0 with errno EWOULDBLOCK (still held at the bound) or EINTR (a signal that acts).
int platAwaitLock(int fd) {
  const std::int64_t until = platSteadyMillis() + kPlatLockWaitMillis;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK && errno != EINTR) return 1;  // no locks on this file system
    if (platActingSignalPending()) {
      errno = EINTR;
      return 0;
    }
    if (platSteadyMillis() >= until) {
      errno = EWOULDBLOCK;
      return 0;
    }
    const timespec nap{0, kPlatLockPollMillis * 1000000L};
    nanosleep(&nap, nullptr);
  }
}

// Opens the regular file at the place for writing, created when missing (*created then set),
// never through a link, and locks it against other appenders (platAwaitLock: the caller holds the
// signals); it must still be the file its name names once the lock is held (else another run
// replaced or removed it meanwhile: *again is set). A file the run may not write
// (platPlaceRefusal: another user's, or one of the run's inputs) is refused, *refused set. -1 with
// errno set when it cannot be opened or locked (EWOULDBLOCK, EINTR: platAwaitLock).
int platOpenLockedAppend(PlatPlace& place, bool* created, bool* again, bool* refused) {
  const PlatSpot at{place.dir.fd, place.name};
  *again = false;
  *created = false;
  *refused = false;
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  // Read and write, so that the append can see how the file ends; write only where the file
  // allows no more.
  const char* name = at.name.c_str();
  int fd = openat(at.dir, name, O_RDWR | kFlags);
  if (fd < 0 && errno == EACCES) fd = openat(at.dir, name, O_WRONLY | kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = openat(at.dir, name, O_WRONLY | kFlags | O_CREAT | O_EXCL, 0666);
    *created = fd >= 0;
    if (fd < 0 && errno == EEXIST) *again = true;  // another run made it meanwhile
    if (*created) platNoteMade(at.dir, name);
  }
  if (fd < 0) return -1;
  struct stat st {};
  struct stat now {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (platPlaceRefusal(place, st) != nullptr) {
    *refused = true;
    err = EPERM;
  } else if (platAwaitLock(fd) != 1) {
    err = errno;
  } else {
    if (fstatat(at.dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      *again = true;
      err = EAGAIN;
    }
  }
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Whether the pending signal sig, once let through, runs a handler or ends the process: such a
// signal ends an append (cut back) before it is let through.
bool platSignalActs(int sig) {
  struct sigaction now {};
  if (sigaction(sig, nullptr, &now) != 0) return false;
  if (now.sa_handler == SIG_IGN) return false;
  if (now.sa_handler != SIG_DFL) return true;
  switch (sig) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU: return false;  // ignored or a pause by default: the append goes on
    default: return true;
  }
}

// Whether a signal that acts (platSignalActs) is pending while held.
bool platActingSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&pending, sig) == 1 && platSignalActs(sig)) return true;
  }
  return false;
}

// Signals held around an append: all but those a fault raises (they cannot wait) and SIGXFSZ,
// which is ignored meanwhile so that a write past the file-size limit fails with EFBIG rather
// than ending the process; both are put back as they were when the append ends.
struct PlatAppendSignals {
  sigset_t before;
  struct sigaction xfszBefore {};
  PlatAppendSignals() {
    sigset_t held;
    sigfillset(&held);
    for (int sig : {SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
      sigdelset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &xfszBefore);
  }
  PlatAppendSignals(const PlatAppendSignals&) = delete;
  PlatAppendSignals& operator=(const PlatAppendSignals&) = delete;
  ~PlatAppendSignals() {
    sigaction(SIGXFSZ, &xfszBefore, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a held signal acts now
  }
};

// Appends everything of the file src from its start to the end of the locked file fd, in pieces,
// with the signals held (PlatAppendSignals); on a failed write or sync, or a signal that acts
// arriving meanwhile (errno EINTR), the file is cut back to the length it had. false with errno
// set.
bool platAppendOrCut(int fd, int src) {
  static constexpr std::size_t kPiece = 1 << 16;
  const off_t oldLength = lseek(fd, 0, SEEK_END);
  if (oldLength < 0) return false;
  bool ok = true;
  try {
    // The append begins on a line of its own: a file whose last line has no line end (a run
    // killed in the middle of its append, a file ended by hand) gets one first, so that no line
    // of this text is joined to it. A file whose last byte cannot be read (opened write only: the
    // user may not read it) gets one too unless it is empty: an empty line harms no reader, a
    // glued record loses a move.
    char last = '\n';
    ssize_t got;
    do {
      got = oldLength > 0 ? pread(fd, &last, 1, oldLength - 1) : 0;
    } while (got < 0 && errno == EINTR);
    if (oldLength > 0 && (got != 1 || last != '\n')) ok = platWriteAll(fd, "\n", 1);
    std::string piece(kPiece, '\0');
    for (off_t at = 0; ok;) {
      if (platActingSignalPending()) {
        errno = EINTR;
        ok = false;
        break;
      }
      const ssize_t n = pread(src, piece.data(), kPiece, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      ok = platWriteAll(fd, piece.data(), static_cast<std::size_t>(n));
      at += n;
      if (ok && platState.appendPieceHook != nullptr) platState.appendPieceHook();
    }
  } catch (...) {
    errno = ENOMEM;
    ok = false;
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) {
    const int err = errno;
    while (ftruncate(fd, oldLength) != 0 && errno == EINTR) {
    }
    errno = err;
  }
  return ok;
}
}  // namespace

namespace {
// Appends everything written to from (from its start) to the regular file at the place, whole or
// not at all (platPlaceAppendWhole); a file the run may not write (platPlaceRefusal) gives
// kPlatPlaceRefused. 1, or 0 with errno set.
int platAppendWholeAt(PlatPlace& place, std::FILE* from) {
  const PlatSpot at{place.dir.fd, place.name};
  if (std::fflush(from) != 0) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool created = false;
    bool again = false;
    bool refused = false;
    bool ok = false;
    int err = 0;
    {
      PlatAppendSignals held;  // from the wait for the lock until the file is whole, or as it was
      const int fd = platOpenLockedAppend(place, &created, &again, &refused);
      if (fd < 0) {
        err = errno;
      } else {
        ok = platAppendOrCut(fd, fileno(from));
        err = errno;
        // A file this append made goes again: there was none before. Under the lock, and only
        // while the name still names it.
        struct stat mine {};
        struct stat named {};
        if (!ok && created && fstat(fd, &mine) == 0 && mine.st_size == 0 &&
            fstatat(at.dir, at.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
          unlinkat(at.dir, at.name.c_str(), 0);
        }
        close(fd);  // the lock goes with it
      }
    }
    if (!ok && again) continue;
    if (!ok && refused) return kPlatPlaceRefused;
    errno = err;
    return ok ? 1 : 0;
  }
  errno = EAGAIN;
  return 0;
}

// Puts everything written to from at the place's name in one step (platPlaceReplaceWhole); a file
// there the run may not write (platForeignFile; the place's judge, of the file the name leads to)
// gives kPlatPlaceRefused. 1, or 0 with errno set.
int platReplaceWholeAt(PlatPlace& place, std::FILE* from) {
  const PlatSpot folder{place.dir.fd, "."};
  const PlatSpot to{place.dir.fd, place.name};
  if (std::fflush(from) != 0) return 0;
  struct stat st {};
  const bool there = fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  place.judged[0] = '\0';
  if (there && platForeignFile(to.dir, st) != nullptr) return kPlatPlaceRefused;
  if (there && platPlaceNamedRefused(place)) return kPlatPlaceRefused;
  std::string tempName;
  const int fd = platNewWholeFile(folder, &tempName);
  if (fd < 0) return 0;
  if (there && S_ISREG(st.st_mode) && fchmod(fd, st.st_mode & 07777) != 0) {
    // the mode the new file got stays
  }
  const bool ok = platCopyAll(fileno(from), fd) && fsync(fd) == 0 &&
                  platPlaceWhole(fd, tempName.empty() ? nullptr : tempName.c_str(), folder, to);
  const int err = errno;
  close(fd);
  if (!ok && !tempName.empty()) unlinkat(folder.dir, tempName.c_str(), 0);
  errno = err;
  return ok ? 1 : 0;
}
}  // namespace

void platSetAppendPieceHookForTest(void (*hook)()) { platState.appendPieceHook = hook; }

int platMoveTextInto(std::FILE* stream, const char* folder) {
  if (stream == nullptr || folder == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (std::fflush(stream) != 0) return 0;
  int fd = -1;
  bool ok = false;
  try {
    fd = platUnnamedFd(folder[0] != '\0' ? folder : ".");
    // The new file takes the stream's descriptor number: the stream, flushed, writes on at the
    // end of the copy, and the old file goes with its last descriptor.
    ok = fd >= 0 && platCopyAll(fileno(stream), fd) && lseek(fd, 0, SEEK_END) >= 0 &&
         dup3(fd, fileno(stream), O_CLOEXEC) >= 0;
  } catch (...) {
    errno = ENOMEM;
  }
  const int err = errno;
  if (fd >= 0) close(fd);
  errno = err;
  return ok ? 1 : 0;
}

int platStreamName(std::FILE* stream, char* out, std::size_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (stream == nullptr || out == nullptr || size == 0) return 0;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(stream));
  const ssize_t n = readlink(link, out, size - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= size - 1) {
    out[0] = '\0';
    return 0;
  }
  out[n] = '\0';
  return 1;
}

// ---- named outputs ----

namespace {
// Writes the reason another user could turn the way to an output at the folder untrusted on it
// (the folder the way takes next in it, never the output's own folder, which is not examined).
void platPlaceFolderWhy(char* why, std::size_t whySize, const std::string& untrusted,
                        bool foreign) {
  if (why == nullptr || whySize == 0) return;
  std::snprintf(why, whySize,
                foreign ? "the folder %s belongs to another user, who could put a folder of his "
                          "own in place of the one the way takes in it"
                        : "others may write to the folder %s and it is not sticky: another user "
                          "could put a folder of his own in place of the one the way takes in it",
                untrusted.c_str());
}

// Opens the folder folder by the walk (platWalkFolder), judged as a run folder's base is
// (platMakeRunFolder): every link on the way judged where it lies, every folder a name is looked
// up in examined. With fileFolder the folder is a named output's own: it may be open to others'
// writes (no one but its owner can put another folder in its place when the folders above it are
// closed; the file in it is opened without following a link and refused when another user's), and
// only the folders above it are examined. A folder inside the anchored run folder is reached
// through it (the run's own, judged when it was made). 1 with the folder in *dirFd; 0 with errno
// set; kPlatPlaceRefused with why.
int platOpenJudgedFolder(const std::string& folder, PlatFd* dirFd, char* why, std::size_t whySize,
                         bool fileFolder) {
  const PlatAt in = platAt(folder.c_str());
  if (in.dir != AT_FDCWD) {
    dirFd->reset(openat(in.dir, in.name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return dirFd->fd >= 0 ? 1 : 0;
  }
  PlatWalk walk;
  const int walked = platWalkJudged(folder.c_str(), fileFolder, &walk, why, whySize,
                                    kPlatPlaceRefused, platPlaceFolderWhy);
  if (walked == 1) {
    dirFd->reset(walk.dir.fd);
    walk.dir.fd = -1;
  }
  return walked;
}

int platPlaceOpenIn(const char* path, PlatPlace** place, char* why, std::size_t whySize) {
  const char* slash = std::strrchr(path, '/');
  const std::string folder = slash == nullptr ? "."
                             : slash == path  ? "/"
                                              : std::string(path, slash);
  const char* name = slash == nullptr ? path : slash + 1;
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
    errno = EISDIR;
    return 0;
  }
  auto made = std::make_unique<PlatPlace>();
  made->name = name;
  const int opened = platOpenJudgedFolder(folder, &made->dir, why, whySize, true);
  if (opened != 1) return opened;
  struct stat st {};
  const char* foreign = nullptr;
  if (fstatat(made->dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      (foreign = platForeignFile(made->dir.fd, st)) != nullptr) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", foreign);
    errno = EACCES;
    return kPlatPlaceRefused;
  }
  *place = made.release();
  return 1;
}
}  // namespace

int platPlaceOpen(const char* path, PlatPlace** place, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) why[0] = '\0';
  if (place == nullptr) {
    errno = EINVAL;
    return 0;
  }
  *place = nullptr;
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return 0;
  }
  try {
    return platPlaceOpenIn(path, place, why, whySize);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

void platPlaceClose(PlatPlace* place) { delete place; }

void platPlaceSetJudge(PlatPlace* place, PlatPlaceJudge judge) {
  if (place != nullptr) place->judge = judge;
}

int platPlaceKind(const PlatPlace* place) {
  struct stat st {};
  if (place == nullptr ||
      fstatat(place->dir.fd, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return kPlatNoFile;
  }
  if (S_ISLNK(st.st_mode)) return kPlatLinkFile;
  if (!S_ISREG(st.st_mode)) return kPlatOtherFile;
  return platForeignFile(place->dir.fd, st) != nullptr ? kPlatForeignFile : kPlatRegularFile;
}

int platPlaceTargetKind(const PlatPlace* place) {
  if (place == nullptr) return kPlatNoFile;
  return platKindAt(place->dir.fd, place->name.c_str());
}

int platPlaceFileId(const PlatPlace* place, PlatFileId* id) {
  if (place == nullptr || id == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // Asked of the status only, nothing opened: the file's one open stays its writer's.
  return platFileIdAt(place->dir.fd, place->name.c_str(), id);
}

int platPlaceRemove(PlatPlace* place) {
  if (place == nullptr) {
    errno = EINVAL;
    return 0;
  }
  if (platPlaceNamedRefused(*place)) {
    errno = EACCES;
    return 0;
  }
  return unlinkat(place->dir.fd, place->name.c_str(), 0) == 0 ? 1 : 0;
}

const char* platPlaceForeignWhy(const PlatPlace* place) {
  if (place != nullptr && place->judged[0] != '\0') return place->judged;
  struct stat st {};
  const char* why = nullptr;
  if (place != nullptr &&
      fstatat(place->dir.fd, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    why = platForeignFile(place->dir.fd, st);
  }
  return why != nullptr ? why : kPlatForeignFileWhy;
}

int platPlaceCanAppend(const PlatPlace* place) {
  if (place == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int fd = openat(place->dir.fd, place->name.c_str(),
                        O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    close(fd);
    return 1;
  }
  return errno == ENOENT ? 0 : -1;
}

int platPlaceCanCreate(const PlatPlace* place) {
  if (place == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return faccessat(place->dir.fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 1 : -1;
}

std::FILE* platPlaceOpenUnnamed(const PlatPlace* place) {
  if (place == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return platStreamOf(platUnnamedFdAt(PlatSpot{place->dir.fd, "."}));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

int platPlaceAppendWhole(PlatPlace* place, std::FILE* from) {
  if (place == nullptr || from == nullptr) {
    errno = EINVAL;
    return 0;
  }
  try {
    return platAppendWholeAt(*place, from);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

int platPlaceReplaceWhole(PlatPlace* place, std::FILE* from) {
  if (place == nullptr || from == nullptr) {
    errno = EINVAL;
    return 0;
  }
  try {
    return platReplaceWholeAt(*place, from);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

int platPlaceAppendText(PlatPlace* place, const char* text, std::size_t n) {
  if (place == nullptr || (text == nullptr && n > 0)) {
    errno = EINVAL;
    return 0;
  }
  try {
    return platAppendTextAt(*place, text, n);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

int platProbeFolder(const char* folder, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) why[0] = '\0';
  if (folder == nullptr) {
    errno = EINVAL;
    return 0;
  }
  try {
    PlatFd dir;
    const int judged =
        platOpenJudgedFolder(folder[0] != '\0' ? folder : ".", &dir, why, whySize, false);
    if (judged != 1) return judged;
    // A name no run uses: the process id and a counter.
    for (int i = 0; i < 100; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, ".qdmill-probe-%ld-%d", static_cast<long>(getpid()), i);
      const int fd =
          openat(dir.fd, name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        unlinkat(dir.fd, name, 0);
        return 1;
      }
      if (errno != EEXIST) return 0;
    }
    errno = EEXIST;
    return 0;
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}
