// tilt_modes_points.h - tilt mode 1: every tool axis from a second point that the path carries in
// its axis slot, interpolated across the bends of the height profile, resampled, optionally
// smoothed, and leaned forward along the direction of travel. Beside it SampleList, the sorted
// (x, y) samples on which the bends of the height profile are found.
#pragma once

#include <cstdint>

#include "geometry/vec.h"

struct PathList;
struct MachiningParams;

// Samples (x, y) kept in ascending x; the creator owns the record and its arrays.
struct SampleList {
  std::int32_t capacity;
  std::int32_t count;
  double minX;
  double maxX;
  double* xs;
  double* ys;
};

// Two samples whose x differ by less than this are one.
inline constexpr double kSampleSameX = 0.00001;
// Reach of a bend of the height profile, in tool radii: the axes closer than this are
// interpolated from both sides.
inline constexpr double kTiltBendReachRadii = 3.0;
// Spacing of the kept axes of the resampling, in tool radii (doubled with axis smoothing).
inline constexpr double kTiltResampleRadii = 4.0;

// A new empty list with room for capacity samples (at least 1); null when memory runs out.
SampleList* sampleListNew(int capacity);
// Releases the list and its arrays; null is accepted.
void sampleListFree(SampleList* list);
// Inserts (x, y) at its place by x. Returns 1; 0 when a sample within kSampleSameX of x is already
// present (list unchanged); -1 when the list is null or cannot grow (list unchanged).
int sampleListInsert(SampleList* list, double x, double y);
// The slopes of the list into out (emptied first): at the first sample the slope to the next, at
// the last the slope from the previous, elsewhere the mean of both. Returns 1; -1 for fewer than 2
// samples, a null list or when out cannot grow.
int sampleListSlope(const SampleList* list, SampleList* out);
// The next bend of a second-slope list: the first pair of neighbouring samples, from the first
// sample at or beyond from + kSampleSameX, of which one value lies above 1 and the other below -1;
// *at = the first sample's x + |y1 (x2 - x1) / (y2 - y1)|. Returns 1; -1 when there is none.
int sampleListNextBend(const SampleList* list, double from, double* at);

// Mode 1 on one cut run (which must have axes). Returns 1; -1 when a point's second point
// coincides with the point, or memory runs out: the run is then emptied (point count 0), so that
// no second point goes out as a tool axis and the path ends before the run; -20 for null
// arguments.
int tiltModeAxisFromPoints(PathList* run, MachiningParams* params);

// ---- the steps of mode 1 ---------------------------------------------------------------------

// Every point of class other than 2 with axis-set byte 1 gets unit(P - Q), Q the second point in
// its axis slot; every other point gets (0, 0, 1), its byte unchanged. Returns 1; 0 when some Q
// lies within 0.00001 of its P (checked before anything is written: the run is unchanged).
int tiltAxesFromSecondPoints(PathList* run);
// The parameters become the cumulative plan length from the first point.
void tiltParamByPlanLength(PathList* run);
// Clears the axis-set byte of every point strictly within reach of a bend of the height profile
// over the parameters. Returns the number of bends; -1 when memory runs out.
int tiltUndefineAtBends(PathList* run, double reach);
// Clears the axis-set byte of every point whose parameter lies strictly within reach of at.
void tiltUndefineAround(PathList* run, double at, double reach);
// Every point of class 2 or with byte 0 takes the axis of its nearest defined neighbours (class
// other than 2, byte 1): one found, its axis; both, the previous axis turned toward the next by
// the share of the 3D distance walked back. The byte becomes 1; without a neighbour nothing.
void tiltFillUndefinedAxes(PathList* run);
// The nearest defined point before (after) index and the 3D distance walked to it. Returns its
// index; -1 when there is none.
int tiltPrevDefinedAxis(const PathList* run, int index, double* walked);
int tiltNextDefinedAxis(const PathList* run, int index, double* walked);
// a turned toward b in their common plane by their angle times share (clamped to 0..1); a when
// they span no plane.
Point3D tiltTurnByShare(const Point3D& a, const Point3D& b, double share);
// Within each defined stretch the axes between kept points spacing apart (3D length) are
// interpolated afresh.
void tiltResampleAxes(PathList* run, double spacing);
// The next maximal stretch at or after start of points of class other than 2 with byte 1.
// Returns 1 with first and last; 0 when there is none.
int tiltNextDefinedStretch(const PathList* run, int start, int* first, int* last);
