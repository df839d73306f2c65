// proj_bnd.cpp - boundaries from curves projected onto the part along a direction.
#include "zlevel/proj_bnd.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "framework/memory.h"
#include "framework/platform.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/cutter_shape.h"
#include "model/model_load.h"
#include "model/profile_drop.h"
#include "model/surface_model.h"

namespace {

// Smallest length accepted for the direction, and for the first frame axis before it is made unit;
// anything shorter makes projBndFrame fail.
constexpr double kAxisTol = 0.00001;
// Starting room of the one path list that every curve's drop refills, its count reset to 0 before
// each curve.
constexpr int kPathRoom = 10000;
// Set as the model's tolerance just before the drops.
constexpr double kDropTolerance = 0.008;
// Curve reading: the fit tolerance and the reverse and orientation flags of the profile reader.
constexpr double kCurveTolerance = 0.008;

// Whether a name joined to dir takes a '/' between them.
bool joinTakesSeparator(const char* dir) {
  // A null or empty dir takes no separator, so the name stands alone; "work" gives
  // "work/proj.bnd", while "work/" and "work\" take the name as they are.
  const std::size_t n = dir != nullptr ? std::strlen(dir) : 0;
  return n > 0 && dir[n - 1] != '/' && dir[n - 1] != '\\';
}

// projBndPathLength counts exactly the characters this builds, so the two must change together.
std::string joinDirAndName(const char* dir, const char* name) {
  std::string s = dir != nullptr ? dir : "";
  if (joinTakesSeparator(dir)) s += '/';
  return s + name;
}

// The positions are kept in tool coordinates; the copy is turned into world coordinates and the
// list itself is left as it was.
Point3D worldAt(const PathList* list, int i) {
  Point3D p = list->positions[i];
  csysToolToWorld(&p);
  return p;
}

// Puts the unit factor and the coordinate-system scale back when it goes out of scope.
struct ScaleGuard {
  // Both values are taken when the guard is built, so it must be made before anything changes the
  // unit factor or the scale.
  double unit = unitFactor;
  double scale = csysCurrent()->scale;
  ~ScaleGuard() {
    unitFactor = unit;
    const double now = csysCurrent()->scale;
    // The scale can only be multiplied, so the saved scale is reached through the ratio; with 1
    // saved and 25 now, the scale is multiplied by 1/25. A current scale of zero is left alone,
    // which avoids a division by zero.
    if (now != 0.0 && now != scale) csysMulScale(scale / now);
  }
};

// A non-empty second file takes precedence over extra, and extra over a plain load; in each of the
// three cases multi picks the other loader. extraName falls back to "" when extra is off or no
// extra file is given. The caller treats any negative result as failure.
int loadModel(SurfaceModel* model, const char* modelFile, const char* secondFile,
              const char* extraFile, int extra, int multi) {
  const bool second = secondFile != nullptr && secondFile[0] != '\0';
  const char* extraName = (extra != 0 && extraFile != nullptr) ? extraFile : "";
  if (second) {
    if (multi != 0) return modelLoadWithSubModels(model, modelFile, secondFile, extraName, 0, 0.0);
    return modelAddSubModels(model, modelFile, secondFile, extraName, 0, 0.0);
  }
  if (extra != 0) {
    if (multi != 0) return modelLoadMerged(model, modelFile, extraName, 0);
    return modelLoadWithExtra(model, modelFile, extraName);
  }
  if (multi != 0) return modelLoadFileEx(model, modelFile, 0);
  return modelLoadFile(model, modelFile);
}

}  // namespace

int projBndFrame(const Point3D& direction) {
  const double len = vecLength(direction);
  // The negated test also rejects a length that is NaN, which a plain "len < kAxisTol" would let
  // through.
  if (!(len >= kAxisTol)) return geoFail(kGeoFailed, "projbnd");
  const Point3D d = vecScale(1.0 / len, direction);
  // Either candidate is perpendicular to d, since its dot product with d cancels to zero; the
  // length check after it catches a candidate that comes out too short to normalise.
  Point3D a = vecIsUpright(d) ? Point3D{0.0, -d.z, d.y} : Point3D{-d.y, d.x, 0.0};
  const double al = vecLength(a);
  if (al < kAxisTol) return geoFail(kGeoFailed, "projbnd");
  a = vecScale(1.0 / al, a);
  Point3D b{};
  // b completes the frame as d cross a, so (a, b, d) is the frame whose z axis is the direction; a
  // nonzero result from vecCrossUnit counts as a singular frame.
  if (vecCrossUnit(d, a, &b) != 0) return geoFail(kGeoFailed, "projbnd");
  const Point3D origin{0.0, 0.0, 0.0};
  csysSetFrame(origin, a, b, d);
  csysSetTool(origin, a, b, d);
  // The frame counts only once csysPrepare accepts it, and it stays installed after the call.
  return csysPrepare() == 1 ? 1 : geoFail(kGeoFailed, "projbnd");
}

int projBndWriteBlock(const PathList* list, std::FILE* f) {
  // The block is the header line, then one "X Y Z" line with six decimals per position, then the
  // end marker. An empty list still writes the header and the end marker.
  std::fputs("**BND 1\n", f);
  for (int i = 0; i < list->count; ++i) {
    const Point3D p = worldAt(list, i);
    std::fprintf(f, "X%.6lf Y%.6lf Z%.6lf\n", p.x, p.y, p.z);
  }
  std::fputs("**END\n", f);
  return 1;
}

void projBndDebugHeader(std::FILE* f) {
  std::fputs("projected boundary curves\nqDX-Version: 1.0\ntemporary\nrsdrilhc\n\n", f);
  std::fputs("vprecision(4) ; Nachkommastellen\n\n", f);
}

// One oL line is written per pair of successive positions, so a list with 0 or 1 positions gives
// an empty contour body.
void projBndDebugContour(const PathList* list, std::FILE* f) {
  std::fputs("oContour[1]()\n{\n", f);
  for (int i = 1; i < list->count; ++i) {
    const Point3D a = worldAt(list, i - 1), b = worldAt(list, i);
    std::fprintf(f, "  oL( x[%.6lf/%.6lf] y[%.6lf/%.6lf] z[%.6lf/%.6lf] )\n", a.x, b.x, a.y, b.y,
                 a.z, b.z);
  }
  std::fputs("}\n", f);
}

int projBndWrite(SurfaceModel* model, GuideCurve* curves, const char* path) {
  PathList* list = pathListNew(kPathRoom, 0);
  if (list == nullptr) return geoFail(kGeoFailed, "projbnd");
  // A null path is treated like a file that does not open, and the list is freed before the
  // failure is returned.
  std::FILE* f = path != nullptr ? platOpenNoLink(path, "wt") : nullptr;
  if (f == nullptr) {
    pathListFree(list);
    return geoFail(kGeoFailed, "projbnd");
  }
  std::FILE* dbg = nullptr;
  char dump[kGeoDumpPathMax];
  // The debug file is optional: if its path cannot be built or the file does not open, the run
  // goes on without it.
  if (geoDebugOn() == 1 && geoDumpPath(dump, sizeof dump, kProjBndDebugFile) == 1) {
    dbg = platOpenNoLink(dump, "wt");
    if (dbg != nullptr) projBndDebugHeader(dbg);
  }
  // The profile is restored after the loop, so a drop that failed and broke out also leaves the
  // model's own profile in place.
  GuideCurve* saved = model->profile;
  int rc = 1;
  for (GuideCurve* c = curves; c != nullptr; c = c->next) {
    GuideCurve* next = c->next;
    // The next link is put back right after the drop and before r is checked, so the caller's
    // chain is intact even when the drop fails.
    c->next = nullptr;  // the drop follows one curve
    model->profile = c;
    list->count = 0;
    const int r = dropAlongProfileQuads(model, list);
    c->next = next;
    if (r < 0) {
      rc = geoFail(kGeoFailed, "projbnd");
      break;
    }
    // Errors while writing a block are not checked here; they show up through ferror before the
    // file is closed.
    projBndWriteBlock(list, f);
    if (dbg != nullptr) projBndDebugContour(list, dbg);
  }
  model->profile = saved;
  if (dbg != nullptr) std::fclose(dbg);
  // ferror must be read before fclose, because the stream cannot be queried after it is closed. A
  // failed close also turns rc into a failure, even when every drop succeeded.
  const bool bad = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || bad) rc = geoFail(kGeoFailed, "projbnd");
  pathListFree(list);
  return rc;
}

namespace {

// The projected boundary of projBndCreate; only the work path's text, made first, may throw.
int projBndCreateSteps(char* name, const char* modelFile, const char* secondFile,
                       const char* extraFile, const char* workDir, int extra, int multi,
                       const Point3D& direction, double radius) {
  // The negated test on radius rejects zero, negative and NaN radii. All of these are checked
  // before any state is changed.
  if (name == nullptr || modelFile == nullptr || !(radius > 0.0))
    return geoFail(kGeoBadArgument, "projbnd");
  // Built before anything is held: a text that cannot be made leaves nothing to free.
  const std::string path = joinDirAndName(workDir, kProjBndFile);
  // Everything below scales the frame and the unit factor, so the guard has to be built first; its
  // destructor then puts both back on every break and return.
  ScaleGuard guard;
  CutterShape cutter{};
  cutter.type = kCutterBall;
  cutter.radius = radius;
  cutter.cornerRadius = radius;
  cutter.shankDiameter = 2.0 * radius;
  SurfaceModel model;
  modelInit(&model, 4);
  model.cutter = &cutter;
  int rc = -1;
  GuideCurve* curves = nullptr;
  // The loop runs once: each break leaves rc at -1 and falls through to the clean-up after it.
  do {
    if (projBndFrame(direction) != 1) break;
    // Small radii are scaled up: radius 0.5 gives factor 25 and a working radius of 12.5, radius
    // 1.5 gives factor 2 and 3. From radius 2 upward the global factor keeps the value it had on
    // entry, and the scale is still multiplied by it.
    if (radius < 1.0)
      unitFactor = 25.0;
    else if (radius < 2.0)
      unitFactor = 2.0;
    if (csysMulScale(unitFactor) != 1) break;
    // The cutter is brought into the scaled frame; r below is the scaled radius that sets the
    // ceiling.
    cutter.radius *= unitFactor;
    cutter.cornerRadius *= unitFactor;
    const double r = cutter.radius;
    if (loadModel(&model, modelFile, secondFile, extraFile, extra, multi) < 0) break;
    if (modelBuildIndex(&model) != 1) break;
    curves = guideReadProfiles(name, nullptr, kCurveTolerance, 0, 0);
    if (curves == nullptr) break;
    // The z values are freed only where the curve owns them, but the pointer is cleared on every
    // curve.
    for (GuideCurve* c = curves; c != nullptr; c = c->next) {
      if (c->ownsPoints == 1) memFree(c->z);
      c->z = nullptr;
    }
    model.restrictToBoundary = 1;
    model.tolerance = kDropTolerance;
    model.step = 1.0;
    model.candidateLength = 20.0;
    model.floorZ = model.boxMin.z;
    // The ceiling lies the scaled ball radius plus 10 above the top of the model box.
    model.ceilingZ = model.boxMax.z + r + 10.0;
    // A path of kProjBndNameMax characters or more fails before any file is written, so the copy
    // into name, NUL included, always fits the caller's room.
    if (path.size() >= kProjBndNameMax) break;
    if (projBndWrite(&model, curves, path.c_str()) <= 0) break;
    // name is overwritten only here, after a successful write; every failure leaves it unchanged.
    std::memcpy(name, path.c_str(), path.size() + 1);
    rc = 1;
  } while (false);
  guideFree(curves);
  // The cutter lives on this stack frame, so its pointer is cleared before modelFreeContents runs.
  model.cutter = nullptr;  // the local cutter is not the model's to free
  modelFreeContents(&model);
  return rc;
}

}  // namespace

// This counts the same characters joinDirAndName produces; "work" gives 4 + 1 + 8 = 13.
std::size_t projBndPathLength(const char* workDir) {
  return (workDir != nullptr ? std::strlen(workDir) : 0) + (joinTakesSeparator(workDir) ? 1 : 0) +
         std::strlen(kProjBndFile);
}

int projBndCreate(char* name, const char* modelFile, const char* secondFile, const char* extraFile,
                  const char* workDir, int extra, int multi, const Point3D& direction,
                  double radius) {
  try {
    return projBndCreateSteps(name, modelFile, secondFile, extraFile, workDir, extra, multi,
                              direction, radius);
  } catch (const std::bad_alloc&) {
    // Only the path text can throw bad_alloc, and it is built before anything is held, so this
    // handler has nothing to free.
    return geoFail(-1, "projbnd");
  }
}
