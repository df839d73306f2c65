// rough5x_blend.h - the three- or five-axis decision of a roughing run and the blending of a
// tilted run back to the vertical axis: a run is cut with a vertical tool wherever the holder is
// free, and keeps the tilt of the strategies only where a vertical holder would collide, fading
// back to vertical over the fan distance along the path.
//
// Lengths are scaled (tool radius 10). Run state (rough5xResetState): the debug-files switch.
#pragma once

#include <cstdio>
#include <vector>

#include "cycles/machining_params.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// Asks both three-axis holder checks (point grid and holder drop, mark mode, quiet, colliding
// stretches widened by the cutter radius). Returns 1 when both find the run free (every class
// byte cleared); 0 when the first one collides (every class byte cleared) or when only the second
// one does (its marks, class 10, stay for the caller).
int rough5xHolderFree(const SurfaceModel* model, MachiningParams* params, PathList* run);

// The points of run where a vertical tool's holder meets the part: both three-axis checks in mark
// mode on a copy, quiet (colliding stretches widened by the cutter radius); run itself is left as
// it is. Returns 1 (marked[k] 1 at each such point, 0 elsewhere); -1 without memory or for a null
// argument.
int rough5xVerticalMarks(const SurfaceModel* model, MachiningParams* params, const PathList* run,
                         std::vector<char>* marked);

// Keeps the tilted axes of a run only where a vertical holder collides. The parameters become
// cumulative lengths; the points where a vertical tool collides are found on a copy (both
// three-axis checks); unmarked stretches shorter than the fan distance a at the run's ends, or
// than 2a between two marked stretches, join them; an unmarked point at b < a from the nearest
// marked point along the path keeps f = (cos(pi b / a) + 1) / 2 of its tilt, any other becomes
// exactly (0, 0, 1). A run without a marked point becomes vertical. Every class byte is cleared.
// Returns 1; -1 without memory (the run unchanged) or for a null argument.
int rough5xBlendTilt(const SurfaceModel* model, MachiningParams* params, PathList* run,
                     double fanDistance);

// The vertical axis turned toward *axis by f times the tilt of *axis (f = 1 keeps it, f = 0 gives
// (0, 0, 1)); a vertical axis stays vertical.
void rough5xRampAxis(double f, Point3D* axis);

// Writes the moves of path into two exchange texts: a move whose end point is unmarked (class
// other than 10) into fileA, a marked one into fileB, each run of moves of one file as a contour
// block. Nothing is written when either file cannot be opened. Returns 1 written; -1 otherwise.
int rough5xDumpMasks(const char* fileA, const PathList* path, const char* fileB);

// The writer under rough5xDumpMasks: the moves points[k-1] -> points[k], k >= 1, go into fileB
// when toB[k] is non-zero, else into fileA. Returns 1 written; -1 a file does not open or an
// argument is null.
int rough5xDumpSplit(const char* fileA, const char* fileB, const Point3D* points,
                     const unsigned char* toB, int count);

// The debug files of the blending and the full-cut classification ("ok.qdx", "mask.qdx",
// "pnorm.qdx", "pfull.qdx", in the run's folder): written only while this switch is on (off at
// the start of every run; no key sets it).
void rough5xSetDebugFiles(int on);
int rough5xDebugFiles();
// The path of the debug file name in the run's folder (geoDumpPath). Returns 1; 0 when no run
// folder is open (nothing is then written) or it does not fit.
int rough5xDebugPath(char* out, std::size_t size, const char* name);

// Run-start reset: the debug switch off.
void rough5xResetState();
