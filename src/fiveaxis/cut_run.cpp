// cut_run.cpp - the cut-run search of the five-axis code, forwards and backwards.
#include "fiveaxis/cut_run.h"

#include "geometry/path_list.h"

// Class 2 (gap) and class 10 (run end) are the only classes that end a run; every other class
// counts as a cut point.
bool tiltBreaksCutRun(const PathList* path, int i) {
  const int cls = pathListClass(path, i);
  return cls == kPathClassGap || cls == kPathClassHolder;
}

// Skips breaking points from start, then extends while the next point does not break. For example,
// classes cut, gap, cut, cut, gap scanned from 0 give 0..0, and scanned from 1 give 2..3.
int tiltNextCutRun(int start, const PathList* path, int* first, int* last) {
  if (path == nullptr || first == nullptr || last == nullptr) return 0;
  int i = start < 0 ? 0 : start;
  while (i < path->count && tiltBreaksCutRun(path, i)) ++i;
  if (i >= path->count) return 0;
  *first = i;
  while (i + 1 < path->count && !tiltBreaksCutRun(path, i + 1)) ++i;
  *last = i;
  return 1;
}

int tiltLastCutRun(int* first, const PathList* path, int* last) {
  if (first == nullptr || last == nullptr || path == nullptr || path->count < 1) return 0;
  // Walks back from the end past breaking points to fix last, then back while the previous point
  // is a cut point to fix first.
  int i = path->count - 1;
  while (i >= 0 && tiltBreaksCutRun(path, i)) --i;
  if (i < 0) return 0;
  *last = i;
  while (i > 0 && !tiltBreaksCutRun(path, i - 1)) --i;
  *first = i;
  return 1;
}
