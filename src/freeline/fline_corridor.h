// fline_corridor.h - the free-line corridor record: one fitting problem as parallel arrays of
// parameter, lower and upper bound, fitted output and inserted flag, with creation, release,
// scaling, insertion, growth, merging of a point list, and two debug dumps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/vec.h"

struct FreeLineCorridor {
  std::int32_t MaxCount;        // room of each of the five arrays, in entries
  std::int32_t Count;           // entries in use
  double Eps;                   // merge distance along the parameter; 0.05 at creation
  std::int32_t Inserted;        // entries added by insertion or merging
  double* Para;                 // parameter of each entry, ascending
  double* Plower;               // lower bound at the entry
  double* Pupper;               // upper bound at the entry
  double* Pout;                 // output value at the entry
  std::int32_t* InsertedFlags;  // 1 added by insertion or merging, 0 a sample of the creator
};
static_assert(offsetof(FreeLineCorridor, MaxCount) == 0 && offsetof(FreeLineCorridor, Count) == 4 &&
              offsetof(FreeLineCorridor, Eps) == 8 && offsetof(FreeLineCorridor, Inserted) == 16 &&
              offsetof(FreeLineCorridor, Para) == 24 && offsetof(FreeLineCorridor, Plower) == 32 &&
              offsetof(FreeLineCorridor, Pupper) == 40 && offsetof(FreeLineCorridor, Pout) == 48 &&
              offsetof(FreeLineCorridor, InsertedFlags) == 56 && sizeof(FreeLineCorridor) == 64);

// Merge distance of a new record.
inline constexpr double kFlineCorridorEps = 0.05;

// A new record of count entries with room for 4 x count: the first count entries of every array
// 0, Eps 0.05, Inserted 0. Null when count < 1 or memory runs out.
FreeLineCorridor* flineCorridorNew(int count);
// Releases every array present, then the record; null is accepted.
void flineCorridorFree(FreeLineCorridor* corridor);
// Multiplies Plower, Pupper and Pout of the first Count entries by factor (Para stays). Returns
// Count (0 for a null record).
int flineCorridorScale(FreeLineCorridor* corridor, double factor);
// Inserts the entry (x, output y) before every entry whose parameter is at least x - 0.00001, with
// bounds interpolated between its neighbours (copied from the one neighbour at either end) and
// flag 1. A full record grows to max(1.5 MaxCount, MaxCount + 1, 4) first. Returns 1; -1 for a
// null record or when it cannot grow (the record then keeps its old room and entries).
int flineCorridorInsert(FreeLineCorridor* corridor, double x, double y);
// Makes room for n entries (nothing when n < MaxCount). Returns 1; -1 for a null record or when a
// reallocation fails (MaxCount then stays; arrays already grown keep their larger room).
int flineCorridorGrow(FreeLineCorridor* corridor, int n);
// Merges n points (triples of parameter, value, unused) into the record from entry from on: the
// samples keep their parameter, bounds and flag with the output interpolated on the points; the
// points farther than Eps from the last entry (and the last point) come in with interpolated
// bounds and flag 1. Returns 1 (also at once for n < 1); -1 for a null record, null points, an
// empty record, ends that miss Para[0] or Para[Count-1] by more than 0.001, or no memory (the
// record is then unchanged).
int flineCorridorMergePoints(FreeLineCorridor* corridor, int from, const double* points, int n);
// Writes the problem dump name + ".txt" (the call and its settings) and name + ".bnd" (the two
// bounds as boundary blocks). svec may be null (written as 0,0). Returns 1; -1 for a null record
// or name, or when a file could not be written (the other is still written).
int flineCorridorDump(const FreeLineCorridor* corridor, const char* name, double ys, double ye,
                      const double* svec, double eps, double mindist);
// Writes one line per entry into file opened with mode: "X<para>" (xOnly) or "X<para> Y<out>
// ,Z 0.0", inserted entries marked " /*inserted*/ " or left out (skipInserted); header first
// when asked. Returns 1; 0 for a null record, file name or mode; -1 when the file cannot be
// opened.
int flineCorridorDumpPoints(const FreeLineCorridor* corridor, const char* fileName,
                            const char* mode, int xOnly, int skipInserted, int header);
