// connect_splice.h - putting a processed run back into its path, and the segment-tilt switch that
// fixes the tilt of every fixed-axis segment axis to the run's tilt angle. The tilt driver, the
// fixed-axis segmentation and the emitter's connect macros share both.
#pragma once

struct PathList;

// Replaces points first..last of path by all points of run. Run point i takes the parameter
// P(first) + (Q(i) - Q(0)) (P(last) - P(first)) / (Q(end) - Q(0)), so the run fills exactly the
// parameter interval it replaces, rising or falling as the path does; when the run's first and
// last parameters are equal, every point takes P(first). Positions, codes, axes and axis-set bytes
// are copied; a run without axes gives the vertical axis and byte 0. An empty run removes the
// points. Returns 1; -1 when the path cannot grow (path unchanged); -20 for a null list, the same
// list twice or first..last not a range of the path.
int connectSpliceRun(PathList* path, int first, int last, const PathList* run);

// Switches the segment tilt on: segment axes take the tilt angle tilt (radians); stores cos(tilt).
void connectSetSegmentTilt(double tilt);
// The segment-tilt flag (0 or 1); cosine (when not null) = the stored cosine.
int connectGetSegmentTilt(double* cosine);

// Run-start reset: the segment tilt is off.
void connectSpliceResetState();
