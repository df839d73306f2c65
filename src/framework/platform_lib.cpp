// platform_lib.cpp - the library's own file and the optional external libraries: the name of the
// loaded object holding this code (fixed when it is loaded), the folder the libraries are taken
// from, and their loading, where the very file checked is the file mapped (through its descriptor,
// reached by the walk).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/platform.h"
#include "framework/platform_internal.h"

namespace {
// A function of this object; its address tells dladdr which loaded object we are.
void platAnchor() {}
}  // namespace

void* platModuleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&platAnchor), &info) == 0) return nullptr;
  return info.dli_fbase;
}

namespace {
// The absolute name of the loaded object holding this code as dladdr and the current folder give
// it now, into out (size bytes). 1, or 0 when it is unknown or does not fit (out then empty).
int platOwnFileNow(char* out, std::size_t size) {
  out[0] = '\0';
  Dl_info info{};
  const char* given = nullptr;
  if (dladdr(reinterpret_cast<void*>(&platAnchor), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    given = info.dli_fname;
  }
  char exe[PATH_MAX + 1];
  if (given == nullptr) {
    // The main program (the library linked statically into an executable) may report no name.
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n <= 0) return 0;
    exe[n] = '\0';
    given = exe;
  }
  char resolved[PATH_MAX];
  if (given[0] != '/') {
    if (realpath(given, resolved) != nullptr) {
      given = resolved;
    } else {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
      const int n = std::snprintf(out, size, "%s/%s", cwd, given);
      if (n < 0 || static_cast<std::size_t>(n) >= size) {
        out[0] = '\0';
        return 0;
      }
      return 1;
    }
  }
  if (std::strlen(given) + 1 > size) return 0;
  std::memcpy(out, given, std::strlen(given) + 1);
  return 1;
}

// The library's own file, fixed when the object is loaded: a relative name (the one the program
// was started or loaded by) means the current folder of that moment, which a host or a test may
// leave before it asks (an information run enters the installed data folder).
char platOwnFile[PATH_MAX + 1] = "";

__attribute__((constructor)) void platFixOwnFile() {
  const int err = errno;
  platOwnFileNow(platOwnFile, sizeof platOwnFile);
  errno = err;
}
}  // namespace

int platModuleFileName(char* out, int size) {
  if (out == nullptr || size <= 0) return 0;
  out[0] = '\0';
  const std::size_t room = static_cast<std::size_t>(size);
  if (platOwnFile[0] == '\0') return platOwnFileNow(out, room);  // unknown when it was loaded
  const std::size_t n = std::strlen(platOwnFile);
  if (n + 1 > room) return 0;
  std::memcpy(out, platOwnFile, n + 1);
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
// The outcome of one step of platLibOpen, its reason kept for platLibError.
int platLibFail(int code, std::string why) {
  platLib.lastError = std::move(why);
  return code;
}

// The walk to a library's folder (platWalkFolder: every folder on the way and the library's own
// judged), its failure kept for platLibError.
int platLibOpenFolder(const std::string& folder, PlatFd* dirFd) {
  PlatWalk walk;
  const int code = platWalkFolder(folder.empty() ? "/" : folder.c_str(), false, &walk);
  if (code == 1) {
    dirFd->reset(walk.dir.fd);
    walk.dir.fd = -1;
    return kPlatLibLoaded;
  }
  if (code == kPlatWalkRefused && !walk.link.empty()) {
    return platLibFail(kPlatLibRefused,
                       platLinkWhy(walk, "could point it at a library of his own"));
  }
  if (code == kPlatWalkRefused) {
    return platLibFail(kPlatLibRefused,
                       walk.untrustedIsEnd
                           ? "its folder belongs to another user or others may write to it"
                           : "the folder " + walk.untrusted +
                                 " above it belongs to another user or others may write to it");
  }
  if (errno == ENOENT || errno == ENOTDIR) return platLibFail(kPlatLibMissing, "no such file");
  return platLibFail(kPlatLibRefused, std::strerror(errno));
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
    PlatFd dirFd;
    int code = platLibOpenFolder(named, &dirFd);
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
