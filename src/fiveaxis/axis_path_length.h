// axis_path_length.h - the length of a stretch of a toolpath, as the five-axis control measures
// kept runs and smoothing intervals.
#pragma once

struct PathList;

// The sum of the 3D lengths of the segments from point first to point last; 0 when last is not
// above first, and for a null path. Indices are clamped to the path.
double axisPathLength(int last, int first, const PathList* path);
