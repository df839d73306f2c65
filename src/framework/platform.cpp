// platform.cpp - Linux forms of the small platform services: CMake's project version for the
// version constants, newlocale for a fixed "C" locale, getrandom for job ids, clock_gettime and
// localtime_r for the time texts, getpid, getenv, open with O_EXCL, stat and fseeko/ftello for the
// file-system questions, open with O_NONBLOCK and fstat for the readers that take only regular
// files, and the open of a file the user alone controls (the debug switch). The walk to a job's
// folders (platform_walk.cpp), the run's own folder (platform_run_folder.cpp), the named outputs
// (platform_outputs.cpp), the run's inputs (platform_inputs.cpp) and the library loader
// (platform_lib.cpp) have files of their own, and no file of the layer calls back into a file
// that calls it (the walk calls none of the others).
#include "framework/platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform_internal.h"

PlatState platState;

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

int platPathKind(const char* path) {
  struct stat st {};
  if (path == nullptr || path[0] == '\0') return kPlatNoFile;
  const PlatAt at = platAt(path);
  if (at.dir != AT_FDCWD) {
    if (fstatat(at.dir, at.name, &st, 0) != 0) return kPlatNoFile;
    return S_ISREG(st.st_mode) ? kPlatRegularFile : kPlatOtherFile;
  }
  return platKindAt(AT_FDCWD, path);
}

PlatFileId platIdOf(const struct stat& st) {
  return PlatFileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

int platFileIdAt(int dir, const char* name, PlatFileId* id) {
  struct stat st {};
  if (fstatat(dir, name, &st, 0) != 0) return 0;
  *id = platIdOf(st);
  return 1;
}

int platFileIdOf(const char* path, PlatFileId* id) {
  if (path == nullptr || path[0] == '\0' || id == nullptr) {
    errno = ENOENT;
    return 0;
  }
  // Asked of the file's status only, nothing opened: the run's opens stay the readers' own.
  const PlatAt at = platAt(path);
  return platFileIdAt(at.dir, at.name, id);
}

void platSetReadWalkedHookForTest(void (*hook)(const char* path)) {
  platState.readWalkedHook = hook;
}

int platReadWayOf(const char* path, PlatReadWay* way) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return 0;
  }
  // A run's own file is read back through its folder's descriptor, never through a link of its
  // name; any other path is walked once and its file opened in the folder the walk reached.
  const PlatAt at = platAt(path);
  if (at.dir != AT_FDCWD) {
    way->dir = at.dir;
    way->leaf = at.name;
    way->own = true;
    return 1;
  }
  if (platWalkToRead(AT_FDCWD, path, &way->walk) != 1) return 0;
  way->dir = way->walk.dir.fd;
  way->leaf = way->walk.leaf;
  return 1;
}

int platReadOpenAt(const PlatReadWay& way, const char* path, int* kind) {
  if (kind != nullptr) *kind = kPlatNoFile;
  // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a writer.
  constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
  if (!way.own && platState.readWalkedHook != nullptr) platState.readWalkedHook(path);
  const int fd = openat(way.dir, way.leaf.c_str(), kFlags);
  if (fd < 0) return -1;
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
  if (err != 0) {
    close(fd);
    errno = err;
    return -1;
  }
  if (kind != nullptr) *kind = kPlatRegularFile;
  if (platState.readOpenHook != nullptr) {
    const PlatFileId id = platIdOf(st);
    platState.readOpenHook(path, &id);
  }
  return fd;
}

std::FILE* platReadStreamOf(int fd) {
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    const int err = errno;
    close(fd);
    errno = err;
  }
  return f;
}

void platSetReadOpenHookForTest(void (*hook)(const char* path, const PlatFileId* id)) {
  platState.readOpenHook = hook;
}

std::FILE* platOpenOwnRead(const char* path, char* why, std::size_t whySize) {
  if (why != nullptr && whySize > 0) why[0] = '\0';
  const auto refuse = [&](int err, const std::string& reason) -> std::FILE* {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", reason.c_str());
    errno = err;
    return nullptr;
  };
  // A system call's failure, in the system's words.
  const auto failed = [&]() -> std::FILE* {
    const int err = errno;
    return refuse(err, std::strerror(err));
  };
  if (path == nullptr || path[0] != '/') return refuse(EINVAL, "not an absolute path");
  try {
    const char* slash = std::strrchr(path, '/');
    const std::string folder(path, static_cast<std::size_t>(slash - path));
    if (slash[1] == '\0') return refuse(EISDIR, kPlatNotRegularWhy);
    PlatWalk walk;
    const int walked = platWalkFolder(folder.empty() ? "/" : folder.c_str(), false, &walk);
    if (walked == kPlatWalkRefused && !walk.link.empty()) {
      return refuse(EACCES, platLinkWhy(walk, "could point it at a file of his own"));
    }
    if (walked == kPlatWalkRefused) {
      return refuse(EACCES, "the folder " + walk.untrusted +
                                " belongs to another user or others may write to it");
    }
    if (walked != 1) return failed();
    PlatFd fd;
    fd.reset(
        openat(walk.dir.fd, slash + 1, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0 && errno == ELOOP) return refuse(ELOOP, "a symbolic link");
    if (fd.fd < 0) return failed();
    struct stat st {};
    if (fstat(fd.fd, &st) != 0) return failed();
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL, kPlatNotRegularWhy);
    if (!platOwnedAndClosed(st)) {
      return refuse(EACCES, "the file belongs to another user or others may write to it");
    }
    // A second name in a folder others may write to: the rule of the named outputs.
    if (const char* linked = platForeignFile(walk.dir.fd, st)) return refuse(EACCES, linked);
    std::FILE* f = fdopen(fd.fd, "rb");
    if (f == nullptr) return failed();
    fd.fd = -1;  // the stream owns it now
    return f;
  } catch (...) {
    return refuse(ENOMEM, "no memory");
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
  if (a == nullptr || b == nullptr) return -1;
  const PlatAt atA = platAt(a);
  const PlatAt atB = platAt(b);
  PlatFileId ia, ib;
  if (platFileIdAt(atA.dir, atA.name, &ia) != 1 || platFileIdAt(atB.dir, atB.name, &ib) != 1) {
    return -1;
  }
  return platSameId(ia, ib) ? 1 : 0;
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
  if (platState.madeFd >= 0) close(platState.madeFd);
  platState = PlatState{};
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
