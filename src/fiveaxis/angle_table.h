// angle_table.h - the axis angle table of a cut run: per point the tilt (B) and the azimuth (C) of
// its tool axis with the window inside which each may move, the unwrapping of C along the run,
// the insertion of entries, the axis angle helpers and the module values of the angle code.
// Head avoidance and the C-range tilt mode describe a run's axes this way; the window searches
// (angle_windows.h, angle_search.h) narrow and move the windows and the smoothers
// (angle_smooth.h) choose the final angles inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "geometry/vec.h"

struct PathList;

// One point of the run. C values are not reduced to one turn: along a run they are kept
// continuous by whole turns, and a C window may reach beyond pi. A window is valid when its upper
// end is not below its lower end.
struct AngleEntry {
  std::int32_t collides;  // 1 when the point collides at its current axis
  std::int32_t status;    // 0 not searched, 1 window found, -1 none, -2 mark of the overlap checks
  double param;           // the point's path parameter
  double bandLow;         // tilt - B range (only with bandSet)
  double bandHigh;        // tilt + B range (only with bandSet)
  double tiltMin;         // tilt window
  double tilt;
  double tiltMax;
  double cMin;  // C window
  double c;
  double cMax;
};
static_assert(std::is_standard_layout_v<AngleEntry>);
static_assert(offsetof(AngleEntry, collides) == 0 && offsetof(AngleEntry, status) == 4 &&
              offsetof(AngleEntry, param) == 8 && offsetof(AngleEntry, bandLow) == 16 &&
              offsetof(AngleEntry, tiltMin) == 32 && offsetof(AngleEntry, cMin) == 56 &&
              offsetof(AngleEntry, cMax) == 72 && sizeof(AngleEntry) == 80);

// The table of one run; the caller owns it and releases it with avoidAngleTableFree.
struct AxisAngleTable {
  std::int32_t capacity;  // entries of room; 2 n + 2 at creation
  std::int32_t count;     // entries in use, one per point of the run, in point order
  double runTilt;         // the run's tilt angle given at creation
  double runTiltMax;      // the maximum tilt given at creation
  std::int32_t bandSet;   // 1 once a tilt band has been applied
  AngleEntry* entries;
};
static_assert(std::is_standard_layout_v<AxisAngleTable>);
static_assert(offsetof(AxisAngleTable, capacity) == 0 && offsetof(AxisAngleTable, count) == 4 &&
              offsetof(AxisAngleTable, runTilt) == 8 &&
              offsetof(AxisAngleTable, runTiltMax) == 16 &&
              offsetof(AxisAngleTable, bandSet) == 24 && offsetof(AxisAngleTable, entries) == 32 &&
              sizeof(AxisAngleTable) == 40);

inline constexpr double kAvoidTwoPi = 2.0 * kVecPi;
// Below this |x| and |y| an axis is vertical and has no azimuth; below this |sin t| an axis built
// from angles is vertical.
inline constexpr double kAvoidAngleTol = 0.00001;
// C along a run is unwrapped against the previous value with this bound.
inline constexpr double kAvoidUnwrapBound = kVecPi - 0.00001;
// Search step at load, and the coarse one the roughing main sets for "*ATEST".
inline constexpr double kAvoidSearchStepAtLoad = 0.005;
inline constexpr double kAvoidSearchStepCoarse = 0.03;

// Which values avoidUnwrappedAngles copies.
inline constexpr int kAvoidUnwrapCMin = 1;
inline constexpr int kAvoidUnwrapCMax = 2;
inline constexpr int kAvoidUnwrapC = 3;

// ---- the table ---------------------------------------------------------------------------------

// A table for the run (which must have axes): room for 2 n + 2 entries, one entry per point with
// the given tilt, tilt window [0.0001, tiltMax], C from the point's axis. Points without a
// horizontal axis component take the C of the point before them (at the start of the run, of the
// first point after them); every axis-set byte of the run ends as 1. Null when the run is null,
// empty or has no axes, when no point has a horizontal axis component, or memory runs out.
AxisAngleTable* avoidAngleTableNew(PathList* run, double tilt, double tiltMax);
// Releases the table and its entries; null is accepted.
void avoidAngleTableFree(AxisAngleTable* table);

// Band of every entry to tilt -/+ b; the tilt windows are clamped into it; bandSet becomes 1.
void avoidApplyBRange(AxisAngleTable* table, double b);
// Every tilt window to [0, tiltMax], clamped into the band when one is set.
void avoidResetTiltWindows(AxisAngleTable* table, double tiltMax);

// ---- C along the run ---------------------------------------------------------------------------

// The values of kind (kAvoidUnwrap...) in entry order, each moved by whole turns to lie within the
// unwrap bound of the last earlier entry whose status is not -1; entries with status -1 are copied
// unchanged and are no reference. Returns a new array the caller frees with memFree; null for a
// null or empty table, an unknown kind or no memory.
double* avoidUnwrappedAngles(const AxisAngleTable* table, int kind);
// C min, C max and C of every entry unwrapped independently and written back. Returns 1; -1 when
// memory runs out (table unchanged) or the table is null.
int avoidUnwrapTable(AxisAngleTable* table);
// 1 when angle lies in the entry's C window modulo whole turns (a window of less than 0.00001
// holds the angles within 0.00001 of its C min; a window of a turn or more holds every angle;
// C max below C min is the window across the turn from C min up to C max); else 0.
int avoidInCWindow(const AngleEntry* entry, double angle);
// 0 when some cMax[i] - cMin[i] exceeds 2 pi, else 1.
int avoidCWindowsValid(const double* cMax, const double* cMin, int n);

// ---- editing -----------------------------------------------------------------------------------

// Inserts an entry at parameter x, which must lie strictly inside the table's parameter range
// (rising or falling): windows, tilt and C interpolated between its neighbours, band and collides
// flag of the entry after it, status 0; with an axis, tilt and (for a non-vertical axis) C are the
// axis's. A full table grows by half (at least one entry). Returns the new entry's index; -1 when
// the table cannot grow (unchanged), is null, or x lies outside.
int avoidAngleTableInsert(AxisAngleTable* table, double x, const Point3D* axis);
// The first entry's C becomes the azimuth of d (0 for |d.x| and |d.y| below 0.00001) when that
// lies in its C window. Returns 1 when set, else 0 (also for a null or empty table).
int avoidStartCFromPrevious(AxisAngleTable* table, const Point2D& d);

// ---- axis angles -------------------------------------------------------------------------------

// 1 with c = atan2(y, x); 0 and c untouched when |x| and |y| are both below 0.00001.
int axisAzimuth(const Point3D& axis, double* c);
// 1 with axis = (sin t cos c, sin t sin c, cos t); 0 with (0, 0, 1) when |sin t| < 0.00001.
int axisFromAngles(Point3D* axis, double c, double t);
// 1 with t = the arc cosine of the axis's z clamped to [-1, 1].
int axisTilt(const Point3D& axis, double* t);

// ---- module values (reset at every run start) ---------------------------------------------------

// The fit start direction for the spline mode of the corridor fit: flag 0 clears it; otherwise
// the direction is (L, d) / |(L, d)| with d the change from the tilt (B) or azimuth (C) of axis to
// angle, in degrees ((0, 0) for a zero axis or |L| < 0.00001).
void avoidSetFitStartB(int flag, const Point3D& axis, double angle, double length);
void avoidSetFitStartC(int flag, const Point3D& axis, double angle, double length);
// The fit start flag (0 or 1) with its direction in dir (may be null).
int avoidFitStart(Point2D* dir);
// Keep-end flags: the next tilt or C smoothing centres the last entry's window on its angle and
// clears its flag.
void avoidSetKeepEndTilt(int flag);
void avoidSetKeepEndC(int flag);
int avoidKeepEndTilt();
int avoidKeepEndC();
// Interval width below which the recursive C search stops (0.005 at load).
void avoidSetSearchStep(double angle);
double avoidSearchStep();
// 0 switches every collision query of the angle searches off (every probe is free); 1 at load.
void avoidSetAngleCheck(int flag);
int avoidAngleCheck();

// Run-start reset: search step 0.005, angle check on, no fit start, keep-end flags off.
void avoidAngleResetState();
