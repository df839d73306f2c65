// rough5x_advice.h - what would free the place a five-axis run refused: the check behind the note
// that follows a refusal. The keys it names are ones the avoidance would then use: at the refused
// place it looks for an axis free of part and stock (the tool check's own test of one pose, the
// tool as built for the job) within the ranges the tool check searches with the job's keys, then
// with a larger "*TILT_MAX", a wider C range or both, then with a longer free length. It runs once
// a refusal, never while a run goes well.
#pragma once

#include "geometry/vec.h"
#include "model/machining_params.h"
#include "model/surface_model.h"

// What the check is made against: the part itself (the model the tool check is given, not the
// run's checking copy), the run's parameters and the tool check's tip rise (a flat or torus mill's
// path point lies that far above its tip, which it turns about; a ball turns about its centre and
// gives 0). The holder collision model and the stock map in use are the run's.
struct Rough5xAdviceScene {
  const SurfaceModel* part = nullptr;
  const MachiningParams* params = nullptr;
  double tipRise = 0.0;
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
};

// The largest "*TILT_MAX" the advice names (degrees): the key's own default.
inline constexpr double kRough5xAdviceTiltLimit = 89.0;

// Looks for a free axis at the refused place (the tool's pivot: a flat or torus mill's tip on the
// level, a ball's centre; the computation's scaled tool system) about the axis asked there, in
// this order, the least tilt first and then the C nearest the asked one: (1) within the ranges
// the tool check searches with the job's keys ("*TILT_MAX", the C range, which "*AVOID_STRATEGY"
// 3 and 4 widen to a quarter turn; every C for an upright axis asked), on the grid of the tool
// check's last window search (a quarter degree of tilt, neighbouring axes a quarter degree apart,
// at most a degree of C); (2) with the tilt up to kRough5xAdviceTiltLimit in those C ranges; (3)
// with the whole turn of C within the job's tilt (also where (2) found one: the other way out);
// (4) with both; (5) with the job's ranges and the
// free length grown until some axis is free (the holder raised along the axis; the cutter's sweep
// reaches as far as the part extends whatever its length); (2) to (5) on a grid of a degree. Each
// axis is tested as the tool check tests one pose (holderCheckPathTool without its search). The
// advised tilt is the free axis's with 5 degrees more, rounded up to a multiple of 5; the C range
// its offset from the asked C with 15 more, rounded up to a multiple of 15; the free length's
// growth the least found (to a fifth of the cutter's radius) and a cutter diameter more: the
// places next to the refused one most often need a little more. Where (1) finds one in a job that
// asks for avoidance (the run could not take it on its moves), the growth of the free length that
// frees the axis asked itself, if any. Polls the user break. The
// collision point stored is left as it was, the tool check's last refusal emptied. Returns the
// advice (kUnknown for a null part, parameters or cutter, or a break).
Rough5xAdvice rough5xAdviseRefusal(const Rough5xAdviceScene& scene, const Point3D& place,
                                   const Point3D& asked);
