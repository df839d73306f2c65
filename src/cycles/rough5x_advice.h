// rough5x_advice.h - what would free the place a five-axis run refused: the check behind the note
// that follows a refusal. The keys it names are ones the avoidance would then use: at the refused
// place it looks for an axis free of part and stock (the tool check's own test of one pose, the
// tool as built for the job) within the ranges the tool check searches with the job's keys, then
// with a larger "*TILT_MAX", a wider C range or both, then with a longer free length. A wider range
// is named only where the run's own tool check, with it, takes the tool past the refused place.
// It runs once a refusal, never while a run goes well, and costs a small share of the run: coarse
// grids first, the fine ones only about a free axis found, the first free axis of each kind ends
// its search.
#pragma once

#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/machining_params.h"
#include "model/surface_model.h"

// What the check is made against: the part itself (the model the tool check is given, not the
// run's checking copy), the run's parameters and the tool check's tip rise (a flat or torus mill's
// path point lies that far above its tip, which it turns about; a ball turns about its centre and
// gives 0). The holder collision model and the stock map in use are the run's.
// stretch: the run's points about the refused place as the tool check was given them (upright
// poses, the axes asked), over which the run's check with a widened range must pass; null: the
// place alone with the axis asked. stretchRefused: the index in it of the point the run's check
// did not pass (the points from it on are those the run never took).
struct Rough5xAdviceScene {
  const SurfaceModel* part = nullptr;
  const MachiningParams* params = nullptr;
  double tipRise = 0.0;
  const PathList* stretch = nullptr;
  int stretchRefused = 0;
};

// What frees the refused place.
enum class Rough5xAdviceKind {
  kUnknown,     // not checked (no scene, no memory, a user break)
  kInRange,     // an axis within the job's ranges is free: no key widens anything there
  kTilt,        // a larger "*TILT_MAX" (tiltMax)
  kCRange,      // a wider C range: "*CRANGE_POS" and "*CRANGE_NEG" both cRange
  kTiltAndC,    // both
  kFreeLength,  // none of those: a longer free length (freeLength) with the job's ranges
  kNothing,     // nothing the check tries frees it
};

struct Rough5xAdvice {
  Rough5xAdviceKind kind = Rough5xAdviceKind::kUnknown;
  double tiltMax = 0;  // degrees, a multiple of 5: the "*TILT_MAX" that frees the place
  double cRange = 0;   // degrees, a multiple of 15: the C range either side that frees it
  // How much longer a free length frees it (scaled lengths); with kInRange (avoidance asked) one
  // that frees the axis asked itself (0: none).
  double lengthGrowth = 0;
  Point3D axis{0, 0, 1};  // a free axis found there (kInRange .. kFreeLength)
  // With kTilt: where a wider C range alone frees the place too, that range and its free axis
  // (orCRange 0: none).
  double orCRange = 0;
  Point3D orAxis{0, 0, 1};
  // With kFreeLength and kNothing: an axis found free at the place beyond the job's tilt
  // (untakenTilt), beyond its C range (untakenC) or both, which the run's check with the key
  // widened to it did not pass: the first of the more-tilt, more-C and both searches (neither
  // set: none found). The note then says no such axis the run takes, not none at all.
  bool untakenTilt = false;
  bool untakenC = false;
  Point3D untakenAxis{0, 0, 1};
};

// The largest "*TILT_MAX" the advice names (degrees): the key's own default.
inline constexpr double kRough5xAdviceTiltLimit = 89.0;

// Looks for a free axis at the refused place (the tool's pivot: a flat or torus mill's tip on the
// level, a ball's centre; the computation's scaled tool system) about the axis asked there, the
// least tilt first and then the C nearest the asked one, each axis tested as the tool check tests
// one pose (holderCheckPathTool without its search): (1) within the ranges the tool check searches
// with the job's keys ("*TILT_MAX", the C range, which "*AVOID_STRATEGY" 3 and 4 widen to a
// quarter turn; every C for an upright axis asked) on a grid of 2 degrees (the run's check has
// searched its own quarter-degree window there); (2) with the tilt up to kRough5xAdviceTiltLimit
// in those C ranges; (3) with the whole turn of C within the job's tilt (also where (2) found one:
// the other way out); (4) with both; (2) to (4) on a grid of 4 degrees. Where a coarse grid finds
// a free axis, the finer one (a quarter degree in (1), a degree in (2) to (4)) over the tilts from
// the coarse row below up to it gives the least tilt. A wider range found in (2) to (4) is kept
// only where the run's tool check with it (its search, avoidance on) passes the scene's stretch,
// or the place alone with the axis asked; the check is asked only where each point of the stretch
// from the refused one on has an axis free within that range (the one found at the place, or one
// of the 4-degree grid about the point's own axis asked), and the place alone passes. (5) With the
// job's ranges and the free length grown until some axis of the 4-degree grid is free (the holder
// raised along the axis; the cutter's sweep reaches as far as the part extends whatever its
// length); where (5) or nothing is the answer and (2) to (4) found an axis free that the run's
// check did not pass, the first is kept (untakenTilt, untakenC). The advised tilt is the free
// axis's with 5 degrees more, rounded up to a multiple of 5; the C range its offset from the asked
// C with 15 more, rounded up to a multiple of 15; the free length's growth the least found (to a
// fifth of the cutter's radius) and a cutter diameter more: the places next to the refused one most
// often need a little more. Where (1) finds one in a job that asks for avoidance (the run could not
// take it on its moves), the growth of the free length that frees the axis asked itself, if any.
// Polls the user break. The collision point stored is kept, the tool check's last refusal is its
// own afterwards. Returns the advice (kUnknown for a null part, parameters or cutter, or a break).
Rough5xAdvice rough5xAdviseRefusal(const Rough5xAdviceScene& scene, const Point3D& place,
                                   const Point3D& asked);

// The exhaustive search the fast one stands for (its test oracle): every axis of the quarter-
// degree grid within the job's ranges, then every axis of the one-degree grid up to
// kRough5xAdviceTiltLimit over the whole turn, each wider range named as soon as one pose is
// free there (no run's check), the free length on the one-degree grid. Same arguments and result.
Rough5xAdvice rough5xAdviseRefusalExhaustive(const Rough5xAdviceScene& scene, const Point3D& place,
                                             const Point3D& asked);

// The process's CPU seconds spent in rough5xAdviseRefusal since the last reset (for benchmarks:
// the advice's share of a refused run).
double rough5xAdviceCpuSeconds();
void rough5xAdviceResetCpu();

// Test seam: called after each rough5xAdviseRefusal with its arguments and its advice, while the
// run's holder model and stock are still those the advice was checked against (null: none).
using Rough5xAdviceObserver = void (*)(const Rough5xAdviceScene& scene, const Point3D& place,
                                       const Point3D& asked, const Rough5xAdvice& advice);
void rough5xSetAdviceObserver(Rough5xAdviceObserver fn);
