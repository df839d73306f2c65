// fline_ends.h - the straight end pieces of the spline mode of the corridor fit: normalised end
// directions and the corridor's gap measures, the lines laid from the prescribed end values
// along those directions, and the first step off a vertical or too short end piece.
#pragma once

#include "freeline/fline_corridor.h"

// Shortest straight end piece, in plane length.
inline constexpr double kFlineMinEndPiece = 0.35;
// The fit's gap cap.
inline constexpr double kFlineGapCap = 10.0;

// The band of one end: a level line admissible with a margin, and where it closes.
struct FlineEndBand {
  double lo = 0.0;     // lowest admissible level
  double hi = 0.0;     // highest admissible level
  double level = 0.0;  // the level chosen
  int index = -1;      // sample where the band closes, -1 when it never does
};

// The state of both end pieces in the work corridor's index space.
struct FlineEnds {
  double sdir[2] = {1.0, 0.0};
  double edir[2] = {-1.0, 0.0};
  int sflag = 0;
  int eflag = 0;
  int first = 0;
  int last = 0;
  int clip[2] = {0, 0};        // start and end clip indices
  double clipVal[2] = {0, 0};  // the values there
  FlineEndBand band[2];        // start and end bands
  int inserted = 0;            // samples were added to the work corridor
};

// Normalises the given directions (start forwards, end backwards, x at least 0.005 away from 0)
// and measures the corridor over first .. last: the narrowest gap *g (capped at 10), the gap
// measure *p, the base step and the clearance ratio *q of the end values (at most 1; the caller
// passes 1). Returns 1; 0 when a given direction has zero length.
int flinePrepareEnds(const double* lower, const double* upper, int first, int last, double ys,
                     double ye, double* g, double* p, double* step, double* q, double* sdir,
                     double* edir);

// Lays the end pieces into the work corridor's Pout with margins c (pieces) and d (bands) and
// fills ends (directions and flags on entry). Samples may be inserted. Returns 1; 0 when an end
// value lies outside the corridor, no admissible first step exists, a piece is shorter than
// kFlineMinEndPiece, or the corridor cannot grow.
int flineEndPieces(FreeLineCorridor* work, double ys, double ye, double c, double d,
                   FlineEnds* ends);

// The first step off the start (flineStartStep) or back from the end (flineEndStep, negative):
// towards the level, or towards the bound on the direction's side less the margin; a horizontal
// direction runs to where the side's bound (1 upper, else lower) meets the end value. Returns 1.
int flineStartStep(const double* dir, double ys, double level, const double* x, const double* lower,
                   const double* upper, int first, double margin, int side, double* step,
                   double* target);
int flineEndStep(const double* dir, double ye, double level, const double* x, const double* lower,
                 const double* upper, int last, double margin, int side, double* step,
                 double* target);

// The point where the line from (Para[index], value) along dir meets the bound of side (1 upper,
// else lower) less margin, within the interval to the next sample in dir's x sense. Returns 1
// with (*px, *py); 0 when there is none at least 0.99 along the direction.
int flineMinLenPoint(const FreeLineCorridor* work, int side, int index, double value,
                     const double* dir, double margin, double* px, double* py);

// The offset (*dx, *dy) from the end sample endIdx towards the clip index and the sample *index
// at or before its end: result 1 to place a sample at the offset's end after *index, 2 to set
// the value at *index.
int flineStartRefine(const double* dir, double level, double factor, const double* x,
                     const double* y, int endIdx, int clipIdx, double tol, int* index, double* dx,
                     double* dy);
int flineEndRefine(const double* dir, double level, double factor, const double* x, const double* y,
                   int endIdx, int clipIdx, double tol, int* index, double* dx, double* dy);
