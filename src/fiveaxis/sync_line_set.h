// sync_line_set.h - the run's set of sync lines and the splitting of a stretch where it crosses
// them in plan view: the fixed-axis segmentation begins a new segment at every split, so that the
// axis changes of neighbouring paths line up.
#pragma once

#include "fiveaxis/sync_line_file.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

// The lines read from one sync file and the split indices of the stretch last split. Fields in
// order; the set owns both arrays.
struct SyncLineSet {
  int capacity;    // room for lines and for split indices
  int lineCount;   // lines read
  int splitCount;  // split indices recorded for the current stretch
  SyncLine* lines;
  int* splits;  // ascending indices into the stretch last split
};

// Tolerances of the crossing: a crossing this close to a point reuses it; a crossing within one
// unit of parameter of a stretch's end splits at that end.
inline constexpr double kSyncReuseDist = 0.01;
inline constexpr double kSyncEndParam = 1.0;

// A new set with room for maximum lines and splits, lineCount = syncLineRead (a file that cannot
// be opened stored as 0). Null for a null or empty name, maximum < 1, no memory, or a damaged
// file (kSyncFileDamaged: refused by its line, the run must not go on without its lines).
SyncLineSet* connectSyncLinesNew(const char* fileName, int maximum);
// Releases the set and its arrays; accepts null.
void connectSyncLinesFree(SyncLineSet* set);

// Splits the stretch W where its moves cross the lines in plan view (a point is inserted when
// none lies within kSyncReuseDist), records the split indices ascending and, with rotate set,
// starts a closed stretch at the split nearest its start. Moves into or out of a gap point are
// not tested. Returns the number of split indices; 0 when the set has no lines; -1 when a point
// cannot be inserted. At capacity the splitting stops and the remaining crossings are not split.
int connectSplitAtSyncLines(SyncLineSet* set, PathList* stretch, int rotate);

// Records split g in ascending order (equal indices follow each other). Returns the new split
// count; -1 when the set is full.
int syncAddSplit(SyncLineSet* set, int g);
// The crossing c of move a..a+1 with its height interpolated by plan distance (point a for a move
// without plan length). Returns 1.
int syncCrossPoint(int a, const PathList* stretch, Point3D* out, const Point2D& c);
// The axis at the crossing V: axis a turned toward axis a+1 by the share of the move. Returns 1.
int syncCrossAxis(int a, const PathList* stretch, Point3D* out, const Point3D& v);
// The parameter at the crossing V, interpolated along move a..a+1. Returns 1.
int syncCrossParam(const PathList* stretch, int a, const Point3D& v, double* out);
// The index of the point at V: a or a+1 when V lies within kSyncReuseDist of it, else the index
// of a point inserted at parameter x (-1 when the insertion fails).
int syncInsertPoint(int a, const Point3D& axis, double x, PathList* stretch, const Point3D& v);
// A closed stretch (ends equal within 0.00001) with splits is rotated to start at the split point
// nearest its first point; the splits are renumbered and sorted, the parameters set by length.
// Returns 1 when rotated, else 0.
int syncRotateClosed(PathList* stretch, SyncLineSet* set);
