// geo_error.cpp - the process-wide error record of the geometry code, its debug switch, log and
// dump places, the work directory of the temporary files, and the in-place array functions.
#include "geometry/geo_error.h"

#include <errno.h>

#include <cstring>

#include "framework/path_join.h"
#include "framework/platform.h"
#include "framework/run_folder.h"

namespace {
constexpr const char* kEmptyText = "EMPTY";
constexpr const char* kLogName = "wogerrno.txt";
// Room of the work directory with "/wogerrno.txt" (a name as long as a temporary file's) and its
// zero.
constexpr std::size_t kLogPathMax = kGeoWorkDirMax;
constexpr std::size_t kLogSuffixLength = sizeof "/wogerrno.txt" - 1;
// Room of the switch file's path and of the reason it was refused.
constexpr std::size_t kSwitchPathMax = 4096;
constexpr std::size_t kSwitchWhyMax = 512;

struct GeoState {
  GeoErrorRecord record{"EMPTY", 0, 0};
  char workDir[kLogPathMax] = "./";
};
GeoState geoState;

// The debug switch: decided once per process (a test puts it back undecided).
struct GeoDebugState {
  bool undecided = true;
  int on = 0;
  char path[kSwitchPathMax] = "";  // the switch file read, empty when $HOME is unset
  char why[kSwitchWhyMax] = "";    // why a switch file that exists was refused; empty: none was
};
GeoDebugState geoDebug;

void geoCopyText(char* dst, std::size_t room, const char* src) {
  if (src == nullptr) src = "";
  std::size_t n = std::strlen(src);
  if (n > room - 1) n = room - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Reads the switch from the user's own file: on when one piece of at most 49 characters holds
// both "DEBUG" and "1". A file another user could have written or replaced is refused (its reason
// kept), a missing one silently leaves the switch off.
void geoDebugDecide() {
  const char* home = platHomeDir();
  if (home == nullptr || home[0] == '\0' ||
      pathJoinDirName(geoDebug.path, sizeof geoDebug.path, home, kGeoDebugSwitchFile) != 1) {
    geoDebug.path[0] = '\0';
    return;
  }
  std::FILE* f = platOpenOwnRead(geoDebug.path, geoDebug.why, sizeof geoDebug.why);
  if (f == nullptr) {
    if (errno == ENOENT) geoDebug.why[0] = '\0';
    return;
  }
  char piece[50];  // pieces of at most 49 characters
  while (std::fgets(piece, sizeof piece, f) != nullptr) {
    if (std::strstr(piece, "DEBUG") != nullptr && std::strchr(piece, '1') != nullptr)
      geoDebug.on = 1;
  }
  std::fclose(f);
}
}  // namespace

void geoResetState() { geoState = GeoState{}; }

int geoErrReset() {
  geoState.record.code = 0;
  geoState.record.line = 0;
  geoCopyText(geoState.record.file, sizeof geoState.record.file, kEmptyText);
  return 0;
}

int geoErrCode() { return geoState.record.code; }

const GeoErrorRecord* geoErrRecord() { return &geoState.record; }

int geoErrSet(int code, const char* file, int line) {
  geoState.record.code = code;
  geoState.record.line = line;
  geoCopyText(geoState.record.file, sizeof geoState.record.file, file);
  // The switch's read and the log's write leave errno as the failure reported left it.
  const int err = errno;
  if (code < 0 && geoDebugOn() == 1) {
    char path[kGeoDumpPathMax];
    if (geoDumpPath(path, sizeof path, kLogName) == 1) {
      if (std::FILE* f = platOpenNoLink(path, "a+")) {
        geoErrWriteLine(f);
        std::fclose(f);
      }
    }
  }
  errno = err;
  return 0;
}

int geoFail(int code, const char* module, std::source_location at) {
  geoErrSet(code, module, static_cast<int>(at.line()));
  return code;
}

int geoErrLog(const char* text) {
  const int previous = geoState.record.code;
  geoErrSet(-1, text, 0);
  geoState.record.code = previous;
  return 0;
}

int geoErrWriteLine(std::FILE* f) {
  if (f == nullptr) return 0;
  const GeoErrorRecord* r = geoErrRecord();
  std::fprintf(f, "code = %d, line = %d, file = %s\n", r->code, r->line, r->file);
  std::fflush(f);
  return 0;
}

int geoDebugOn() {
  if (geoDebug.undecided) {
    // Deciding reads the switch file; errno stays as the caller's failure left it, since a
    // write that failed may ask for the switch before its message takes errno's words.
    const int err = errno;
    geoDebug.undecided = false;
    geoDebugDecide();
    errno = err;
  }
  return geoDebug.on;
}

int geoDumpNumberedPath(char* out, std::size_t size, int counter, const char* suffix) {
  char name[64];
  std::snprintf(name, sizeof name, "%08d%s", counter % 100000000, suffix != nullptr ? suffix : "");
  return geoDumpPath(out, size, name);
}

const char* geoDebugSwitchPath() { return geoDebug.path; }

const char* geoDebugRefused() { return geoDebug.why[0] != '\0' ? geoDebug.why : nullptr; }

void geoDebugResetState() { geoDebug = GeoDebugState{}; }

int geoDumpPath(char* out, std::size_t size, const char* name) {
  const char* folder = runFolderPath();
  if (folder != nullptr && pathJoinDirName(out, size, folder, name) == 1) return 1;
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}

int geoSetWorkDir(const char* dir) {
  if (dir == nullptr) return -20;
  if (std::strlen(dir) + kLogSuffixLength + 1 > kLogPathMax) return -20;
  geoCopyText(geoState.workDir, sizeof geoState.workDir, dir);
  return 1;
}

const char* geoWorkDir() { return geoState.workDir; }

int* geoSwapInt(int* a, int* b) {
  const int t = *a;
  *a = *b;
  *b = t;
  return a;
}

void geoSwapBytes(void* a, void* b, std::size_t n) {
  if (a == b) return;
  unsigned char* pa = static_cast<unsigned char*>(a);
  unsigned char* pb = static_cast<unsigned char*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

void geoReverseArray(void* first, void* end, std::size_t size) {
  if (first == nullptr || end == nullptr || size == 0) return;
  unsigned char* lo = static_cast<unsigned char*>(first);
  unsigned char* hi = static_cast<unsigned char*>(end);
  if (hi <= lo) return;
  hi -= size;
  while (lo < hi) {
    geoSwapBytes(lo, hi, size);
    lo += size;
    hi -= size;
  }
}

void geoRotateArray(void* a, void* b, void* c, std::size_t size) {
  geoReverseArray(a, b, size);
  geoReverseArray(b, c, size);
  geoReverseArray(a, c, size);
}
