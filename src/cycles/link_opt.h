// link_opt.h - the link-order optimiser: the order in which directed paths (each with an entry and
// an exit point) are machined so that the rapid links between them are short. A link runs in the
// plane from the exit of one path to the entry of the next; the link from the start point to the
// first path is not part of the length. The roughing controller orders the flat regions of each
// level of its flat-plane pass through linkOptOrderByLevel.
//
// The optimiser is a small class: the class record StandardLPathOptimizer with its table of
// operations, instances with a strategy number each (the handle's instance uses strategy 3:
// nearest neighbour, then stretch reversal and relocation), and a handle that wraps one instance
// and one user pointer per path. The other strategies and the problem dump are in
// link_opt_strategies.*; their entry points are declared here so that the class record can name
// them.
//
// Process state: the search breadth written by every optimise call, the lower bound of the last
// solve and the level tolerance of linkOptOrderByLevel (0.5). linkOptResetState puts them back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "geometry/kont2d.h"
#include "geometry/vec.h"

struct LinkOptInstance;

// The class record: name, base class (none), initialised flag, then the operation slots.
struct LinkOptClass {
  const char* name;
  const LinkOptClass* base;
  std::int32_t initialised;
  void (*classInit)(LinkOptClass* cls);
  LinkOptInstance* (*newInstance)(LinkOptClass* cls, const char* name);
  void (*reset)(LinkOptInstance* inst);
  void (*free)(LinkOptInstance* inst);
  // exit triple first, then the entry triple
  int (*addPath)(LinkOptInstance* inst, double ex, double ey, double ez, double nx, double ny,
                 double nz);
  int (*setStart)(LinkOptInstance* inst, double x, double y, double z);
  LinkOptInstance* (*invalidate)(LinkOptInstance* inst);
  void (*length)(LinkOptInstance* inst);
  void (*optimise)(LinkOptInstance* inst);
  int (*dump)(LinkOptInstance* inst, std::FILE* file, int full);
};

// The class of every optimiser the library makes ("StandardLPathOptimizer").
LinkOptClass* linkOptStandardClass();

struct LinkOptInstance {
  char* name;  // heap copy
  LinkOptClass* cls;
  std::int32_t strategy;
  std::int32_t count;
  std::int32_t capacity;  // grown in steps of 16
  Point3D* exits;
  Point3D* entries;
  std::int32_t* order;  // path indices in machining order
  std::int32_t startSet;
  double start[3];
  std::int32_t lengthValid;
  double length;
  void* work;  // freed with the instance
};

// The handle the callers use.
struct LinkOptHandle {
  std::int32_t userCount;
  std::int32_t userCapacity;
  void** users;  // one per added path, in the order of adding
  LinkOptInstance* inst;
  std::int32_t iterating;
  std::int32_t iterIndex;
};

// ---- the handle ---------------------------------------------------------------------------------

// New handle: instance "DLO", strategy 3, start point (0, 0, 0) set, no paths. Null without memory.
LinkOptHandle* linkOptNew();
// Frees the instance, the user pointers and the handle; null is ignored.
void linkOptFree(LinkOptHandle* handle);
// Sets the start point. Returns 1; 0 for a null handle. Ends an iteration.
int linkOptSetStart(LinkOptHandle* handle, double x, double y, double z);
// Adds a path entered at (nx, ny, nz) and left at (ex, ey, ez) with its user pointer. Returns 1;
// 0 for a null handle, an instance of another class, or no memory. Ends an iteration.
int linkOptAddPath(LinkOptHandle* handle, double nx, double ny, double nz, double ex, double ey,
                   double ez, void* user);
// Orders the paths (linkOptSolve). Returns 1; 0 for a null handle. Ends an iteration.
int linkOptRun(LinkOptHandle* handle);
// The user pointer of the first path of the order (starting an iteration), then of the next one;
// null at the end (which ends the iteration) or when no iteration is going on.
void* linkOptFirst(LinkOptHandle* handle);
void* linkOptNext(LinkOptHandle* handle);

// Stores the lower bound, optimises and measures. Returns 1 with *length the link length; 0 with
// *length 0 when the instance or its class is missing.
int linkOptSolve(LinkOptInstance* inst, double* length);

// ---- the class operations ----------------------------------------------------------------------

void linkOptClassInit(LinkOptClass* cls);
// New instance of cls named name (a copy), strategy 3, no paths. Null without class or memory.
LinkOptInstance* linkOptInstanceNew(LinkOptClass* cls, const char* name);
// Frees the arrays: no paths, no start, no valid length.
void linkOptInstanceReset(LinkOptInstance* inst);
void linkOptInstanceFree(LinkOptInstance* inst);
// Appends a path (exit triple first). Returns 1; 0 when the arrays cannot grow: every path is
// then dropped (count and capacity 0).
int linkOptInstanceAddPath(LinkOptInstance* inst, double ex, double ey, double ez, double nx,
                           double ny, double nz);
// Returns 1.
int linkOptInstanceSetStart(LinkOptInstance* inst, double x, double y, double z);
// Clears the start flag and the length flag when a start was set. Returns inst.
LinkOptInstance* linkOptInstanceInvalidate(LinkOptInstance* inst);
// Stores the link length of the current order (the start link not counted) and marks it valid.
void linkOptInstanceLength(LinkOptInstance* inst);
// Sets the search breadth and runs the instance's strategy: 2 nearest neighbour; 3 nearest
// neighbour and improvement; 4 nothing; the others in link_opt_strategies.cpp.
void linkOptInstanceOptimise(LinkOptInstance* inst);
// The problem dump (link_opt_strategies.cpp). Returns 1.
int linkOptInstanceDump(LinkOptInstance* inst, std::FILE* file, int full);

// The forwarding operations: the slot of the instance's class. Null or 0 without class or
// instance.
LinkOptInstance* linkOptForwardNew(LinkOptClass* cls, const char* name);
void linkOptForwardFree(LinkOptInstance* inst);
int linkOptForwardAddPath(LinkOptInstance* inst, double ex, double ey, double ez, double nx,
                          double ny, double nz);
int linkOptForwardSetStart(LinkOptInstance* inst, double x, double y, double z);
int linkOptForwardLength(LinkOptInstance* inst);

// ---- the algorithms
// ------------------------------------------------------------------------------

// Plane distance from the exit of path a to the entry of path b.
double linkOptLink(const LinkOptInstance* inst, int a, int b);
// Sum over the paths of the shortest link from each to any other, less the largest of them.
double linkOptLowerBound(const LinkOptInstance* inst);
// Nearest-neighbour order from the start point (ties within 0.001 go to the entry that lies most
// in the direction of the previous link). Returns 1 when the new order was kept; 0 (old order
// kept) without paths or start, or when the new order is longer.
int linkOptNearestNeighbour(LinkOptInstance* inst);
// Stretch reversal and relocation, at most two sweeps. Returns 1 when a shorter order was kept.
int linkOptImprove(LinkOptInstance* inst);

// The doubly linked list of path indices that the improvement passes work on: node i is path i.
struct LinkOptList {
  std::int32_t head;   // -1 when empty
  std::int32_t* next;  // -1 at the end
  std::int32_t* prev;  // -1 at the head
  std::int32_t size;   // nodes in the list
};
// A list of the instance's current order (null without memory); freed with linkOptListFree.
LinkOptList* linkOptListNew(const LinkOptInstance* inst);
void linkOptListFree(LinkOptList* list);
// Writes the list into the instance's order. Returns 1; 0 when the list does not hold every path
// (the order is then unchanged).
int linkOptListToOrder(const LinkOptList* list, LinkOptInstance* inst);
// Takes node out of the list / puts it in front of before (-1: behind the last node).
void linkOptListUnlink(LinkOptList* list, int node);
void linkOptListInsertBefore(LinkOptList* list, int node, int before);

// Moves each path to its cheapest place. Returns 1 when the gains add up to more than 1e-8.
int linkOptInsertBest(LinkOptInstance* inst, LinkOptList* list, double sx, double sy);
// Reverses stretches whose two end links get shorter (at most 4 x count reversals per pass: the
// links inside a stretch are not weighed, so the pass could otherwise go round for ever). Returns
// 1 when a stretch was reversed; 0 with fewer than 5 paths.
int linkOptReverseStretches(LinkOptInstance* inst, LinkOptList* list);
// 1 when reversing b..c between a and d shortens the two end links by more than 1e-8.
int linkOptGainOfSwap(int a, int d, const LinkOptInstance* inst, int b, int c);

// ---- ordering outlines ------------------------------------------------------------------------

// Orders a list of outlines (linked by next) group by group: a group is the outlines whose z lies
// within the level tolerance of the group's first outline. Each group is ordered on its own from
// the same start point; prev fields follow the new list. Returns 1; -1 for an empty list or when a
// group fails (that group and the rest keep their order).
int linkOptOrderByLevel(Kont2D** head, const Point3D& start);
// Orders one group: each outline with segments is a path from the start of its first segment to
// that segment's end; outlines without segments follow at the end in their order. Messages 1450
// and 1451 frame the optimisation. Returns 1; -1 for an empty group or on failure (the group is
// then left as it was).
int linkOptOrderGroup(Kont2D** head, const Point3D& start);
void linkOptSetLevelTol(double tolerance);
double linkOptGetLevelTol();

// ---- module state -------------------------------------------------------------------------------

int linkOptBreadth();
void linkOptSetBreadth(int breadth);
double linkOptStoredLowerBound();
// Run-start reset and test seam: breadth 20, lower bound 0, level tolerance 0.5.
void linkOptResetState();

inline constexpr double kLinkOptLevelTol = 0.5;
inline constexpr double kLinkOptGainTol = 1e-8;
inline constexpr double kLinkOptTieTol = 0.001;
inline constexpr double kLinkOptFar = 9.9e30;
inline constexpr int kLinkOptMsgStart = 1450;
inline constexpr int kLinkOptMsgEnd = 1451;
