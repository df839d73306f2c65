// rough5x_blend.cpp - the three- or five-axis decision of a roughing run and the blending of its
// tilt back to the vertical axis over the fan distance.
#include "cycles/rough5x_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "framework/platform.h"
#include "framework/xchg_lexer.h"
#include "geometry/geo_error.h"
#include "geometry/tool_axis.h"
#include "model/holder_path_check.h"

namespace {

struct BlendState {
  int debugFiles = 0;
};
BlendState bs;

const Point3D kVertical{0, 0, 1};

double cutterRadius(const SurfaceModel* model, const MachiningParams* params) {
  return model->cutter != nullptr ? model->cutter->radius : params->tool.radius;
}

void clearClasses(PathList* run) {
  for (int k = 0; k < run->count; ++k) pathListSetClass(run, k, 0);
}

// A copy of run with the same points in the same order (an insert by parameter would turn the
// order of points of equal parameter).
PathList* sameOrderCopy(const PathList* run) {
  PathList* copy = pathListNew(std::max(1, run->count), run->axes != nullptr ? 1 : 0);
  if (copy == nullptr) return nullptr;
  const auto n = static_cast<std::size_t>(run->count);
  std::memcpy(copy->positions, run->positions, n * sizeof(Point3D));
  std::memcpy(copy->params, run->params, n * sizeof(double));
  std::memcpy(copy->codes, run->codes, n * sizeof(std::uint16_t));
  if (run->axes != nullptr) {
    std::memcpy(copy->axes, run->axes, n * sizeof(Point3D));
    std::memcpy(copy->axisSet, run->axisSet, n * sizeof(std::uint8_t));
  }
  copy->count = run->count;
  copy->sense = run->sense;
  return copy;
}

// Marks of a vertical tool on the run: the two three-axis checks in mark mode on a copy, quiet.
// The checks treat the tool as vertical; the caller's fixed-axis setting comes back afterwards.
int verticalMarks(const SurfaceModel* model, MachiningParams* params, const PathList* run,
                  std::vector<char>* marked) {
  PathList* copy = sameOrderCopy(run);
  if (copy == nullptr) return -1;
  const int fixed = holderFixedAxis();
  const double trim = cutterRadius(model, params);
  holderSetQuiet(1);
  holderCheckPath3Axis(model, params, copy, kHolderModeMark, trim);
  if (bs.debugFiles != 0) {
    char ok[1024], mask[1024];
    if (rough5xDebugPath(ok, sizeof ok, "ok.qdx") == 1 &&
        rough5xDebugPath(mask, sizeof mask, "mask.qdx") == 1) {
      rough5xDumpMasks(ok, copy, mask);
    }
  }
  holderCheckPathByDrop(model, params, copy, kHolderModeMark, trim);
  holderSetQuiet(0);
  holderSetFixedAxis(fixed);
  const int n = std::min(copy->count, run->count);
  for (int k = 0; k < n; ++k) (*marked)[k] = pathListClass(copy, k) == kPathClassHolder ? 1 : 0;
  pathListFree(copy);
  return 1;
}

// Unmarked stretches too short to turn the tool back: at the start when the first marked point
// lies within a, at the end when the last marked point lies within a of the end, between two
// marked points closer than 2a.
void closeGaps(const PathList* run, double a, std::vector<char>* marked) {
  const int n = run->count;
  const double* t = run->params;
  std::vector<char>& m = *marked;
  int prev = -1;  // last marked point before the stretch being walked
  int k = 0;
  while (k < n) {
    if (m[k] != 0) {
      prev = k;
      ++k;
      continue;
    }
    int next = k;
    while (next < n && m[next] == 0) ++next;  // first marked point after the stretch, or n
    bool join = false;
    if (prev < 0 && next < n) join = t[next] - t[0] < a;
    if (prev >= 0 && next == n) join = t[n - 1] - t[prev] < a;
    if (prev >= 0 && next < n) join = t[next] - t[prev] < 2 * a;
    if (join) std::fill(m.begin() + k, m.begin() + next, 1);
    k = next;
  }
}

}  // namespace

int rough5xVerticalMarks(const SurfaceModel* model, MachiningParams* params, const PathList* run,
                         std::vector<char>* marked) {
  if (model == nullptr || params == nullptr || run == nullptr || marked == nullptr) return -1;
  try {
    marked->assign(static_cast<std::size_t>(std::max(run->count, 0)), 0);
  } catch (...) {
    return -1;
  }
  return verticalMarks(model, params, run, marked);
}

int rough5xHolderFree(const SurfaceModel* model, MachiningParams* params, PathList* run) {
  if (model == nullptr || params == nullptr || run == nullptr) return 0;
  const double trim = cutterRadius(model, params);
  holderSetQuiet(1);
  const int first = holderCheckPath3Axis(model, params, run, kHolderModeMark, trim);
  holderSetQuiet(0);
  if (first <= 0) {
    clearClasses(run);
    return 0;
  }
  holderSetQuiet(1);
  const int second = holderCheckPathByDrop(model, params, run, kHolderModeMark, trim);
  holderSetQuiet(0);
  if (second <= 0) return 0;
  clearClasses(run);
  return 1;
}

void rough5xRampAxis(double f, Point3D* axis) {
  if (axis == nullptr) return;
  const double tilt = std::acos(std::clamp(axis->z, -1.0, 1.0));
  Point3D out = kVertical;
  if (holderRotateToward(kVertical, *axis, f * tilt, &out) < 0) out = kVertical;
  *axis = out;
}

int rough5xBlendTilt(const SurfaceModel* model, MachiningParams* params, PathList* run,
                     double fanDistance) {
  if (model == nullptr || params == nullptr || run == nullptr) return -1;
  if (run->count < 1) return 1;
  const int n = run->count;
  std::vector<char> marked;
  try {
    marked.assign(static_cast<std::size_t>(n), 0);
  } catch (...) {
    return -1;
  }
  pathListParamByLength(run);
  for (int k = 0; k < n; ++k) {
    if (pathListClass(run, k) == kPathClassHolder) pathListSetClass(run, k, 0);
  }
  if (verticalMarks(model, params, run, &marked) < 0) return -1;
  const double a = fanDistance;
  closeGaps(run, a, &marked);
  if (run->axes != nullptr) {
    const double* t = run->params;
    int prev = -1;
    for (int k = 0; k < n; ++k) {
      if (marked[k] != 0) {
        prev = k;
        continue;
      }
      int next = k + 1;
      while (next < n && marked[next] == 0) ++next;
      Point3D& axis = run->axes[k];
      if (prev >= 0 && t[k] - t[prev] < a) {
        rough5xRampAxis((std::cos(std::numbers::pi * (t[k] - t[prev]) / a) + 1) / 2, &axis);
      } else if (next < n && t[next] - t[k] < a) {
        rough5xRampAxis((std::cos(std::numbers::pi * (t[next] - t[k]) / a) + 1) / 2, &axis);
      } else {
        axis = kVertical;
      }
    }
  }
  clearClasses(run);
  return 1;
}

int rough5xDumpSplit(const char* fileA, const char* fileB, const Point3D* points,
                     const unsigned char* toB, int count) {
  if (fileA == nullptr || fileB == nullptr || (count > 0 && (points == nullptr || toB == nullptr)))
    return -1;
  std::FILE* f[2] = {platOpenNoLink(fileA, "w"), platOpenNoLink(fileB, "w")};
  if (f[0] == nullptr || f[1] == nullptr) {
    if (f[0] != nullptr) std::fclose(f[0]);
    if (f[1] != nullptr) std::fclose(f[1]);
    return -1;
  }
  for (std::FILE* file : f) {
    std::fprintf(
        file, "%s\nqDX-Version: 1.0\ntemporary\nrsdrilhc\n\nvprecision(4) ; Nachkommastellen\n\n",
        xchgBanner);
  }
  int open = -1;  // the file whose contour block is open
  for (int k = 1; k < count; ++k) {
    const int which = toB[k] != 0 ? 1 : 0;
    if (which != open) {
      if (open >= 0) std::fputs("}\n", f[open]);
      std::fputs("oContour[1]()\n{\n", f[which]);
      open = which;
    }
    const Point3D& p = points[k - 1];
    const Point3D& q = points[k];
    std::fprintf(f[which], "  oL( x[%.6lf/%.6lf] y[%.6lf/%.6lf] z[%.6lf/%.6lf] )\n", p.x, q.x, p.y,
                 q.y, p.z, q.z);
  }
  if (open >= 0) std::fputs("}\n", f[open]);
  std::fclose(f[0]);
  std::fclose(f[1]);
  return 1;
}

int rough5xDumpMasks(const char* fileA, const PathList* path, const char* fileB) {
  if (path == nullptr) return -1;
  std::vector<unsigned char> toB;
  try {
    toB.resize(static_cast<std::size_t>(path->count));
  } catch (...) {
    return -1;
  }
  for (int k = 0; k < path->count; ++k) toB[k] = pathListClass(path, k) == kPathClassHolder ? 1 : 0;
  return rough5xDumpSplit(fileA, fileB, path->positions, toB.data(), path->count);
}

void rough5xSetDebugFiles(int on) { bs.debugFiles = on; }
int rough5xDebugFiles() { return bs.debugFiles; }

int rough5xDebugPath(char* out, std::size_t size, const char* name) {
  return geoDumpPath(out, size, name);
}

void rough5xResetState() { bs = BlendState{}; }
