// cut_run.h - the cut runs of a five-axis path: unbroken stretches of points whose class is
// neither a gap (2) nor a run end (10, the points the holder check removed). The tilt driver, the
// automatic strategy, head avoidance and the guide-path mode all cut a path by this one rule.
#pragma once

struct PathList;

// true when point i of path breaks a cut run: its class is 2 (gap) or 10 (run end).
bool tiltBreaksCutRun(const PathList* path, int i);
// The next cut run at or after start (a negative start counts as 0): points whose class is
// neither 2 (gap) nor 10 (run end), unbroken. Returns 1 with first and last; 0 when there is none
// (start at or past the end) or an argument is null.
int tiltNextCutRun(int start, const PathList* path, int* first, int* last);
// The last cut run of the path, by the same rule. Returns 1 with first and last; 0 when the path
// is empty, null or has no cut point.
int tiltLastCutRun(int* first, const PathList* path, int* last);
