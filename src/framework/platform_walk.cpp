// platform_walk.cpp - the one way to the folders a job names and the files it reads: each path
// walked once, one name at a time through descriptors, every link and folder on the way to a
// written file judged where it lies (a read one passes them, as the system does, bounded alike),
// and the descriptor reached held for the work. A check of the path by name followed by a use of
// the same name would leave room between the two for another user to turn a link or swap a folder.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform.h"
#include "framework/platform_internal.h"

namespace {
// Whether another user may change the names in the folder st: one of his own, or one open to
// group or other writes.
bool platFolderOpenToOthers(const struct stat& st) {
  return !platOwnedByUserOrRoot(st) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Folders above the current one before the walk gives up: deeper than any real tree.
constexpr int kPlatDepthMax = 4096;

// The path text of the folder above text (absolute): "/" stays "/".
std::string platParentText(const std::string& text) {
  const std::size_t slash = text.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return text.substr(0, slash);
}

// text with name added after a '/'.
std::string platJoin(const std::string& text, const std::string& name) {
  if (text.empty()) return name;
  return text + (text.back() == '/' ? "" : "/") + name;
}

// Marks the folder st at text refused in *walk.
int platRefuseFolder(PlatWalk* walk, const std::string& text, const struct stat& st, bool end) {
  walk->untrusted = text;
  walk->untrustedForeign = !platOwnedByUserOrRoot(st);
  walk->untrustedIsEnd = end;
  errno = EACCES;
  return kPlatWalkRefused;
}

// Judges every folder above the current one, physically (".." of each): each holds the name of
// the one below it. 1; 0 with errno set; kPlatWalkRefused.
int platJudgeAbove(int here, std::string text, PlatWalk* walk) {
  PlatFd at;
  at.reset(fcntl(here, F_DUPFD_CLOEXEC, 0));
  if (at.fd < 0) return 0;
  for (int depth = 0; depth < kPlatDepthMax; ++depth) {
    struct stat self {};
    struct stat up {};
    PlatFd parent;
    parent.reset(openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0 || fstat(at.fd, &self) != 0 || fstat(parent.fd, &up) != 0) return 0;
    if (up.st_dev == self.st_dev && up.st_ino == self.st_ino) return 1;  // the root
    text = platParentText(text);
    if (!platFolderTrusted(up)) return platRefuseFolder(walk, text, up, false);
    at.reset(parent.fd);
    parent.fd = -1;
  }
  errno = ELOOP;
  return 0;
}
}  // namespace

bool platOwnedByUserOrRoot(const struct stat& st) {
  return st.st_uid == geteuid() || st.st_uid == 0;
}

bool platOwnedAndClosed(const struct stat& st) {
  return platOwnedByUserOrRoot(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool platFolderTrusted(const struct stat& st) {
  return platOwnedByUserOrRoot(st) &&
         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

const char* platForeignFile(int dir, const struct stat& file) {
  struct stat folder {};
  const bool known = fstatat(dir, ".", &folder, AT_EMPTY_PATH) == 0;
  const bool open = !known || platFolderOpenToOthers(folder);  // unknown: taken as open
  if (!platOwnedByUserOrRoot(file)) return open ? kPlatForeignFileWhy : kPlatOthersFileWhy;
  if (open && S_ISREG(file.st_mode) && file.st_nlink > 1) return kPlatLinkedFileWhy;
  return nullptr;
}

namespace {
// How a walk goes: judged (every link and folder on the way; the folder reached too unless
// endFree), or for reading, where nothing is judged and the last name, when no link, is left for
// the caller to open (PlatWalk::leaf).
struct PlatWalkHow {
  bool judge = true;
  bool endFree = false;
  bool toFile = false;
};

// The walk itself from the folder start (AT_FDCWD: the current folder; an absolute path starts
// at "/" whatever start is). See platWalkFolder.
int platWalkFrom(int start, const char* path, const PlatWalkHow& how, PlatWalk* walk) {
  if (path == nullptr || path[0] == '\0') {
    errno = ENOENT;
    return 0;
  }
  const bool absolute = path[0] == '/';
  PlatFd& cur = walk->dir;
  if (absolute || start == AT_FDCWD) {
    cur.reset(open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  } else {
    cur.reset(fcntl(start, F_DUPFD_CLOEXEC, 0));
  }
  if (cur.fd < 0) return 0;
  std::string& physical = walk->path;  // absolute, where the walk is (for reading: may be relative)
  std::string shown;                   // as met on the way, for the reasons
  if (absolute) {
    // (one character assigned, not a literal: g++ 12 takes a short literal assigned to a string
    // for an overlapping copy at -O2, a false -Wrestrict)
    physical.assign(1, '/');
    shown.assign(1, '/');
  } else if (how.judge) {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) return 0;
    physical = here;
    const int above = platJudgeAbove(cur.fd, physical, walk);
    if (above != 1) return above;
  }
  std::string todo = path;
  std::size_t at = 0;
  int links = 0;
  for (;;) {
    while (at < todo.size() && todo[at] == '/') ++at;
    if (at >= todo.size()) break;
    std::size_t end = todo.find('/', at);
    if (end == std::string::npos) end = todo.size();
    const std::string name = todo.substr(at, end - at);
    at = end;
    if (name == ".") continue;
    struct stat holder {};
    if (fstat(cur.fd, &holder) != 0) return 0;
    if (name == "..") {
      // Physically: the folder above the one reached, whatever way led there.
      const int up = openat(cur.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return 0;
      cur.reset(up);
      physical = platParentText(physical);
      shown = platJoin(shown, "..");
      continue;
    }
    PlatFd next;
    next.reset(openat(cur.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (next.fd < 0 || fstat(next.fd, &st) != 0) return 0;
    const std::string met = platJoin(shown, name);
    if (S_ISLNK(st.st_mode)) {
      if (++links > kPlatLinksMax) {
        errno = ELOOP;
        return 0;
      }
      if (how.judge && (!platOwnedByUserOrRoot(st) || !platFolderTrusted(holder))) {
        walk->link = met;
        walk->holder = shown.empty() ? "." : shown;
        walk->linkForeign = !platOwnedByUserOrRoot(st);
        walk->holderForeign = !platOwnedByUserOrRoot(holder);
        errno = EACCES;
        return kPlatWalkRefused;
      }
      // Read where it lies (the descriptor of the link itself), and walked on from there.
      std::string target(PATH_MAX, '\0');
      const ssize_t n = readlinkat(next.fd, "", target.data(), target.size());
      if (n < 0) return 0;
      if (n == 0 || static_cast<std::size_t>(n) >= target.size()) {
        errno = n == 0 ? ENOENT : ENAMETOOLONG;
        return 0;
      }
      target.resize(static_cast<std::size_t>(n));
      walk->viaLink = true;
      if (target[0] == '/') {
        cur.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (cur.fd < 0) return 0;
        physical.assign(1, '/');
        shown.assign(1, '/');
      }
      todo = target + todo.substr(at);
      at = 0;
      continue;
    }
    if (how.judge && !platFolderTrusted(holder)) {
      return platRefuseFolder(walk, physical, holder, false);
    }
    if (how.toFile && at >= todo.size()) {
      walk->leaf = name;  // the file itself: the caller opens it, never following a link
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return 0;
    }
    cur.reset(next.fd);
    next.fd = -1;
    physical = platJoin(physical, name);
    shown = met;
  }
  walk->leaf.assign(1, '.');  // the path ends on a folder ('/', "." or "..")
  if (how.judge && !how.endFree) {
    struct stat st {};
    if (fstat(cur.fd, &st) != 0) return 0;
    if (!platFolderTrusted(st)) return platRefuseFolder(walk, physical, st, true);
  }
  return 1;
}
}  // namespace

int platWalkFolder(const char* path, bool endFree, PlatWalk* walk) {
  PlatWalkHow how;
  how.endFree = endFree;
  return platWalkFrom(AT_FDCWD, path, how, walk);
}

int platWalkToRead(int start, const char* path, PlatWalk* walk) {
  PlatWalkHow how;
  how.judge = false;
  how.toFile = true;
  try {
    return platWalkFrom(start, path, how, walk);
  } catch (...) {
    errno = ENOMEM;
    return 0;
  }
}

int platKindAt(int start, const char* path) {
  PlatWalk walk;
  struct stat st {};
  if (platWalkToRead(start, path, &walk) != 1 ||
      fstatat(walk.dir.fd, walk.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return kPlatNoFile;
  }
  return S_ISREG(st.st_mode) ? kPlatRegularFile : kPlatOtherFile;
}

std::string platLinkWhy(const PlatWalk& walk, const char* could) {
  if (walk.linkForeign) {
    return "the link " + walk.link + " belongs to another user, who " + could;
  }
  return "the link " + walk.link + " lies in the folder " + walk.holder +
         (walk.holderForeign ? ", which belongs to another user, who "
                             : ", which others may write and is not sticky: another user ") +
         could;
}

int platWalkJudged(const char* path, bool endFree, PlatWalk* walk, char* why, std::size_t whySize,
                   int refused, PlatFolderWhy folderWhy) {
  const int walked = platWalkFolder(path, endFree, walk);
  if (walked != kPlatWalkRefused) return walked;
  if (!walk->link.empty()) {
    if (why != nullptr && whySize > 0) {
      std::snprintf(why, whySize, "%s",
                    platLinkWhy(*walk, "could point it at a folder of his own").c_str());
    }
  } else {
    folderWhy(why, whySize, walk->untrusted, walk->untrustedForeign);
  }
  errno = EACCES;
  return refused;
}
