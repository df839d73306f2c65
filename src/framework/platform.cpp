// platform.cpp - Linux forms of the platform services: dladdr for the library's own file name,
// CMake's project version for the version constants, newlocale for a fixed "C" locale, getrandom
// for job ids, clock_gettime and localtime_r for the time texts, getpid, getenv, open with
// O_EXCL, stat and fseeko/ftello for the file-system questions, open with O_NONBLOCK and fstat for
// the readers that take only regular files, mkdir and the *at calls for a run's own folder.
#include "framework/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {
struct PlatState {
  locale_t cLocale = nullptr;
  unsigned tempCounter = 0;       // makes platPlaceWhole's aside names differ within the process
  unsigned runFolderCounter = 0;  // makes the names of platMakeRunFolder differ likewise
  void (*appendPieceHook)() = nullptr;  // test seam: runs after each piece platAppendWhole wrote
  // The anchored run folder (platAnchorFolder): its path as the run names it and a descriptor of
  // the folder itself (-1: none anchored).
  std::string anchorPath;
  int anchorFd = -1;
  // The names the run made in the anchored folder: all that its end removes there.
  std::set<std::string> anchorMade;
  // Test seam: runs between the making of a run folder and its opening.
  void (*runFolderMkdirHook)(const char* path) = nullptr;
};
PlatState platState;

// Whether the relative path rest has a ".." part: it leads out of the folder it starts in.
bool platLeavesFolder(const char* rest) {
  for (const char* at = rest; *at != '\0';) {
    const char* end = std::strchr(at, '/');
    const std::size_t n = end == nullptr ? std::strlen(at) : static_cast<std::size_t>(end - at);
    if (n == 2 && at[0] == '.' && at[1] == '.') return true;
    if (end == nullptr) break;
    at = end + 1;
  }
  return false;
}

// What a signal handler may read of the anchored folder (platRemoveAnchoredNow): its path, a
// descriptor of it and the names the run made there, copied into fixed storage as they are
// noted, since the handler may neither allocate nor walk the set above. Each name is written
// whole before the count grows and the descriptor is withdrawn before it is closed, so that a
// handler running between two instructions never reads half an entry or a closed descriptor.
// 256 names cover a run's own files many times over; a name beyond them (or longer than a folder
// entry's name) sets full: the handler then leaves that name, and with it the folder.
constexpr int kPlatSignalNamesMax = 256;
struct PlatSignalView {
  char path[PATH_MAX] = "";
  char names[kPlatSignalNamesMax][NAME_MAX + 1] = {};
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t count = 0;
  volatile sig_atomic_t full = 0;
};
PlatSignalView platSignalView;

void platSignalViewNote(const char* name) {
  const int n = platSignalView.count;
  const std::size_t length = std::strlen(name);
  if (n >= kPlatSignalNamesMax || length > NAME_MAX) {
    platSignalView.full = 1;
    return;
  }
  std::memcpy(platSignalView.names[n], name, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  platSignalView.count = n + 1;
}

// Forgets the names (they were removed, or the folder is released).
void platSignalViewClearNames() {
  platSignalView.count = 0;
  platSignalView.full = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Where a path is reached: relative to the anchored folder's descriptor when the path lies in it
// (its path, then '/'; the folder itself as "."), else as it is, from the current folder. A path
// that starts with the folder's but leads out of it again through ".." is not in it: it is taken
// as it is, and judged as any other path is.
struct PlatAt {
  int dir = AT_FDCWD;
  const char* name = nullptr;
};
PlatAt platAt(const char* path) {
  const std::string& folder = platState.anchorPath;
  if (path == nullptr || platState.anchorFd < 0 || folder.empty() ||
      std::strncmp(path, folder.c_str(), folder.size()) != 0 ||
      (path[folder.size()] != '/' && path[folder.size()] != '\0')) {
    return {AT_FDCWD, path};
  }
  const char* rest = path + folder.size();
  while (*rest == '/') ++rest;
  if (platLeavesFolder(rest)) return {AT_FDCWD, path};
  return {platState.anchorFd, *rest != '\0' ? rest : "."};
}

// A name relative to a folder's descriptor (AT_FDCWD: the current folder), kept with its text.
struct PlatSpot {
  int dir = AT_FDCWD;
  std::string name;
};
PlatSpot platSpotOf(const char* path) {
  const PlatAt at = platAt(path);
  return {at.dir, at.name};
}

// Notes a name made (or written) in the anchored folder: the run's end removes it there.
void platNoteMade(int dir, const char* name) {
  if (dir < 0 || dir != platState.anchorFd || name == nullptr || std::strcmp(name, ".") == 0 ||
      platLeavesFolder(name)) {
    return;
  }
  try {
    if (platState.anchorMade.insert(name).second) platSignalViewNote(name);
  } catch (...) {
    // no memory for the note: the name stays at the end, and so does the folder
  }
}

// A function of this object; its address tells dladdr which loaded object we are.
void platAnchor() {}
}  // namespace

void* platModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&platAnchor), &info) == 0) return nullptr;
  return info.dli_fbase;
}

int platModuleFileName(char* out, int size) {
  if (out == nullptr || size <= 0) return 0;
  out[0] = '\0';
  Dl_info info{};
  std::string name;
  if (dladdr(reinterpret_cast<void*>(&platAnchor), &info) != 0 && info.dli_fname != nullptr) {
    name = info.dli_fname;
  }
  if (name.empty()) {
    // The main program (the library linked statically into an executable) may report no name.
    char exe[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n <= 0) return 0;
    exe[n] = '\0';
    name = exe;
  }
  if (name[0] != '/') {
    char resolved[PATH_MAX];
    if (realpath(name.c_str(), resolved) != nullptr) {
      name = resolved;
    } else {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
      name = std::string(cwd) + "/" + name;
    }
  }
  if (name.size() + 1 > static_cast<std::size_t>(size)) return 0;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

const char* platFileVersionText() { return QDMILL_VERSION_TEXT; }

void platFileVersionNumbers(int out[4]) {
  out[0] = QDMILL_VERSION_MAJOR;
  out[1] = QDMILL_VERSION_MINOR;
  out[2] = QDMILL_VERSION_PATCH;
  out[3] = QDMILL_VERSION_TWEAK;
}

locale_t platCLocale() {
  if (platState.cLocale == nullptr) {
    platState.cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  }
  return platState.cLocale;
}

int platRandomUuid(char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  constexpr std::size_t kUuidChars = 36;
  if (size < kUuidChars + 1) return 0;
  unsigned char b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += static_cast<std::size_t>(n);
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // the standard variant
  std::snprintf(out, size, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  return 1;
}

std::int64_t platSteadyMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t platNowMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int platLocalTimeText(char* out, std::size_t size, const char* format, std::int64_t epochSeconds) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (format == nullptr) return 0;
  const time_t t = static_cast<time_t>(epochSeconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return 0;
  locale_t c = platCLocale();
  if (c == nullptr) return 0;
  if (strftime_l(out, size, format, &local, c) == 0) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}

int platIsLink(const char* path) {
  struct stat st {};
  if (path == nullptr || path[0] == '\0') return 0;
  const PlatAt at = platAt(path);
  if (fstatat(at.dir, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return S_ISLNK(st.st_mode) ? 1 : 0;
}

int platPathKind(const char* path) {
  struct stat st {};
  if (path == nullptr || path[0] == '\0') return kPlatNoFile;
  const PlatAt at = platAt(path);
  if (fstatat(at.dir, at.name, &st, 0) != 0) return kPlatNoFile;
  return S_ISREG(st.st_mode) ? kPlatRegularFile : kPlatOtherFile;
}

std::FILE* platOpenRegularRead(const char* path, int* kind) {
  if (kind != nullptr) *kind = kPlatNoFile;
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer. A run's own
  // file is read back through its folder's descriptor, never through a link of its name.
  const PlatAt at = platAt(path);
  const int fd =
      openat(at.dir, at.name,
             O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (at.dir != AT_FDCWD ? O_NOFOLLOW : 0));
  if (fd < 0) return nullptr;
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    if (kind != nullptr) *kind = kPlatOtherFile;
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    // Reads of a regular file never wait; the flag goes for the stream's sake all the same.
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) err = errno;
  }
  std::FILE* f = err == 0 ? fdopen(fd, "rb") : nullptr;
  if (f == nullptr) {
    if (err == 0) err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  if (kind != nullptr) *kind = kPlatRegularFile;
  return f;
}

const char* platRegularReadProblem(const char* path) {
  int kind = kPlatNoFile;
  std::FILE* f = platOpenRegularRead(path, &kind);
  if (f != nullptr) {
    std::fclose(f);
    return nullptr;
  }
  if (kind == kPlatOtherFile) return kPlatNotRegularWhy;
  return std::strerror(errno != 0 ? errno : ENOENT);
}

namespace {
// Whether the open file st, in the folder dir, belongs to another user (neither the user nor root)
// while others may write to that folder: a file he planted there (a sticky folder lets him add
// names) would take the run's text. A named output is never written into one.
bool platForeignFile(int dir, const struct stat& file);

// platAppendText at the name of at; judge: a file of another user is refused (platForeignFile:
// kPlatPlaceRefused). 1, or 0 with errno set.
int platAppendTextAt(const PlatSpot& at, const char* text, std::size_t n, bool judge) {
  // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) rather than waiting for one.
  const int fd =
      openat(at.dir, at.name.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return 0;
  platNoteMade(at.dir, at.name.c_str());
  struct stat st {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (judge && platForeignFile(at.dir, st)) {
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

int platAppendText(const char* path, const char* text, std::size_t n) {
  if (path == nullptr || path[0] == '\0' || (text == nullptr && n > 0)) {
    errno = EINVAL;
    return 0;
  }
  try {
    return platAppendTextAt(platSpotOf(path), text, n, false);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

namespace {
// Folders nested deeper than this are not entered (a run makes none below its own folder).
constexpr int kPlatTreeDepthMax = 32;

// Removes the folder name of the folder parentFd with its contents; links are not followed. 1 or
// 0 with errno set.
int platRemoveTreeAt(int parentFd, const char* name, int depth) {
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = ENOTDIR;  // a link in place of the folder: not ours to follow
    return 0;
  }
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
    return 0;
  }
  int err = 0;
  // Entries removed while the folder is read may shift the listing: read it again until a pass
  // removes nothing more.
  for (int pass = 0; pass < 4; ++pass) {
    bool removed = false;
    err = 0;
    rewinddir(d);
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(fd, e->d_name, 0) == 0) {
        removed = true;
      } else if (errno == EISDIR && depth < kPlatTreeDepthMax &&
                 platRemoveTreeAt(fd, e->d_name, depth + 1) == 1) {
        removed = true;
      } else if (errno != ENOENT) {
        err = errno;
      }
    }
    if (!removed) break;
  }
  closedir(d);
  if (unlinkat(parentFd, name, AT_REMOVEDIR) == 0) return 1;
  if (err == 0) err = errno;  // else the reason an entry stayed
  errno = err;
  return 0;
}
}  // namespace

int platRemoveFolderTree(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    errno = EINVAL;
    return 0;
  }
  return platRemoveTreeAt(AT_FDCWD, path, 0);
}

int platRename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const PlatAt a = platAt(from);
  const PlatAt b = platAt(to);
  if (renameat(a.dir, a.name, b.dir, b.name) != 0) return 0;
  platNoteMade(b.dir, b.name);
  return 1;
}

int platRemoveFile(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const PlatAt at = platAt(path);
  return unlinkat(at.dir, at.name, 0) == 0 ? 1 : 0;
}

std::int64_t platNowSeconds() { return static_cast<std::int64_t>(time(nullptr)); }

long platProcessId() { return static_cast<long>(getpid()); }

const char* platHomeDir() { return getenv("HOME"); }

int platCreateNewFile(const char* path) {
  if (path == nullptr) return -1;
  const PlatAt at = platAt(path);
  const int fd = openat(at.dir, at.name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    platNoteMade(at.dir, at.name);
    close(fd);
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

int platIsRegularFile(const char* path) {
  struct stat st {};
  if (path == nullptr) return 0;
  const PlatAt at = platAt(path);
  return fstatat(at.dir, at.name, &st, 0) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int platIsRegularStream(std::FILE* stream) {
  struct stat st {};
  return stream != nullptr && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int platSameFile(const char* a, const char* b) {
  struct stat sa {
  }, sb{};
  if (a == nullptr || b == nullptr) return -1;
  const PlatAt atA = platAt(a);
  const PlatAt atB = platAt(b);
  if (fstatat(atA.dir, atA.name, &sa, 0) != 0 || fstatat(atB.dir, atB.name, &sb, 0) != 0) return -1;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

int platFileSize(std::FILE* stream, std::int64_t* size) {
  if (stream == nullptr || size == nullptr) return 0;
  if (fseeko(stream, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(stream);
  if (end < 0 || fseeko(stream, 0, SEEK_SET) != 0) return 0;
  *size = static_cast<std::int64_t>(end);
  return 1;
}

std::int64_t platTell(std::FILE* stream) {
  if (stream == nullptr) return -1;
  return static_cast<std::int64_t>(ftello(stream));
}

int platSeek(std::FILE* stream, std::int64_t offset) {
  if (stream == nullptr) return 0;
  return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

void platResetState() {
  if (platState.cLocale != nullptr) freelocale(platState.cLocale);
  if (platState.anchorFd >= 0) close(platState.anchorFd);
  platState = PlatState{};
}

// ---- POF files written whole ----------------------------------------------------------------

namespace {
// The folder of path: up to its last '/', "." when it has none.
std::string platFolderOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<std::size_t>(slash - path));
}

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

std::FILE* platOpenUnnamedBeside(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  try {
    return platOpenUnnamedIn(platFolderOf(path).c_str());
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

std::FILE* platOpenMemoryText() { return platStreamOf(memfd_create("qdmill-text", MFD_CLOEXEC)); }

int platCanCreateBeside(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  try {
    const std::string folder = platFolderOf(path);
    const PlatAt at = platAt(folder.c_str());
    return faccessat(at.dir, at.name, W_OK | X_OK, AT_EACCESS) == 0 ? 1 : -1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int platCanAppend(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const PlatAt at = platAt(path);
  const int fd =
      openat(at.dir, at.name, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    close(fd);
    return 1;
  }
  return errno == ENOENT ? 0 : -1;
}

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

// Opens the regular file at for writing, created when missing (*created then set), never
// through a link, and locks it against other appenders (platAwaitLock: the caller holds the
// signals); it must still be the file its name names once the lock is held (else another run
// replaced or removed it meanwhile: *again is set). judge: a file of another user
// (platForeignFile) is refused, *refused set. -1 with errno set when it cannot be opened or
// locked (EWOULDBLOCK, EINTR: platAwaitLock).
int platOpenLockedAppend(const PlatSpot& at, bool judge, bool* created, bool* again,
                         bool* refused) {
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
  } else if (judge && platForeignFile(at.dir, st)) {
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
// platAppendWhole at the name of at; judge: a file of another user is refused
// (kPlatPlaceRefused). 1, or 0 with errno set.
int platAppendWholeAt(const PlatSpot& at, std::FILE* from, bool judge) {
  if (std::fflush(from) != 0) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool created = false;
    bool again = false;
    bool refused = false;
    bool ok = false;
    int err = 0;
    {
      PlatAppendSignals held;  // from the wait for the lock until the file is whole, or as it was
      const int fd = platOpenLockedAppend(at, judge, &created, &again, &refused);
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

// platReplaceWhole of the name to in the folder folder; judge: a file of another user there is
// refused (kPlatPlaceRefused). 1, or 0 with errno set.
int platReplaceWholeAt(const PlatSpot& folder, const PlatSpot& to, std::FILE* from, bool judge) {
  if (std::fflush(from) != 0) return 0;
  struct stat st {};
  const bool there = fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (judge && there && platForeignFile(to.dir, st)) return kPlatPlaceRefused;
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

int platAppendWhole(const char* path, std::FILE* from) {
  if (path == nullptr || from == nullptr) {
    errno = EINVAL;
    return 0;
  }
  try {
    return platAppendWholeAt(platSpotOf(path), from, false);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

void platSetAppendPieceHookForTest(void (*hook)()) { platState.appendPieceHook = hook; }

int platReplaceWhole(const char* path, std::FILE* from) {
  if (path == nullptr || from == nullptr) {
    errno = EINVAL;
    return 0;
  }
  try {
    const std::string folder = platFolderOf(path);
    return platReplaceWholeAt(platSpotOf(folder.c_str()), platSpotOf(path), from, false);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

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

// ---- dynamic libraries ----

namespace {
// The loader's word on the last failure, kept for the caller that reports it.
struct PlatLibState {
  std::string lastError;
  void (*checkedHook)(const char* path) =
      nullptr;  // test seam: runs between the checks and the load
};
PlatLibState platLib;
void platLibNote() {
  const char* why = dlerror();
  platLib.lastError = why != nullptr ? why : "";
}
}  // namespace

void* platLibSymbol(void* handle, const char* name) {
  if (handle == nullptr || name == nullptr) return nullptr;
  dlerror();
  void* sym = dlsym(handle, name);
  if (sym == nullptr) platLibNote();
  return sym;
}

int platLibClose(void* handle) {
  if (handle == nullptr) return 0;
  dlerror();
  if (dlclose(handle) != 0) {
    platLibNote();
    return 0;
  }
  return 1;
}

const char* platLibError() { return platLib.lastError.c_str(); }

namespace {
int extLibFolder(char* out, std::size_t size, int* fromHost) {
  const char* host = getenv(kPlatExtLibDirVar);
  if (host != nullptr && host[0] != '\0') {
    if (fromHost != nullptr) *fromHost = 1;
    if (std::strlen(host) >= size) return 0;
    std::memcpy(out, host, std::strlen(host) + 1);
    return 1;
  }
  if (size > static_cast<std::size_t>(INT_MAX)) size = static_cast<std::size_t>(INT_MAX);
  if (platModuleFileName(out, static_cast<int>(size)) != 1) return 0;
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) {
    out[0] = '\0';
    return 0;
  }
  slash[slash == out ? 1 : 0] = '\0';  // the root folder keeps its '/'
  return 1;
}
}  // namespace

int platExtLibFolder(char* out, std::size_t size, int* fromHost) noexcept {
  if (fromHost != nullptr) *fromHost = 0;
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  try {
    return extLibFolder(out, size, fromHost);
  } catch (...) {  // no memory for the library's own file name
    out[0] = '\0';
    return -1;
  }
}

namespace {
// Whether what st describes belongs to the user or root.
bool platOwnedByUserOrRoot(const struct stat& st) {
  return st.st_uid == geteuid() || st.st_uid == 0;
}
// Whether what st describes belongs to the user or root and no one else may write to it.
bool platOwnedAndClosed(const struct stat& st) {
  return platOwnedByUserOrRoot(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
// A folder on the way to a library: the user's or root's, and closed to others' writes unless it
// is sticky (others may then add names, but never replace or remove the owner's).
bool platFolderTrusted(const struct stat& st) {
  return platOwnedByUserOrRoot(st) &&
         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// An open descriptor closed when it goes out of scope.
struct PlatFd {
  int fd = -1;
  PlatFd() = default;
  PlatFd(const PlatFd&) = delete;
  PlatFd& operator=(const PlatFd&) = delete;
  ~PlatFd() {
    if (fd >= 0) close(fd);
  }
  void reset(int next) {
    if (fd >= 0) close(fd);
    fd = next;
  }
};

// The outcome of one step of platLibOpen, its reason kept for platLibError.
int platLibFail(int code, std::string why) {
  platLib.lastError = std::move(why);
  return code;
}

// Opens the folder folder (absolute, links resolved) one name at a time from the root, never
// through a link, and checks every folder on the way as it is opened (platFolderTrusted); into
// dirFd the last one, which is not checked when lastFree is set (a folder whose own entries the
// caller guards: only the folders above it decide where its descriptor leads). Returns
// kPlatLibLoaded; kPlatLibRefused with the folder that failed the check in *untrusted (and whether
// it failed for its owner in *foreign); kPlatLibMissing when a folder on the way is missing (errno
// set); kPlatLibFailed when one cannot be examined (errno set).
int platOpenTrustedFolder(const std::string& folder, PlatFd* dirFd, std::string* untrusted,
                          bool* foreign, bool lastFree = false) {
  dirFd->reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string walked = "/";
  std::size_t at = 1;
  for (;;) {
    struct stat st {};
    if (dirFd->fd < 0 || fstat(dirFd->fd, &st) != 0) return kPlatLibFailed;
    const bool last = at >= folder.size();
    if (!platFolderTrusted(st) && !(last && lastFree)) {
      *untrusted = walked;
      *foreign = !platOwnedByUserOrRoot(st);
      return kPlatLibRefused;
    }
    if (last) return kPlatLibLoaded;
    std::size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    walked += (walked.size() > 1 ? "/" : "") + name;
    const int next = openat(dirFd->fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno == ENOENT ? kPlatLibMissing : kPlatLibFailed;
    dirFd->reset(next);  // a folder that became a link meanwhile fails the examination above
  }
}

// Links followed on the way to a folder before the walk gives up (ELOOP), as the system's own
// resolution does.
constexpr int kPlatLinksMax = 40;

// What platWalkLinks found on the way.
struct PlatLinkWalk {
  int links = 0;               // links met so far, at every depth
  std::string link;            // the link refused, as met on the way; empty when none was
  std::string holder;          // the folder that holds it
  bool linkForeign = false;    // the link belongs to another user
  bool holderForeign = false;  // the folder holding it belongs to another user
};

// Walks path as it is written, one name at a time, and examines every symbolic link met on the
// way and on the way its target names, to any depth: the link must belong to the user or root,
// and the folder that holds it must be closed to others as a folder on the way is
// (platFolderTrusted). Resolving the path and checking only where it leads would leave a link in a
// folder another user may write: he could point it at a folder of his own once the checks are
// done, and every later use of the path would go there. Returns 1 when every link passed (or none
// was met; a name that does not exist ends the walk, whose resolution then fails); 0 with the
// first link refused in *walk; -1 with errno set when a name cannot be examined or the way leads
// through too many links (ELOOP).
int platWalkLinks(const std::string& path, PlatLinkWalk* walk) {
  std::string at = !path.empty() && path[0] == '/' ? "/" : "";  // empty: the current folder
  std::size_t from = 0;
  while (from < path.size()) {
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(from, end - from);
    from = end + 1;
    if (name.empty() || name == ".") continue;
    const std::string holder = at.empty() ? "." : at;
    at += (at.empty() || at.back() == '/' ? "" : "/") + name;
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0) return errno == ENOENT || errno == ENOTDIR ? 1 : -1;
    if (!S_ISLNK(link.st_mode)) continue;
    if (++walk->links > kPlatLinksMax) {
      errno = ELOOP;
      return -1;
    }
    struct stat folder {};
    if (stat(holder.c_str(), &folder) != 0) return -1;
    if (!platOwnedByUserOrRoot(link) || !platFolderTrusted(folder)) {
      walk->link = at;
      walk->holder = holder;
      walk->linkForeign = !platOwnedByUserOrRoot(link);
      walk->holderForeign = !platOwnedByUserOrRoot(folder);
      return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target[0] != '/') target = holder + "/" + target;
    const int inner = platWalkLinks(target, walk);
    if (inner != 1) return inner;
  }
  return 1;
}

// Why platWalkLinks refused the link of walk, ending in what another user could do with it.
std::string platLinkWhy(const PlatLinkWalk& walk, const char* could) {
  if (walk.linkForeign) {
    return "the link " + walk.link + " belongs to another user, who " + could;
  }
  return "the link " + walk.link + " lies in the folder " + walk.holder +
         (walk.holderForeign ? ", which belongs to another user, who "
                             : ", which others may write and is not sticky: another user ") +
         could;
}

// platOpenTrustedFolder for a library's folder, its failure kept for platLibError.
int platLibOpenFolder(const std::string& folder, PlatFd* dirFd) {
  std::string untrusted;
  bool foreign = false;
  const int code = platOpenTrustedFolder(folder, dirFd, &untrusted, &foreign);
  if (code == kPlatLibMissing) return platLibFail(kPlatLibMissing, "no such file");
  if (code == kPlatLibFailed) return platLibFail(kPlatLibRefused, "its folder cannot be examined");
  if (code == kPlatLibRefused) {
    return platLibFail(kPlatLibRefused,
                       untrusted == folder
                           ? "its folder belongs to another user or others may write to it"
                           : "the folder " + untrusted +
                                 " above it belongs to another user or others may write to it");
  }
  return kPlatLibLoaded;
}

// Opens the library file name in the checked folder dirFd without following a link and checks the
// open file.
int platLibOpenFile(int dirFd, const char* name, PlatFd* fileFd) {
  fileFd->reset(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fileFd->fd < 0) {
    if (errno == ENOENT) return platLibFail(kPlatLibMissing, "no such file");
    if (errno == ELOOP) {
      return platLibFail(kPlatLibRefused,
                         "a symbolic link (a library is never loaded through one)");
    }
    return platLibFail(kPlatLibRefused, std::strerror(errno));
  }
  struct stat file {};
  if (fstat(fileFd->fd, &file) != 0) return platLibFail(kPlatLibRefused, std::strerror(errno));
  if (!S_ISREG(file.st_mode)) return platLibFail(kPlatLibRefused, kPlatNotRegularWhy);
  if (!platOwnedAndClosed(file)) {
    return platLibFail(kPlatLibRefused,
                       "the file belongs to another user or others may write to it");
  }
  return kPlatLibLoaded;
}

// The loader finds an object already loaded under the same name before it looks at the file, so a
// library loaded earlier through this descriptor number and never unloaded would be taken for the
// one now open there: the descriptor moves to another number until its name is free.
void platLibFreeName(PlatFd* fileFd, char* name, std::size_t size) {
  static constexpr int kMoves = 16;
  for (int move = 0;; ++move) {
    std::snprintf(name, size, "/proc/self/fd/%d", fileFd->fd);
    void* held = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    bool taken = false;
    if (held != nullptr) {
      struct link_map* map = nullptr;
      taken = dlinfo(held, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
              map->l_name != nullptr && std::strcmp(map->l_name, name) == 0;
      dlclose(held);
    }
    if (!taken || move == kMoves) return;
    const int moved = fcntl(fileFd->fd, F_DUPFD_CLOEXEC, fileFd->fd + 1);
    if (moved < 0) return;
    fileFd->reset(moved);
  }
}
}  // namespace

int platLibOpen(const char* path, void** handle) {
  if (handle == nullptr) return kPlatLibFailed;
  *handle = nullptr;
  if (path == nullptr || path[0] != '/')
    return platLibFail(kPlatLibRefused, "not an absolute path");
  try {
    const char* slash = std::strrchr(path, '/');
    const std::string named(path, static_cast<std::size_t>(slash - path));
    const char* name = slash + 1;
    if (name[0] == '\0') return platLibFail(kPlatLibRefused, kPlatNotRegularWhy);
    PlatLinkWalk walk;
    const int links = platWalkLinks(named, &walk);
    if (links == 0) {
      return platLibFail(kPlatLibRefused,
                         platLinkWhy(walk, "could point it at a library of his own"));
    }
    if (links < 0) return platLibFail(kPlatLibRefused, std::strerror(errno));
    char resolved[PATH_MAX];
    if (realpath(named.empty() ? "/" : named.c_str(), resolved) == nullptr) {
      return platLibFail(kPlatLibMissing, "no such file");
    }
    PlatFd dirFd;
    int code = platLibOpenFolder(resolved, &dirFd);
    if (code != kPlatLibLoaded) return code;
    PlatFd fileFd;
    code = platLibOpenFile(dirFd.fd, name, &fileFd);
    if (code != kPlatLibLoaded) return code;
    if (platLib.checkedHook != nullptr) platLib.checkedHook(path);
    char self[64];
    platLibFreeName(&fileFd, self, sizeof self);
    dlerror();
    *handle = dlopen(self, RTLD_NOW | RTLD_LOCAL);
    if (*handle == nullptr) {
      platLibNote();
      return kPlatLibFailed;
    }
    platLib.lastError.clear();
    return kPlatLibLoaded;
  } catch (...) {
    return platLibFail(kPlatLibFailed, "no memory");
  }
}

void platLibSetCheckedHookForTest(void (*hook)(const char* path)) { platLib.checkedHook = hook; }

// ---- the run's own folder ----

namespace {
// Whether the open folder fd holds no entry: 1 empty, 0 not, -1 with errno set.
int platFolderEmpty(int fd) {
  const int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return -1;
  DIR* d = fdopendir(dup);
  if (d == nullptr) {
    const int err = errno;
    close(dup);
    errno = err;
    return -1;
  }
  int empty = 1;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = 0;
      break;
    }
  }
  closedir(d);
  return empty;
}

// Writes the reason another user could swap a run folder made in the folder untrusted into why.
void platRunFolderWhy(char* why, std::size_t whySize, const std::string& untrusted, bool foreign) {
  if (why == nullptr || whySize == 0) return;
  if (foreign) {
    std::snprintf(why, whySize,
                  "the folder %s belongs to another user, who could put a folder of his own in "
                  "place of the run's",
                  untrusted.c_str());
  } else {
    std::snprintf(why, whySize,
                  "others may write to the folder %s and it is not sticky: another user could "
                  "put a folder of his own in place of the run's",
                  untrusted.c_str());
  }
}

// The way to dir judged as a run folder's base is: every link on it judged where it lies, then
// every folder from the root down opened without following a link and examined (dir itself not
// when lastFree is set). 1 with the folder in *dirFd and where the way led in resolved (*viaLink:
// a link was on it); 0 with errno set; refused (the caller's code) with why, folderWhy wording a
// folder another user could turn.
using PlatFolderWhy = void (*)(char*, std::size_t, const std::string&, bool);
int platJudgeFolderWay(const char* dir, char (&resolved)[PATH_MAX], bool* viaLink, PlatFd* dirFd,
                       char* why, std::size_t whySize, int refused, PlatFolderWhy folderWhy,
                       bool lastFree = false) {
  PlatLinkWalk walk;
  const int links = platWalkLinks(dir, &walk);
  if (links < 0) return 0;
  if (links == 0) {
    if (why != nullptr && whySize > 0) {
      std::snprintf(why, whySize, "%s",
                    platLinkWhy(walk, "could point it at a folder of his own").c_str());
    }
    errno = EACCES;
    return refused;
  }
  if (realpath(dir, resolved) == nullptr) return 0;
  *viaLink = walk.links > 0;
  std::string untrusted;
  bool foreign = false;
  const int checked = platOpenTrustedFolder(resolved, dirFd, &untrusted, &foreign, lastFree);
  if (checked == kPlatLibMissing || checked == kPlatLibFailed) return 0;
  if (checked == kPlatLibRefused) {
    folderWhy(why, whySize, untrusted, foreign);
    errno = EACCES;
    return refused;
  }
  return 1;
}

// Removes again the empty folder name that the run just made in dirFd and could not take
// (no file handle left to open or read it), so that a refused run leaves nothing; a folder that
// is no longer empty stays. Returns 0 with errno as it was.
int platUnmakeRunFolder(int dirFd, const char* name) {
  const int err = errno;
  unlinkat(dirFd, name, AT_REMOVEDIR);
  errno = err;
  return 0;
}

// platMakeRunFolder once the names are checked to fit; dir is base or ".".
int platMakeRunFolderIn(const char* dir, char* out, std::size_t size, PlatFileId* id, char* why,
                        std::size_t whySize) {
  char resolved[PATH_MAX];
  bool viaLink = false;
  PlatFd dirFd;
  const int judged = platJudgeFolderWay(dir, resolved, &viaLink, &dirFd, why, whySize,
                                        kPlatRunFolderRefused, platRunFolderWhy);
  if (judged != 1) return judged;
  // A path that leads through a link names the run's folder from the folder checked, where the
  // link led: the user's own link turned during the run then leaves the run's files where they are.
  if (viaLink) dir = resolved;
  const std::size_t len = std::strlen(dir);
  const char* sep = dir[len - 1] == '/' || dir[len - 1] == '\\' ? "" : "/";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%u", kPlatRunFolderPrefix, static_cast<long>(getpid()),
                  platState.runFolderCounter++);
    const int n = std::snprintf(out, size, "%s%s%s", dir, sep, name);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
      errno = ENAMETOOLONG;
      return 0;
    }
    // mkdirat never follows a link of that name: whatever exists there makes it fail with EEXIST.
    if (mkdirat(dirFd.fd, name, 0700) != 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    if (platState.runFolderMkdirHook != nullptr) platState.runFolderMkdirHook(out);
    PlatFd made;
    made.reset(openat(dirFd.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat mine {};
    struct stat named {};
    if (made.fd < 0 || fstat(made.fd, &mine) != 0) return platUnmakeRunFolder(dirFd.fd, name);
    // What mkdirat made is an empty folder of the user's. A folder put at its name before it was
    // opened (moved there by the user's own hand: no other may rename names in base) is not the
    // run's: it is left alone, its entries and all, and the run refused.
    const int empty = platFolderEmpty(made.fd);
    if (empty < 0) return platUnmakeRunFolder(dirFd.fd, name);
    if (empty == 0 || mine.st_uid != geteuid()) {
      errno = EACCES;
      if (why != nullptr && whySize > 0) {
        std::snprintf(why, whySize,
                      "the folder %s was replaced before the run opened it: not the run's, left "
                      "as it is",
                      out);
      }
      return kPlatRunFolderRefused;
    }
    if (lstat(out, &named) != 0 || named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
      // base no longer leads to the checked folder (a link on the way was changed meanwhile)
      unlinkat(dirFd.fd, name, AT_REMOVEDIR);
      errno = EACCES;
      if (why != nullptr && whySize > 0) {
        std::snprintf(why, whySize, "%s",
                      "the folder was moved or replaced while the run's folder was made in it");
      }
      return kPlatRunFolderRefused;
    }
    if (id != nullptr) {
      id->dev = static_cast<std::uint64_t>(mine.st_dev);
      id->ino = static_cast<std::uint64_t>(mine.st_ino);
    }
    return 1;
  }
  errno = EEXIST;
  return 0;
}
}  // namespace

int platMakeRunFolder(const char* base, char* out, std::size_t size, PlatFileId* id, char* why,
                      std::size_t whySize) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (why != nullptr && whySize > 0) why[0] = '\0';
  if (base == nullptr || out == nullptr || size == 0) {
    errno = EINVAL;
    return 0;
  }
  int made = 0;
  try {
    made = platMakeRunFolderIn(base[0] != '\0' ? base : ".", out, size, id, why, whySize);
  } catch (...) {
    errno = ENOMEM;
  }
  if (made != 1) {
    const int err = errno;
    out[0] = '\0';
    errno = err;
  }
  return made;
}

int platIsFolder(const char* path, const PlatFileId* id) {
  struct stat st {};
  if (path == nullptr || id == nullptr || lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_dev) == id->dev &&
                 static_cast<std::uint64_t>(st.st_ino) == id->ino
             ? 1
             : 0;
}

int platAnchorFolder(const char* path, const PlatFileId* id) {
  platReleaseFolder();
  if (path == nullptr || path[0] == '\0' || id == nullptr) {
    errno = EINVAL;
    return 0;
  }
  const int fd = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != id->dev ||
      static_cast<std::uint64_t>(st.st_ino) != id->ino) {
    const int err = fd < 0 ? errno : ESTALE;
    if (fd >= 0) close(fd);
    errno = err;
    return 0;
  }
  try {
    platState.anchorPath = path;
  } catch (...) {
    close(fd);
    errno = ENOMEM;
    return 0;
  }
  // A trailing '/' is no part of the prefix the paths of the folder's files begin with.
  while (platState.anchorPath.size() > 1 && platState.anchorPath.back() == '/') {
    platState.anchorPath.pop_back();
  }
  platState.anchorFd = fd;
  platSignalViewClearNames();
  if (platState.anchorPath.size() < sizeof platSignalView.path) {
    std::memcpy(platSignalView.path, platState.anchorPath.c_str(), platState.anchorPath.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    platSignalView.fd = fd;
  }
  return 1;
}

void platReleaseFolder() {
  platSignalView.fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  platSignalViewClearNames();
  if (platState.anchorFd >= 0) close(platState.anchorFd);
  platState.anchorFd = -1;
  platState.anchorPath.clear();
  platState.anchorMade.clear();
}

int platRemoveAnchoredFolder() {
  if (platState.anchorFd < 0) {
    errno = EINVAL;
    return 0;
  }
  int err = 0;
  for (const std::string& name : platState.anchorMade) {
    if (unlinkat(platState.anchorFd, name.c_str(), 0) != 0 && errno != ENOENT && err == 0) {
      err = errno;
    }
  }
  platState.anchorMade.clear();
  platSignalViewClearNames();
  // The folder itself goes only while its path names it and nothing else is left in it.
  struct stat held {};
  struct stat named {};
  const std::string& path = platState.anchorPath;
  if (fstat(platState.anchorFd, &held) != 0) return 0;
  if (lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    errno = ESTALE;
    return 0;
  }
  if (unlinkat(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0) return 0;
  if (err != 0) {
    errno = err;
    return 0;
  }
  return 1;
}

int platRemoveAnchoredNow() {
  const int fd = platSignalView.fd;
  if (fd < 0) return 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int n = platSignalView.count;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (int i = 0; i < n && i < kPlatSignalNamesMax; ++i) unlinkat(fd, platSignalView.names[i], 0);
  struct stat held {};
  struct stat named {};
  if (fstat(fd, &held) != 0 || lstat(platSignalView.path, &named) != 0 ||
      named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    return 0;
  }
  return unlinkat(AT_FDCWD, platSignalView.path, AT_REMOVEDIR) == 0 ? 1 : 0;
}

void platSetRunFolderMkdirHookForTest(void (*hook)(const char* path)) {
  platState.runFolderMkdirHook = hook;
}

std::FILE* platOpenNoLink(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  bool update = false;
  for (const char* m = mode + 1; *m != '\0'; ++m) {
    if (*m == '+') {
      update = true;
    } else if (*m != 'b' && *m != 't') {
      errno = EINVAL;
      return nullptr;
    }
  }
  const int access = update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  const PlatAt at = platAt(path);
  const int fd = openat(at.dir, at.name, access | flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if ((flags & O_CREAT) != 0) platNoteMade(at.dir, at.name);
  std::FILE* f = fdopen(fd, mode);
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

// ---- named outputs ----

struct PlatPlace {
  PlatFd dir;        // the judged folder that holds the file
  std::string name;  // the file's name in it
};

namespace {
bool platForeignFile(int dir, const struct stat& file) {
  if (platOwnedByUserOrRoot(file)) return false;
  struct stat folder {};
  if (fstatat(dir, ".", &folder, 0) != 0) return true;  // unknown: not written into
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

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

// Opens the folder folder judged as a run folder's base is (platMakeRunFolder): every link on the
// way judged where it lies, then every folder from the root down opened without following a link
// and examined. With fileFolder the folder is a named output's own: it may be open to others'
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
  char resolved[PATH_MAX];
  bool viaLink = false;
  return platJudgeFolderWay(folder.c_str(), resolved, &viaLink, dirFd, why, whySize,
                            kPlatPlaceRefused, platPlaceFolderWhy, fileFolder);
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
  if (fstatat(made->dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      platForeignFile(made->dir.fd, st)) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", kPlatForeignFileWhy);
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

int platPlaceKind(const PlatPlace* place) {
  struct stat st {};
  if (place == nullptr ||
      fstatat(place->dir.fd, place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return kPlatNoFile;
  }
  if (S_ISLNK(st.st_mode)) return kPlatLinkFile;
  if (!S_ISREG(st.st_mode)) return kPlatOtherFile;
  return platForeignFile(place->dir.fd, st) ? kPlatForeignFile : kPlatRegularFile;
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
    return platAppendWholeAt(PlatSpot{place->dir.fd, place->name}, from, true);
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
    return platReplaceWholeAt(PlatSpot{place->dir.fd, "."}, PlatSpot{place->dir.fd, place->name},
                              from, true);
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
    return platAppendTextAt(PlatSpot{place->dir.fd, place->name}, text, n, true);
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
