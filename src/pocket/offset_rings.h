// offset_rings.h - the rings of one pocketing level: the outer contour offset inward step by step,
// a ring around each island growing outward, the two merged where they meet, and every ring made a
// node of the nesting tree related to the rings it was built from. The contour-parallel strategies
// turn the pocket in layer MAIN (contour 0 the outer contour, then the islands) into these rings.
// Layers: GKT the tool-centre contours around the islands and later their next rings; SPAN the
// rings of the outer side still to be offset (the last one next); INSEL the first ring around each
// island; TEMP scratch of the regrouping.
// A ring header's group is its tree node once it has one, 0 for a new ring, and negative for a
// ring or island contour consumed by a merge; element tags name the rings an element came from.
#pragma once

#include <source_location>

#include "pocket/contour_element.h"
#include "pocket/layer_store.h"

// The work limit of the ring loops: the most steps of one merge (a contour taken, or an island
// contour compared with it), the most island contours moved out of GKT, and the most passes of the
// successive rings and of the open-pocket rings. Beyond it the level fails with code
// kPockCodeRingLimit ("1511", an internal fault): the work stopped, not the memory. Departure: the
// level said 3020 ("1103", not enough memory), which sent a user looking for memory that was there.
inline constexpr long kRingMaxIterations = 1000000;
// The limit in force: kRingMaxIterations unless a test lowered it.
long ringMaxIterations();
// Test seam: sets the limit (below 1: kRingMaxIterations again) and returns the one it replaces.
// The run-start reset leaves it alone, so that a test can set it around a whole run; the test puts
// it back.
long ringSetMaxIterations(long limit);
// Memory that runs out inside a ring step (a buffer of its own, std::bad_alloc) fails it with
// code 3020 and -1: no exception leaves these functions. Test seam: the n-th scratch borrow of
// the ring steps from now fails so (n below 1: none); the run-start reset leaves it alone.
void ringTestFailBorrowAt(long n);
// Sends code kPockCodeRingLimit and records the failure at the caller's line (the loop that
// stopped). Returns -1.
int ringLimitReached(std::source_location at = std::source_location::current());
// Retries of an island contour within one merge.
inline constexpr int kRingMaxRetries = 10;

// The pocket cycle's parameters that the ring builders read.
struct RingSettings {
  int filletCorners = 0;             // "filletCorners": round ring corners
  double filletRadius = 0.0;         // "filletRadius"
  int reduceContours = 0;            // "reduceContours": reduce the first rings
  int forceInside = 0;               // "forceInside": island rings enter the tree reversed
  int collecting = 0;                // the output collects rings (strategy "outsideIn")
  double firstStepCorrection = 0.0;  // set by the start-point strategy for the next pass
  double diameterRatio = 1.0;        // effective-diameter ratio of the cutter
};
// The settings, for reading and setting.
RingSettings& ringSettings();

// Fills GKT with the tool-centre contours of the islands (MAIN 1 and on), each offset by R + its
// allowance to the side its leftSide chooses; side is not read. Returns 1; -1 when an offset or
// insertion fails.
int ringOffsetIslands(double r, const double* allowances, int side);
// Builds the first outer rings in SPAN and the island rings in INSEL with their tree nodes, and
// the next island rings in GKT. Returns 1; 0 when the outer contour offsets to nothing; -1 on
// failure.
int ringBuildSpans(double r, double allowance0, double zm, int side);
// Merges the last first contours of layer name with the contours of GKT. Mode 1 relates and marks
// for the tree (a ring inside an island ring is dropped, island contours crossing a ring are
// merged into it and consumed); mode 0 resolves island contours among themselves. Returns the
// number of contours of name that take part after the merges; -1 on failure (3030 for more than
// 5000 intersections, kPockCodeRingLimit when the merge does not settle within ringMaxIterations).
int ringMergeIslandContours(const char* name, double dist, int first, int parentNode, int mode);
// Re-offsets GKT contour position by -0.0006 while offsetFollowFailed is set and replaces it when
// that yields exactly one loop. Returns 1 replaced; 0 not; -1 when the offset fails.
int ringRetryGkt(int position);
// Generates all further rings from SPAN and GKT (one pass with once 1); side is not read. Returns
// 1 when done; the error of ringSeedFromIsland; -1 on failure (kPockCodeRingLimit when the passes
// do not end within ringMaxIterations).
// A ring whose next offset comes out empty only after the offset's retries (or whose loops, taken
// at a changed distance, are all refused) although its offset does not vanish
// (contOffsetVanishes) ends its branch as before and sets ringStoppedEarly.
int ringBuildSuccessive(double step, int side, int once);
// 1 when a ring of the current level stopped before its part of the pocket was used up (see
// ringBuildSuccessive): the rings leave stock that the level must clear another way. 0 at the
// start of every level (ringOffsetIslands) and after ringSettingsResetState.
int ringStoppedEarly();
// Moves one island ring from GKT to SPAN when SPAN has run empty. Returns 0; -1 when GKT is empty
// or a step fails.
int ringSeedFromIsland(double step);
// Merges the GKT contours among themselves, makes them tree nodes and replaces them by their next
// rings; side is not read. Returns 1; -1 on failure.
int ringRegroupGkt(double step, int side);
// In stock mode, 1 when the contour lies inside a contour of layer name that carries the stock
// mark and whose ccw differs from its leftSide; else 0.
int layerContourInsideMarked(const ContourElement* elements, int n, const char* name);

// Test seam: settings back to their load values.
void ringSettingsResetState();
