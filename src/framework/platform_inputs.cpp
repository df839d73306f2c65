// platform_inputs.cpp - the files a run reads: platOpenRegularRead, and the run's inputs, each
// file a job names opened once per run and read from that one descriptor however many readers
// ask for it (platform.h tells why). A later reader gets a stream of its own over the descriptor
// kept (reads at its own offset, pread), so two readers never move each other's place and none
// of them reopens the name.
#include <errno.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/platform_internal.h"

namespace {
// One file of the run: the names that reached it and what the first open found.
struct PlatInput {
  std::vector<std::string> names;  // the paths as named, each a way to this entry
  PlatFileId folder;               // the folder the walk reached (a failed walk: none)
  bool placed = false;             // folder and leaf are known
  std::string leaf;
  int fd = -1;  // kept descriptor; -1: the first open failed, as err and kind tell
  int err = 0;
  int kind = kPlatNoFile;
  // What the file was at the first open: a change of either means it was written again in place.
  off_t size = 0;
  timespec mtime{};
  bool changed = false;
};

struct PlatInputsState {
  const void* owner = nullptr;  // the run whose inputs these are; null: no run
  bool running = false;         // the owner's computing has begun
  std::vector<PlatInput> files;
};
PlatInputsState platInputs;

void platInputsRelease() {
  for (PlatInput& f : platInputs.files) {
    if (f.fd >= 0) close(f.fd);
  }
  platInputs.files.clear();
}

// ---- a stream of its own over a kept descriptor ----

// A copy of the kept descriptor (closed with the stream: a stream that outlives the run never
// reads through a number the release gave back) and the stream's own offset.
struct PlatCursor {
  int fd;
  off64_t at;
};

ssize_t platCursorRead(void* cookie, char* buffer, std::size_t size) {
  auto* c = static_cast<PlatCursor*>(cookie);
  for (;;) {
    const ssize_t got = pread(c->fd, buffer, size, c->at);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) c->at += got;
    return got;
  }
}

int platCursorSeek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<PlatCursor*>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->at;
  } else if (whence == SEEK_END) {
    struct stat st {};
    if (fstat(c->fd, &st) != 0) return -1;
    base = st.st_size;
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  if (*offset < 0 && -*offset > base) {
    errno = EINVAL;
    return -1;
  }
  c->at = base + *offset;
  *offset = c->at;
  return 0;
}

int platCursorClose(void* cookie) {
  auto* c = static_cast<PlatCursor*>(cookie);
  const int closed = close(c->fd);
  delete c;
  return closed;
}

// A read stream from the start of the file of the kept descriptor kept (not taken over). Null
// with errno set.
std::FILE* platCursorStream(int kept) {
  const int fd = fcntl(kept, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto* c = new (std::nothrow) PlatCursor{fd, 0};
  if (c == nullptr) {
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  constexpr cookie_io_functions_t kIo{platCursorRead, nullptr, platCursorSeek, platCursorClose};
  std::FILE* f = fopencookie(c, "rb", kIo);
  if (f == nullptr) {
    platCursorClose(c);
    errno = ENOMEM;
    return nullptr;
  }
  // The stream is its reader's alone, on the run's one thread: without the stream lock, which the
  // system takes at every character of such a stream (a text read by getc ran ten times slower
  // than through an ordinary stream).
  __fsetlocking(f, FSETLOCKING_BYCALLER);
  return f;
}

// What the kept entry gives a reader now: a stream from its start, or the failure it keeps.
std::FILE* platServe(PlatInput& in, int* kind) {
  if (kind != nullptr) *kind = in.fd >= 0 ? kPlatRegularFile : in.kind;
  if (in.fd < 0) {
    errno = in.err;
    return nullptr;
  }
  struct stat st {};
  if (!in.changed && fstat(in.fd, &st) == 0 &&
      (st.st_size != in.size || st.st_mtim.tv_sec != in.mtime.tv_sec ||
       st.st_mtim.tv_nsec != in.mtime.tv_nsec)) {
    in.changed = true;
  }
  if (in.changed) {
    if (kind != nullptr) *kind = kPlatNoFile;
    errno = ESTALE;
    return nullptr;
  }
  return platCursorStream(in.fd);
}

PlatInput* platFindName(const char* path) {
  for (PlatInput& f : platInputs.files) {
    for (const std::string& name : f.names) {
      if (name == path) return &f;
    }
  }
  return nullptr;
}

PlatInput* platFindPlace(const PlatFileId& folder, const std::string& leaf) {
  for (PlatInput& f : platInputs.files) {
    if (f.placed && f.folder.dev == folder.dev && f.folder.ino == folder.ino && f.leaf == leaf) {
      return &f;
    }
  }
  return nullptr;
}

// The open itself. keep: a file the job names, kept for the run when one is running.
std::FILE* platReadOpen(const char* path, int* kind, bool keep) {
  if (kind != nullptr) *kind = kPlatNoFile;
  const bool run = platInputs.owner != nullptr;
  if (run) {
    if (PlatInput* in = path != nullptr ? platFindName(path) : nullptr) return platServe(*in, kind);
  }
  PlatReadWay way;
  if (platReadWayOf(path, &way) != 1) {
    if (run && keep && path != nullptr && path[0] != '\0') {
      const int err = errno;
      PlatInput in;
      in.names.emplace_back(path);
      in.err = err;
      platInputs.files.push_back(std::move(in));
      errno = err;
    }
    return nullptr;
  }
  if (way.own || !run) {
    const int fd = platReadOpenAt(way, path, kind);
    return fd >= 0 ? platReadStreamOf(fd) : nullptr;
  }
  struct stat folder {};
  if (fstat(way.dir, &folder) != 0) return nullptr;
  const PlatFileId place{static_cast<std::uint64_t>(folder.st_dev),
                         static_cast<std::uint64_t>(folder.st_ino)};
  if (PlatInput* in = platFindPlace(place, way.leaf)) {
    in->names.emplace_back(path);  // the same file by another name: found by this one from now on
    return platServe(*in, kind);
  }
  int found = kPlatNoFile;
  int fd = platReadOpenAt(way, path, &found);
  if (!keep) {
    if (kind != nullptr) *kind = found;
    return fd >= 0 ? platReadStreamOf(fd) : nullptr;
  }
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    fd = -1;
    errno = err;
  }
  const int err = fd >= 0 ? 0 : errno;
  PlatInput in;
  in.names.emplace_back(path);
  in.folder = place;
  in.placed = true;
  in.leaf = way.leaf;
  in.fd = fd;
  in.err = err;
  in.kind = fd >= 0 ? kPlatRegularFile : found;
  in.size = st.st_size;
  in.mtime = st.st_mtim;
  try {
    platInputs.files.push_back(std::move(in));
  } catch (...) {
    if (fd >= 0) close(fd);
    throw;
  }
  return platServe(platInputs.files.back(), kind);
}

// platReadOpen at the module's edge: no memory for the record is a failed open.
std::FILE* platReadOpenSafe(const char* path, int* kind, bool keep) {
  try {
    return platReadOpen(path, kind, keep);
  } catch (...) {
    if (kind != nullptr) *kind = kPlatNoFile;
    errno = ENOMEM;
    return nullptr;
  }
}
}  // namespace

std::FILE* platOpenRegularRead(const char* path, int* kind) {
  return platReadOpenSafe(path, kind, false);
}

std::FILE* platOpenInput(const char* path, int* kind) { return platReadOpenSafe(path, kind, true); }

const char* platReadFailWhy(int err, int kind) {
  if (kind == kPlatOtherFile) return kPlatNotRegularWhy;
  if (err == ESTALE) return kPlatChangedWhy;
  return std::strerror(err != 0 ? err : ENOENT);
}

const char* platInputProblem(const char* path) {
  int kind = kPlatNoFile;
  std::FILE* f = platOpenInput(path, &kind);
  if (f != nullptr) {
    std::fclose(f);
    return nullptr;
  }
  return platReadFailWhy(errno, kind);
}

void platInputsBegin(const void* run) {
  if (platInputs.owner != nullptr && platInputs.owner != run && platInputs.running) return;
  platInputsRelease();
  platInputs.owner = run;
  platInputs.running = false;
}

void platInputsRunning(const void* run) {
  if (platInputs.owner != run) {
    if (platInputs.owner != nullptr && platInputs.running) return;
    platInputsBegin(run);
  }
  platInputs.running = true;
}

void platInputsEnd(const void* run) {
  if (run == nullptr || platInputs.owner != run) return;
  platInputsRelease();
  platInputs.owner = nullptr;
  platInputs.running = false;
}

void platInputsResetState() {
  platInputsRelease();
  platInputs = PlatInputsState{};
  platState.readOpenHook = nullptr;
}
