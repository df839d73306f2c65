// link_opt_strategies.h - the link-order optimiser's further strategies (chosen by an instance's
// strategy number; the library's own handle always uses strategy 3) and its problem dump into an
// exchange file: plain nearest neighbour, cheapest insertion with window sweeps, the breadth
// sweep, and an exhaustive search over successor choices for a few paths.
//
// Console lines of the exhaustive search and its spinner go to standard error, never to standard
// output (which may carry the POF text of a run).
#pragma once

#include "cycles/link_opt.h"

// Strictly nearest entry first (the first one found on equal distance). Needs a start point.
// Returns 1 when the new order was kept (it is not longer than the old one).
int linkOptStrategy103(LinkOptInstance* inst);
// Cheapest insertion (flag 1) or one relocation pass (flag 0), then three window sweeps. Returns 1
// when a shorter order was kept.
int linkOptStrategyMulti(LinkOptInstance* inst, int construct);
// Cheapest insertion, then the second window sweep until three sweeps in a row change nothing.
// Returns 1 when a shorter order was kept.
int linkOptStrategy8(LinkOptInstance* inst);
// The breadth sweep: strategyMulti at breadths 1 up to the search breadth, each from the order
// the sweep began with; the best order stays. Returns 1 when a shorter order was found; 0 also
// when the order lies within 0.001 of the lower bound already.
int linkOptStrategy7(LinkOptInstance* inst, int repeat);

int linkOptImproveWindow(double sx, double sy, LinkOptList* list, LinkOptInstance* inst);
int linkOptImproveWindow2(double sx, double sy, LinkOptList* list, LinkOptInstance* inst);
// Moves runs of runLength paths (2 <= runLength <= count - 1), forward or reversed, to their
// cheapest place. Returns 1 when a run was moved.
int linkOptRelocateRuns(LinkOptInstance* inst, LinkOptList* list, double sx, double sy,
                        int runLength);
// Moves runs of three paths, in the cheapest of their six orders, to their cheapest place.
// Returns 1 when a run was moved; 0 with fewer than 4 paths.
int linkOptReorderTriples(LinkOptInstance* inst, LinkOptList* list, double sx, double sy);

// ---- exhaustive search (strategy 6) -------------------------------------------------------------

// Paths above which strategy 6 runs strategy 3 instead: the search grows as n^n.
inline constexpr int kLinkOptExhaustiveMax = 10;

struct LinkOptDistPair {
  int path;
  double dist;
};
// Row i: one pair per path, sorted by distance (its own pair (i, 0) first).
struct LinkOptDistTable {
  int count;
  LinkOptDistPair* pairs;  // count rows of count pairs
};
LinkOptDistTable* linkOptDistTableNew(int count, const Point3D* exits, const Point3D* entries);
void linkOptDistTableFree(LinkOptDistTable* table);
// Sorts pairs first..last (inclusive) of a row by distance, a path's own pair first on equal
// distance, else the lower path first.
void linkOptDistRowsSort(LinkOptDistPair* row, int first, int last);
// Sorts every row; returns the completion line (at least 1): the first rank behind the rows' own
// pairs up to which the rows' pairs name every path.
int linkOptExhaustiveStep(LinkOptDistTable* table);
// -1 when the digits (rank of each path's successor) form one tour through every path; else the
// digit position where the choice fails.
int linkOptDistTableCheck(const int* digits, const LinkOptDistTable* table);

struct LinkOptOdometer {
  int count;
  int max;
  int atMax;  // digits that have reached the maximum
  int* digits;
};
LinkOptOdometer* linkOptOdometerNew(int count, int max);
void linkOptOdometerFree(LinkOptOdometer* odometer);
int* linkOptOdometerDigits(LinkOptOdometer* odometer);
// The next digit array (the last digit counts fastest); when every digit has reached the
// maximum, the maximum grows by one (up to count - 1) and the digits start again. Null when
// exhausted.
int* linkOptOdometerNext(LinkOptOdometer* odometer);
// Skips every choice that shares the digits up to position with the current one.
int* linkOptOdometerNext2(LinkOptOdometer* odometer, int position);
// Strategy 6; returns 1. The order stays when the search is stopped by the interrupt check.
int linkOptExhaustive(LinkOptInstance* inst);
