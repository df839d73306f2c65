// ext_libs.cpp - calls into the optional external libraries through the platform's dynamic
// loading: one open and one close per call, so that no call leaves a library loaded and none
// unloads a copy that someone else opened.
#include "model/ext_libs.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/csys.h"
#include "geometry/geo_error.h"

namespace {

struct ExtLibState {
  // The frame handed to SetTransformation.
  double scale = 1.0;
  double origin[3] = {0.0, 0.0, 0.0};
  double xAxis[3] = {1.0, 0.0, 0.0};
  double yAxis[3] = {0.0, 1.0, 0.0};
  double zAxis[3] = {0.0, 0.0, 1.0};
  // The machine position check: no module ever provides it; the tests install a fake entry.
  ExtMachinePositionValidFn machEntry = nullptr;
  double machOffset[3] = {0.0, 0.0, 0.0};  // position offsets added to the NC point
};
ExtLibState extLib;

constexpr double kAxisEps = 0.00001;
constexpr std::size_t kExtLibFolderMax = 4096;
constexpr double kTiltTol = 0.001;

// The loader's reason for a missing library or entry, in debug only.
void extLibNote(const char* path, const char* what) noexcept {
  if (geoDebugOn() != 1) return;
  std::fprintf(stderr, "qdmill: %s %s: %s\n", path, what, platLibError());
}

// Warning 1100 with the three texts joined; no memory for it: the warning is lost, what it tells
// holds all the same.
void extLibWarn(const char* first, const char* second, const char* third) noexcept {
  try {
    msgSendJobWarning(out3dCycle(), (std::string(first) + second + third).c_str());
  } catch (...) {
  }
}

// Opens the library file of the folder the host names (platExtLibFolder); null when it cannot be
// loaded. A job is data that anyone may have written: the folder it names ("*DLL_DIR", dir) is
// never used, whatever it names (".", "/proc/self/cwd", the job's own folder), and is refused
// with a warning that names the host's option; the run goes on with the host's folder. A library
// whose file or any folder above it belongs to another user or can be written by others (or a file
// that is a link) is refused with a warning naming it; a folder without the library answers as a
// missing library, silently. No memory for the library's path: null, as a library not loaded.
void* extLibOpen(const char* dir, const char* file) noexcept {
  if (dir != nullptr && dir[0] != '\0' && dir[0] != ' ') {
    extLibWarn("*DLL_DIR ", dir, kExtLibDirRefused);
  }
  char folder[kExtLibFolderMax];
  int fromHost = 0;
  if (platExtLibFolder(folder, sizeof folder, &fromHost) != 1) return nullptr;
  std::string path;
  try {
    path = extLibPath(folder, file);
  } catch (...) {
    return nullptr;  // no memory for the library's path
  }
  void* handle = nullptr;
  const int loaded = platLibOpen(path.c_str(), &handle);
  if (loaded == kPlatLibRefused) {
    extLibWarn(path.c_str(), " is not loaded: ", platLibError());
  } else if (loaded == kPlatLibMissing) {
    // a missing library is no fault: a site need not install it
    extLibNote(path.c_str(), "is not installed");
  } else if (loaded != kPlatLibLoaded) {
    extLibNote(path.c_str(), "cannot be loaded");
  }
  return handle;
}

void extLibCopy(double out[3], const Point3D& p) {
  out[0] = p.x;
  out[1] = p.y;
  out[2] = p.z;
}

}  // namespace

std::string extLibPath(const char* dir, const char* file) {
  const std::string name = file != nullptr ? file : "";
  if (dir == nullptr || dir[0] == '\0' || dir[0] == ' ') return name;
  std::string path = dir;
  const char last = path.back();
  if (last != '/' && last != '\\') path += '/';
  return path + name;
}

int facetConvertFile(const char* input, const char* output, const char* libDir, double tolerance) {
  void* lib = extLibOpen(libDir, kExtFacetLibName);
  if (lib == nullptr) return -1;
  auto entry = reinterpret_cast<ExtFacetQdxFileFn>(platLibSymbol(lib, "facet_qdx_file"));
  if (entry == nullptr) {
    extLibNote(kExtFacetLibName, "has no facet_qdx_file");
    platLibClose(lib);
    return -1;
  }
  const int result = entry(input, tolerance, output, kExtFacetMode);
  platLibClose(lib);
  return result;
}

void zBoundarySetFrame(double scale, const Point3D& origin, const Point3D& xAxis,
                       const Point3D& yAxis, const Point3D& zAxis) {
  extLib.scale = scale;
  extLibCopy(extLib.origin, origin);
  extLibCopy(extLib.xAxis, xAxis);
  extLibCopy(extLib.yAxis, yAxis);
  extLibCopy(extLib.zAxis, zAxis);
}

int zBoundaryCompute(const char* libDir, const char* input, double offset, const char* output) {
  void* lib = extLibOpen(libDir, kExtZbndLibName);
  if (lib == nullptr) return -1;
  auto frame = reinterpret_cast<ExtSetTransformationFn>(platLibSymbol(lib, "SetTransformation"));
  if (frame != nullptr) {
    // Copies: the library gets writable arrays and cannot change the stored frame.
    double o[3], x[3], y[3], z[3];
    for (int i = 0; i < 3; ++i) {
      o[i] = extLib.origin[i];
      x[i] = extLib.xAxis[i];
      y[i] = extLib.yAxis[i];
      z[i] = extLib.zAxis[i];
    }
    frame(extLib.scale, o, x, y, z);
  }
  auto compute = reinterpret_cast<ExtComputeZBoundaryFn>(platLibSymbol(lib, "ComputeZBoundary"));
  if (compute == nullptr) {
    extLibNote(kExtZbndLibName, "has no ComputeZBoundary");
    platLibClose(lib);
    return -1;
  }
  const int result = compute(input, offset, output);
  platLibClose(lib);
  return result;
}

int machLimitCheck(const Point3D& p, const Point3D& axis, double value) {
  if (extLib.machEntry == nullptr) return -1;
  Point3D at = p;
  Point3D tip = vecAdd(p, axis);
  csysToolToFrame(&at);
  csysToolToFrame(&tip);
  const double d = vecDistance(at, tip);
  if (d < kAxisEps) return -2;
  const Point3D dir = vecScale(1.0 / d, vecSub(tip, at));
  at.x += extLib.machOffset[0];
  at.y += extLib.machOffset[1];
  at.z += extLib.machOffset[2];
  double filled = 0.0;
  return extLib.machEntry(at.x, at.y, at.z, dir.x, dir.y, dir.z, value, &filled);
}

int machLimitAdjustAxis(const Point3D& p, Point3D* axis, double value) {
  if (axis == nullptr) return -1;
  int res = machLimitCheck(p, *axis, value);
  if (res < 0) return res;
  if (res == 1) return 1;
  res = machLimitCheck(p, Point3D{0.0, 0.0, 1.0}, value);
  if (res < 0) return res;
  if (res == 0) return 0;
  const double h = std::hypot(axis->x, axis->y);
  if (h < kAxisEps) return 0;
  const double dx = axis->x / h, dy = axis->y / h;
  double lo = 0.0;
  double hi = vecAcosClamped(axis->z / vecLength(*axis));
  while (hi - lo > kTiltTol) {
    const double t = 0.5 * (lo + hi);
    res = machLimitCheck(p, Point3D{std::sin(t) * dx, std::sin(t) * dy, std::cos(t)}, value);
    if (res < 0) return res;
    if (res == 1) {
      lo = t;
    } else {
      hi = t;
    }
  }
  *axis = Point3D{std::sin(lo) * dx, std::sin(lo) * dy, std::cos(lo)};
  return 1;
}

void machLimitSetEntryForTest(ExtMachinePositionValidFn entry) { extLib.machEntry = entry; }

void extLibResetState() { extLib = ExtLibState{}; }
