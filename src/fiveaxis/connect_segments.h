// connect_segments.h - the fixed-axis segmentation of tilted paths: each stretch is cut into
// segments that keep one tool axis, and a connect macro (connect_macro.h) joins two segments, so
// the rotary axes turn only inside the macros, never while the tool cuts. Segments begin at the
// sync lines where a set is given; elsewhere a segment runs as long as the azimuths of its axes
// fit into the opening angle.
#pragma once

#include "fiveaxis/sync_line_set.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/machining_params.h"

struct SurfaceModel;

// One segment: points first..last (inclusive) share axis.
struct AxisSegment {
  int first;
  int last;
  Point3D axis;
};

// The segments of one stretch, ordered by first. Fields in order.
struct AxisSegmentList {
  int capacity;
  int count;
  AxisSegment* entries;
};

// The span of azimuths of a growing segment: from is its clockwise end, to its counter-clockwise
// end (unit plan directions); zMax and zMin the range of the axes' z.
struct AzimuthSpan {
  Point2D from;
  Point2D to;
  double zMax;
  double zMin;
};

// The three segment values: "*SEG_ANGLE" (degrees), "*SEG_RADIUS" and "*SEG_HEIGHT".
struct ConnectSegmentValues {
  double angle;
  double radius;
  double height;
};

// Messages (level 9).
inline constexpr int kConnectMsgSegments = 6100;   // "* Found %d segments"
inline constexpr int kConnectMsgNoMacro = 6103;    // no collision-free connect macro
inline constexpr double kConnectMaxAngle = 179.0;  // "*SEG_ANGLE" above it is used as it
inline constexpr int kConnectListRoom = 100;       // room of a new segment list

// ---- segment lists ----------------------------------------------------------------------------

// A list with room for capacity segments; null for capacity < 1 or no memory.
AxisSegmentList* axisSegListNew(int capacity);
// Releases the list; accepts null.
void axisSegListFree(AxisSegmentList* list);
// Inserts segment a..b before the first segment whose first exceeds a, clipped to end at that
// segment's first and begin at the previous segment's last. Returns 1; -1 when the list cannot
// grow (list unchanged).
int axisSegInsert(AxisSegmentList* list, int a, int b, const Point3D& axis);
// Appends a..b without clipping. Returns 1; -1 when the list cannot grow (list unchanged).
int axisSegAppend(AxisSegmentList* list, int a, int b, const Point3D& axis);
// Two neighbours that overlap both move to the integer mean of the overlap's ends.
void axisSegFixOverlaps(AxisSegmentList* list);
// 1 when some segment has first <= index <= last, else 0.
int axisSegCovers(const AxisSegmentList* list, int index);

// ---- azimuth spans ----------------------------------------------------------------------------

// Adds axis to the span unless the span's ends would then open wider than the cosine limit k.
// Returns 0 accepted unchanged (inside, or a vertical axis), 1 widened, -1 refused (unchanged).
int connectSpanAdd(AzimuthSpan* span, const Point3D& axis, double k);
// The segment axis of a span: its bisecting azimuth with z = zMax (the smallest tilt), or the
// segment-tilt cosine when that is set. Returns 1; -1 when the span has no bisector.
int connectSpanAxis(const AzimuthSpan* span, Point3D* axis);
// Turns axis's azimuth by angle, counter-clockwise for s > 0, keeping its z. Returns 1; -1 when
// the axis has no azimuth or the turned one leaves the span (axis unchanged).
int connectSpanRotate(double angle, int s, Point3D* axis, const AzimuthSpan* span);

// ---- segmentation -----------------------------------------------------------------------------

// The holder check of one position with an axis, as the segmentation does it: only with
// "*COLL_CHECK_5AX" on and a holder point grid, else every position is free. 1 free, 0 collides.
int connectPointFree(const MachiningParams* params, const Point3D& p, const Point3D& axis);
// A vertical axis takes the last earlier non-vertical one. Returns 1; -1 when the first axis is
// vertical or a replaced axis collides.
int connectFillVerticalAxes(PathList* stretch, const MachiningParams* params);
// Grows a segment from point first up to lastAllowed while the azimuths fit into cosine limit k.
// Returns its last index; -2 when the first axis is vertical; -1 when first > lastAllowed.
int connectGrowSegment(int lastAllowed, double k, AzimuthSpan* span, int first,
                       const PathList* stretch);
// Turns axis about the vertical by 1 degree steps, within span, until points first..last are all
// free with it. Returns 1 free; -2 when turning left the span.
int connectRotateSegmentAxis(const PathList* stretch, const MachiningParams* params, int first,
                             int last, Point3D* axis, const AzimuthSpan* span);
// Covers first..last with segments grown under cosine limit k. Returns 1; -2 when the first
// segment cannot start or a segment's first point collides; -1 when the list cannot grow (the
// stretch is left as it was).
int connectSegmentStretch(const PathList* stretch, const SurfaceModel* model,
                          const MachiningParams* params, int unused, AxisSegmentList* list,
                          int first, int last, double k);
// The next run of indices below count that no segment covers, widened by one index on each side
// where possible. Returns 1; -1 when every index is covered.
int connectNextUncovered(int count, const AxisSegmentList* list, int* first, int* last);

// Segments one stretch (every point gets its segment's axis) and joins the segments by connect
// macros. values->angle above kConnectMaxAngle is lowered to it. Returns 1; -1 no memory; -2 no
// segmentation, an uncoverable stretch or no macro (message 6103; the stretch then ends where the
// placement stopped).
int connectSegmentRun(PathList* stretch, ConnectSegmentValues* values, SyncLineSet* sync,
                      const SurfaceModel* model, MachiningParams* params, int unused, int sort);
// The segmentation of a path: every stretch of two or more non-gap points is segmented; a single
// point between gaps becomes a gap. Returns 1; 0 when no stretch was found; -1 no memory; -2 when
// a stretch was not segmented or connected (the path then ends inside that stretch).
int connectSegmentsPath(PathList* path, ConnectSegmentValues* values, SyncLineSet* sync,
                        const SurfaceModel* model, MachiningParams* params, int unused, int sort);

// Run-start reset: the number of segments last reported is unknown.
void connectSegmentsResetState();
