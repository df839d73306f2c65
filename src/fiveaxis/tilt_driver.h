// tilt_driver.h - the tilt driver of the five-axis control: cuts a path into cut runs, gives each
// run tool axes by the tilt mode ("*TILT_MODE"), carries the axis over from the previous run where
// the next one starts close to it, and splices the run back. TiltParams holds the state of the
// tilt strategies during one roughing run; the roughing main creates it, installs it as the
// current record and releases it at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fiveaxis/cut_run.h"  // tiltNextCutRun: the runs tiltPath cuts
#include "geometry/vec.h"
#include "model/machining_params.h"

struct PathList;
struct SurfaceModel;
struct Kont2D;
struct TiltCurve;    // tilt curves of the "*TILT_CURVE" file, owned by the roughing main
struct SyncLineSet;  // sync lines of the fixed-axis segments, owned by the roughing main

// Messages of the driver (level 9): a tilt mode failed; a run collides or cannot be segmented.
inline constexpr int kTiltMsgProblems = 6014;
inline constexpr int kTiltMsgCollision = 6007;
// Continuity distance at load (scaled length).
inline constexpr double kTiltContinuityDistAtLoad = 1.5;

// The tilt state of one roughing run. Fields in order; the record owns nothing.
struct TiltParams {
  std::int32_t prevValid;     // 1 once a tilted run has been remembered
  Point3D lastPoint;          // last position of the previous tilted run
  Point3D lastAxis;           // its tool axis
  Point3D axisBefore;         // axis of the point before it; (0, 0, 0) for a one-point run
  TiltCurve* curves;          // modes 3 and 5
  std::int32_t curveRule;     // modes 3 and 5: 0 nearest point, else by relative arc length
  std::int32_t curveReverse;  // reverse flag of the arc-length rule and of mode 9
  void* guidePaths;           // guide paths of mode 8: a TiltGuideNode list (tilt_modes_direct.h)
  void* guideIndex;           // out: the guide node mode 8 used last
  PathList* regionPath;       // the whole region path of the run being tilted (mode 4)
  std::int32_t offsetRule;    // mode 4: 0 contour, 1 inner, 2 inner of the path, 3 list
  std::int32_t side;          // "*SEITE", +1 or -1
  double offsetDist;          // "*TILT_OFFSET", scaled
  double innerStep;           // first parameter of mode 4 rule 2
  double fixAzimuth;          // "*TILTFIX_XY", degrees (mode 6)
  double fixTilt;             // "*TILTFIX_Z", degrees (mode 6)
  std::int32_t autoCells;     // "*TILT_AUTO_SEG"
  std::int32_t sidewaysAuto;  // 1: the sideways variant of the automatic strategy
  SyncLineSet* syncLines;     // sync lines of the fixed-axis segmentation
  double cRange;              // "*CRANGE", degrees (mode 11)
  std::int32_t collContinue;  // "*COLL_CONTINUE" (mode 11)
  std::int32_t aTest;         // "*ATEST" (mode 11)
  std::int32_t chordCheck;    // model-check flag of mode 9
  Kont2D* offsetContours;     // contour list of mode 4 rule 3
  double offsetListParam;     // second parameter of mode 4 rule 3
  std::int32_t tiltThrough;   // "*TILT_THROUGH" (modes 3 and 5)
  std::int32_t shortest3D;    // "*TILT_SHORTEST_3D" (modes 3 and 5)
  double planeAngle;          // "*PLANE_ANGLE" in radians (mode 10)
  double sideOffset;          // side offset of mode 10
};
static_assert(std::is_standard_layout_v<TiltParams>);
static_assert(offsetof(TiltParams, prevValid) == 0);
static_assert(offsetof(TiltParams, lastPoint) == 8);
static_assert(offsetof(TiltParams, curves) == 80);

// A new record with the defaults (lastAxis vertical, innerStep 5, cRange 30, the rest 0 or none);
// null when memory is short. tiltParamsFree releases it (null is ignored) and clears the current
// record when it was that one.
TiltParams* tiltParamsNew();
void tiltParamsFree(TiltParams* tilt);
// Makes tilt the current record (null: none); tiltParamsGet returns it.
void tiltParamsSet(TiltParams* tilt);
TiltParams* tiltParamsGet();
// Continuity distance (scaled length): a run starting closer than this to the end of the previous
// tilted run continues its axis.
void tiltSetContinuityDist(double distance);
double tiltContinuityDist();

// Tilts every cut run of path in place. Returns 0 for an empty path (or one without a cut run);
// otherwise the result of the last run tilted, a 2 once reported being kept against later 1s;
// negative when a run failed: the path then ends with that run as it came back. -1 also when
// memory runs out or a splice fails; -20 for null arguments.
int tiltPath(SurfaceModel* model, MachiningParams* params, PathList* path);
// Tilts one cut run held in a list of its own. Returns 1; 2 when the mode's handler used a
// fallback; -1 no current record (no message) or the handler failed (6014); -2 the segmentation
// or the holder check found no way (6007; after a failed segmentation the run is emptied).
int tiltRun(PathList* run, SurfaceModel* model, MachiningParams* params);

// A mode handler as the driver calls it, for tests that script the handlers' results: the mode,
// the run, the model and the handler's copy of the run parameters. Null restores the real ones.
using TiltModeHandler = int (*)(int mode, PathList* run, SurfaceModel* model,
                                MachiningParams* params);
void tiltSetModeHandler(TiltModeHandler handler);

// Run-start reset: no current record, continuity distance back to 1.5, real handlers.
void tiltDriverResetState();
