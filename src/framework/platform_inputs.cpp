// platform_inputs.cpp - the files a run reads: platOpenRegularRead, and the run's inputs, each
// file a job names opened once per run and read from that one descriptor however many readers
// ask for it (platform.h tells why). Every reader gets a stream of its own over the descriptor
// kept (reads at its own offset, pread), so two readers never move each other's place and none
// of them reopens the name; and every read of such a stream examines the file after it took its
// bytes, so that no byte of a file written again in place reaches a reader.
#include <errno.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "framework/platform_internal.h"

namespace {
// What a kept file was at its open, shared by the run's entry of it and every stream read from
// it (a stream may outlive the run). The file is the same while its identity, size and
// modification time are the open's, and its change time is the last one seen while its link
// count stays: a write moves the modification time, and one whose modification time was put
// back afterwards (cp -p, rsync --inplace) the change time. A name renamed over the file or
// removed (an editor's save puts a new file at the name) changes the link count, and the change
// time with it, and leaves the content as it was: the change time seen then is taken as the one
// to hold from there on. What stays unseen is only a write with its modification time put back
// that falls between the same two examinations as such a change of the link count, and, where the
// file system keeps its times in a coarse grain (the kernel gives a write after an examination a
// time of its own only where it keeps them finely), a write of the same length in the same tick
// of its clock as the examination before it. A change of the file's mode or owner (chmod,
// chown) moves the change time alone too, and leaves the bytes as they were: where the mode or
// the owner is found changed with it, the change time seen then is taken as the one to hold, as
// for the link count, and the run reads on (a kept descriptor reads whatever mode the file is
// given). Refusing it told the user of a write that never was. A chmod or chown that leaves the
// mode and the owner as they were cannot be told from a write whose modification time was put
// back, and is taken for one; a write with its time put back between the same two examinations as
// a change of mode or owner stays unseen, as with the link count.
struct PlatStamp {
  std::string name;  // the path first named (for the test seam)
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};  // the change time last seen, at the link count, mode and owner last seen
  nlink_t links = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool changed = false;  // found written again in place: every later read and reader refused
};

bool platSameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether st shows the file of stamp as it was at the open (see PlatStamp); a change of the link
// count, the mode or the owner takes the change time seen with it.
bool platStampHolds(PlatStamp& s, const struct stat& st) {
  if (st.st_dev != s.dev || st.st_ino != s.ino || st.st_size != s.size ||
      !platSameTime(st.st_mtim, s.mtime)) {
    return false;
  }
  if (st.st_nlink != s.links || st.st_mode != s.mode || st.st_uid != s.uid || st.st_gid != s.gid) {
    s.links = st.st_nlink;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.ctime = st.st_ctim;
    return true;
  }
  return platSameTime(st.st_ctim, s.ctime);
}

// Examines the kept file fd of stamp now: 1 as it was at the open; 0 written again in place
// (marked so for good); -1 with errno set when it cannot be examined.
int platStampCheck(PlatStamp& s, int fd) {
  if (s.changed) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  if (!platStampHolds(s, st)) s.changed = true;
  return s.changed ? 0 : 1;
}

// One file of the run: the names that reached it and what the first open found.
struct PlatInput {
  std::vector<std::string> names;  // the paths as named, each a way to this entry
  PlatFileId folder;               // the folder the walk reached (a failed walk: none)
  bool placed = false;             // folder and leaf are known
  std::string leaf;
  int fd = -1;  // kept descriptor; -1: the first open failed, as err and kind tell
  int err = 0;
  int kind = kPlatNoFile;
  std::shared_ptr<PlatStamp> stamp;  // with a kept descriptor: the file as the open found it
};

struct PlatInputsState {
  const void* owner = nullptr;  // the run whose inputs these are; null: no run
  bool running = false;         // the owner's computing has begun
  std::vector<PlatInput> files;
  // Test seam: runs before each read of a kept file's stream (platSetInputReadHookForTest).
  void (*readHook)(const char* path, long long offset, std::size_t size) = nullptr;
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
// reads through a number the release gave back), the stream's own offset, and the file's stamp.
struct PlatCursor {
  int fd;
  off64_t at;
  std::shared_ptr<PlatStamp> stamp;
  std::unique_ptr<char[]> buffer;  // the stream's buffer (none: the system's own)
};

// The bytes a stream of a kept file reads at a time: a read examines the file once, so a buffer
// of this size keeps the examinations to one in this many bytes (the system gives such a stream
// 8,192 bytes, with which the examinations cost a text part's load a tenth of its time).
constexpr std::size_t kPlatCursorBufferSize = 65536;

// A read of the stream: the bytes are taken, then the file is examined, and bytes that a write
// may have reached are never handed on. A write moves the file's times before its bytes reach the
// file, so bytes read before an examination that finds the file as it was are the open's; the
// end of the file is examined alike (a file cut short reads as changed, not as ended). A read
// that finds the file written again in place fails (errno ESTALE), and so does every later read
// of any stream of the file.
ssize_t platCursorRead(void* cookie, char* buffer, std::size_t size) {
  auto* c = static_cast<PlatCursor*>(cookie);
  PlatStamp& s = *c->stamp;
  if (s.changed) {
    errno = ESTALE;
    return -1;
  }
  if (platInputs.readHook != nullptr) platInputs.readHook(s.name.c_str(), c->at, size);
  ssize_t got = -1;
  do {
    got = pread(c->fd, buffer, size, c->at);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return got;
  const int held = platStampCheck(s, c->fd);
  if (held < 0) return -1;
  if (held == 0) {
    errno = ESTALE;
    return -1;
  }
  c->at += got;
  return got;
}

int platCursorSeek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<PlatCursor*>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = c->at;
  } else if (whence == SEEK_END) {
    // The end of the file as the open found it, while the file is as it was.
    const int held = platStampCheck(*c->stamp, c->fd);
    if (held < 0) return -1;
    if (held == 0) {
      errno = ESTALE;
      return -1;
    }
    base = c->stamp->size;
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

// A read stream from the start of the file of the kept descriptor kept (not taken over), read as
// stamp holds it. Null with errno set.
std::FILE* platCursorStream(int kept, const std::shared_ptr<PlatStamp>& stamp) {
  const int fd = fcntl(kept, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  auto* c = new (std::nothrow) PlatCursor{fd, 0, stamp, nullptr};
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
  // The buffer is the cursor's, freed with it when the stream closes (the stream frees no buffer
  // it was given, and reads none after its close function ran). Without memory for it the
  // stream reads through the system's own.
  c->buffer.reset(new (std::nothrow) char[kPlatCursorBufferSize]);
  if (c->buffer != nullptr) {
    std::setvbuf(f, c->buffer.get(), _IOFBF, kPlatCursorBufferSize);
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
  if (platStampCheck(*in.stamp, in.fd) == 0) {
    if (kind != nullptr) *kind = kPlatNoFile;
    errno = ESTALE;
    return nullptr;
  }
  return platCursorStream(in.fd, in.stamp);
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
    if (f.placed && platSameId(f.folder, folder) && f.leaf == leaf) {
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
  const PlatFileId place = platIdOf(folder);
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
  try {
    if (fd >= 0) {
      in.stamp = std::make_shared<PlatStamp>();
      PlatStamp& s = *in.stamp;
      s.name = path;
      s.dev = st.st_dev;
      s.ino = st.st_ino;
      s.size = st.st_size;
      s.mtime = st.st_mtim;
      s.ctime = st.st_ctim;
      s.links = st.st_nlink;
      s.mode = st.st_mode;
      s.uid = st.st_uid;
      s.gid = st.st_gid;
    }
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

bool platInputChanged(const char* path) {
  if (platInputs.owner == nullptr || path == nullptr) return false;
  PlatInput* in = platFindName(path);
  return in != nullptr && in->fd >= 0 && platStampCheck(*in->stamp, in->fd) == 0;
}

const char* platInputsChanged(const void* run) {
  if (run == nullptr || platInputs.owner != run) return nullptr;
  for (PlatInput& f : platInputs.files) {
    if (f.fd >= 0 && platStampCheck(*f.stamp, f.fd) == 0) return f.names.front().c_str();
  }
  return nullptr;
}

void platSetInputReadHookForTest(void (*hook)(const char* path, long long offset,
                                              std::size_t size)) {
  platInputs.readHook = hook;
}

void platInputsResetState() {
  platInputsRelease();
  platInputs = PlatInputsState{};
  platState.readOpenHook = nullptr;
}
