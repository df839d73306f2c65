// platform_run_folder.cpp - the run's own temporary folder: made private in a base the walk
// judged, anchored (its files reached through its descriptor whatever its path comes to name),
// and removed at the run's end or from a signal handler, by the names the run made there only.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform.h"
#include "framework/platform_internal.h"

namespace {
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
// entry's name) sets full: the handler then leaves that name, and with it the folder. kept is
// the run's request to keep its files (platKeepAnchoredFolder): the handler then removes nothing.
constexpr int kPlatSignalNamesMax = 256;
struct PlatSignalView {
  char path[PATH_MAX] = "";
  char names[kPlatSignalNamesMax][NAME_MAX + 1] = {};
  volatile sig_atomic_t fd = -1;
  volatile sig_atomic_t count = 0;
  volatile sig_atomic_t full = 0;
  volatile sig_atomic_t kept = 0;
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

}  // namespace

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

PlatSpot platSpotOf(const char* path) {
  const PlatAt at = platAt(path);
  return {at.dir, at.name};
}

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
  PlatWalk walk;
  const int judged =
      platWalkJudged(dir, false, &walk, why, whySize, kPlatRunFolderRefused, platRunFolderWhy);
  if (judged != 1) return judged;
  PlatFd& dirFd = walk.dir;
  // A path that leads through a link names the run's folder from the folder the walk reached:
  // the user's own link turned during the run then leaves the run's files where they are.
  if (walk.viaLink) dir = walk.path.c_str();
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
    if (id != nullptr) *id = platIdOf(mine);
    // Kept for platAnchorFolder: the run reaches its folder through what was made, not its name.
    if (platState.madeFd >= 0) close(platState.madeFd);
    platState.madeFd = made.fd;
    made.fd = -1;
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
  return platSameId(platIdOf(st), *id) ? 1 : 0;
}

int platAnchorFolder(const char* path, const PlatFileId* id) {
  platReleaseFolder();
  if (path == nullptr || path[0] == '\0' || id == nullptr) {
    errno = EINVAL;
    return 0;
  }
  // The folder platMakeRunFolder made and held, when it is this one; else the path, as it names
  // the folder now.
  int fd = platState.madeFd;
  platState.madeFd = -1;
  if (fd < 0) fd = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !platSameId(platIdOf(st), *id)) {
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
  platSignalView.kept = 0;  // a new folder: the run that anchors it says whether it stays
  if (platState.anchorPath.size() < sizeof platSignalView.path) {
    std::memcpy(platSignalView.path, platState.anchorPath.c_str(), platState.anchorPath.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    platSignalView.fd = fd;
  }
  return 1;
}

void platKeepAnchoredFolder(int keep) { platSignalView.kept = keep != 0 ? 1 : 0; }

void platReleaseFolder() {
  platSignalView.fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  platSignalViewClearNames();
  platSignalView.kept = 0;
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
  if (platSignalView.kept != 0) return kPlatAnchoredKept;  // the run keeps its files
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
