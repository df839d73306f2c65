// resample_path.h - full cuts of a roughing run: where no earlier pass of the same pocket lies
// beside the tool, it cuts with its full width. The run is sampled at a fixed arc-length step,
// each sample is classified, and the run's moves are marked for the reduced feed or rebuilt as
// trochoidal loops.
//
// Lengths are scaled (tool radius 10); path parameters are cumulative 3D lengths.
#pragma once

#include <cstdint>

#include "geometry/kont2d.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

// The samples of one path.
struct ResampleRecord {
  std::int32_t capacity;  // trunc(path length / step) + 1
  std::int32_t count;     // samples taken
  double step;            // the sampling step
  Point3D* samples;       // sample positions
  std::int16_t* flags;    // 1 full cut, 0 otherwise
  double* parameters;     // path parameter of each sample
  Point3D* outline;       // samples of the stock region's outline, or null
  std::int32_t outlineCount;
};

// Tolerance of the "ahead" test of a neighbouring sample.
inline constexpr double kResampleAheadTol = 0.00001;

// Samples path (its parameters become cumulative lengths) at p0, p0 + step, ... while below the
// last parameter, each with flag 0; with a stock region (the roughing's stock outline while a
// level is pocketed in stock mode, else null) its outer contour is sampled with the same step at
// the path's height. Returns the record; null for a null or empty path, a step that is not
// positive and finite, or without memory.
ResampleRecord* resamplePath(PathList* path, double step, const Kont2D* stockRegion);

// Flags the full-cut samples with the limit L = 2 a b: sample i >= 1 is a full cut when neither
// an outline sample (all but the last) nor one of the samples 0 .. i - 3 qualifies
// (resampleTurnOk). The pairs are found through a cell grid over the samples; the flags are those
// of testing every pair. Returns the number flagged (0 for a null record).
int resampleClassify(ResampleRecord* record, double a, double b);

// 1 when one of samples[0 .. n-1] lies closer than limit to point (3D) and the unit vector from
// point to it has a component above -kResampleAheadTol along the unit direction from samples[n-1]
// to point (a zero vector counts as component 0); else 0, also when n < 1.
int resampleTurnOk(const Point3D& point, int n, const Point3D* samples, double limit);

// The first full-cut sample whose parameter lies in (s0 + 0.00001, s1 + 0.00001]: its index, with
// its parameter, position and the unit direction to the next sample (from the previous one for
// the last sample; (0, 0, 0) for a lone sample). Returns -1 when there is none, also when the
// samples run out; every output may be null.
int resamplePointAt(double s0, double s1, Point3D* direction, double* parameter,
                    const ResampleRecord* record, Point3D* point);

// Move kinds of path from the samples: the move into point i (i >= 1) gets kind 100 when a
// full-cut sample lies in it (resamplePointAt with the parameters of points i - 1 and i), else
// kind 1. Returns 1; -20 for a null argument.
int resampleMarkGaps(PathList* path, const ResampleRecord* record);

// Trochoid settings of a rebuilt stretch ("*DYT_..." keys) and the chord tolerance.
struct ResampleTrochoid {
  double maxRadius, minRadius, radiusFactor;
  double maxStep, minStep, stepFactor;
  double tolerance;
};

// Marks the path's moves (resampleMarkGaps) and rebuilds each maximal stretch of full-cut moves
// as trochoidal loops between the obstacles (the closed contours of the pocket group) and the
// stretch itself; the other points are copied. The path is replaced by the rebuilt one only on
// success. Without obstacles (null or count 0) nothing bounds the loops: the marks stay, so the
// full cuts run at the reduced feed. Returns 1; kResampleBreak when the interrupt check asked to
// stop; -1 on any other failure (a rebuilt stretch failed or no memory; the path unchanged); -20
// for a null argument.
int resampleRebuildRuns(PathList* path, const ResampleRecord* record, double minStep,
                        double maxRadius, double minRadius, double radiusFactor, double maxStep,
                        double minLoopStep, double stepFactor, const Seg2D* obstacles,
                        int obstacleCount);
// Appends to out the stretch first .. last of path rebuilt as trochoidal loops along its 2D chain
// (trochDynamicPath) between the obstacles and the stretch itself, at the height of the path's
// first point, the loops turning with the path's sense (left of the path and counter-clockwise
// for +1). The rebuilt stretch starts with the stretch's first point (its code kept) and ends at
// its last; the ends of loop moves are made points (kind 1), those of the straight moves where no
// loop fits get kind 100 (the reduced feed). Returns 1; kResampleBreak when the interrupt check
// asked to stop; -1 on any other failure, bad trochoid settings included (error record set by the
// failing step; out may hold part of the stretch); a failure of the loops themselves also sends
// message 3003 "* Error in computation".
inline constexpr int kResampleBreak = -2;
int resampleRebuildRun(int first, const PathList* path, PathList* out, const ResampleTrochoid* t,
                       const Seg2D* obstacles, int obstacleCount, int last);

// Writes the samples into two exchange texts: the steps into a normal sample into fileA, into a
// full-cut sample into fileB. Returns 1; -1 when a file does not open.
int resampleDump(const char* fileA, const ResampleRecord* record, const char* fileB);

// ---- sources of the region step ---------------------------------------------------------------

// The per-region step above the emitter installs where the full-cut step finds its inputs: the
// stock outline while a level is pocketed in stock mode (null: none), and the closed contours of
// the pocket group as one Seg2D list that the caller frees with memFree (null, count 0: none).
// Without them installed there is no stock outline and no contour list, and
// resampleObstacles answers -1, so that the rebuilding fails rather than loop across pocket walls.
using ResampleStockRegionFn = const Kont2D* (*)();
using ResampleContoursFn = Seg2D* (*)(int* count);
void resampleSetSourceFns(ResampleStockRegionFn stockRegion, ResampleContoursFn contours);
// The installed stock outline, or null.
const Kont2D* resampleStockRegion();
// The installed contour list in *out (count in *count). Returns 1; -1 when none is installed.
int resampleObstacles(Seg2D** out, int* count);

// Frees the arrays and the record; accepts null.
void resampleFree(ResampleRecord* record);

// Empties path and inserts the region contour's vertices and the end of its last segment at
// height 0, with cumulative plan lengths as parameters. Returns 1; -1 for a null argument or
// without memory.
int roughRegionToPath(const Kont2D* region, PathList* path);
