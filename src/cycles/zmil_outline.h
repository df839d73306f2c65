// zmil_outline.h - exchange-file writers for stock outlines: the outline of the stock at a level,
// the toolpath runs of a level as thinned or fitted contours, the merge of two exchange files, and
// the pieces that the level outline builders join. They write the contour objects of the level
// pocketing's exchange file (its header, "stock" contours with their side of compensation) and
// serve diagnostics: no cycle calls them.
//
// Process state: the end point of the last element written by zmilWriteOutlineElem (used to join
// consecutive element groups); zmilOutlineResetState clears it.
#pragma once

#include <cstdio>

#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "geometry/vec.h"

// Contour tree of a stock dump: a contour, its first child and a further contour.
struct ZmilStockTree {
  int count;
  Seg2D* segments;
  ZmilStockTree* child;
  ZmilStockTree* next;
};

// Appends ("a+") the tree to the exchange file path. Returns 1; 0 without a tree; -1 when the file
// cannot be opened.
int zmilDumpStockXchg(const char* path, const ZmilStockTree* tree);
// Writes the contour, then its child tree, then the further contour. Returns 1; 0 for an empty
// contour.
int zmilDumpStockContour(std::FILE* f, const ZmilStockTree* tree);

// Merges source into target: when target does not exist, source is renamed to it; otherwise every
// line of source from the first line holding "oContour" on is appended to target. Returns 1; 0 for
// an empty source name; -29 for an empty target name; -1 when a file cannot be opened or renamed,
// or memory fails for a line (the target keeps what was appended before it).
int zmilAppendXchgFile(const char* target, const char* source);

// Writes ("wt") the header, the stock outline as "stock" and each toolpath run of segments (runs:
// segments each starting within 0.00001 of the previous end; shorter segments skipped) thinned
// with longest chord 1000 and deviation "*PRECISION", ids "1", "2", ... Returns 1; -1 when the
// file cannot be opened or memory runs out.
int zmilWriteStockXchg(const char* path, const Seg2D* outline, int count, const Seg3List* segments);
// "oContour(id[...]){", the stock mark for "stock", the side line, the segments with 8 decimals.
// Returns 1; 0 for count 0.
int zmilWriteStockRecord(const char* id, std::FILE* f, const Seg2D* segments, int count);
// Thins the chain in place: an inner vertex is dropped when every vertex between its nearest kept
// neighbours lies within deviation of their chord (at most longestChord long) and ahead of the
// chord's start (cosine at least 0.5); a chord shorter than 0.00001 drops it at once. The kept
// vertices are packed into segments. Returns the new count; -1 without memory.
int zmilThinChain(Seg2D* segments, int count, double longestChord, double deviation);
// The nearest kept vertices before and after index (keep flags of count vertices). Returns 0; -1
// when there is none on a side.
int zmilNearestKept(const unsigned char* keep, int count, int index, int* previous, int* next);

// As zmilWriteStockXchg, each run fitted into lines and arcs (tolerance "*PRECISION") and written
// with zmilWriteStockLevel at the z of the first segment.
int zmilWriteStockArcs(const char* path, const Seg2D* outline, int count, const Seg3List* segments);
// Elements first..end-1 as a contour: lines "oL", arcs "oA" with "o[+]" counter-clockwise and
// "o[-]" clockwise. Returns 1; 0 when first >= end.
int zmilWriteStockLevel(const char* id, std::FILE* f, const LineArcList* list, int first, int end,
                        double z);

// The head of an outline contour (with "  vzconst(...)") and its end. Return 1.
int zmilWriteOutlineHead(std::FILE* f, const char* id, double z);
int zmilWriteOutlineEnd(std::FILE* f);
// Elements first..end-1, the first in full form (its start moved onto the last written end when
// within 0.01 of it). Returns 1; 0 when first >= end.
int zmilWriteOutlineElem(const char* id, std::FILE* f, const LineArcList* list, int first, int end);

// The segments of the closed chain between contour parameters a and b (forward, wrapping when
// b < a), the end pieces cut at the parameters, into out (room for chain->count + 2). Returns the
// count; 0 for a = b, negative parameters or parameters beyond the chain.
int zmilChainPiece(const Kont2D* chain, double a, double b, Seg2D* out);

// Merges the chain (each segment starting where the previous ended) into lines only: a line runs
// from a vertex as far as every vertex between stays within tolerance of it. Appends the lines to
// out. Returns 1; -1 without memory or for a null argument.
int zmilMergeChainLines(const Seg2D* segments, int count, double tolerance, Seg2List* out);

// Test seam and run-start reset: no element written yet.
void zmilOutlineResetState();

// Result code for an empty target name.
inline constexpr int kZmilNoTarget = -29;

// ---- level outlines -----------------------------------------------------------------------------
// No cycle writes level outlines: the writers below have no caller in the library. The outlines
// of rest-stock pockets (the only ones that would set the clip flag of zmilWriteClipRecord) are
// not built, since how such an outline is drawn from a pocket is given only by name.

// The outlines of the machined area of a level from the stock outline O (count segments) and the
// level's toolpath segments: each open run cuts O where its ends project onto it; a contour goes
// along O from a run's end to the next cut (enclosed in clip marks), along the run starting there,
// and so on round to where it began; each closed run is a contour of its own. With flag the
// pieces are fitted to lines and arcs (O within 0.05, runs within "*PRECISION"). O is oriented to
// "*SEITE" (and turned once more with "*STOCK_MODE" 1). Without toolpath segments only O is
// written. Returns 1; 2 when a run meets O tangentially; -1 when the file cannot be written or
// memory runs out.
int zmilLevelOutlines(const char* path, const Seg2D* outline, int count, const Seg3List* segments,
                      int flag);
// The level outlines of two toolpath lists: b's runs, then a's, each as in zmilLevelOutlines but
// without the tangency check (the result is never 2) and with ids running on across both; O is
// oriented by the opposite rule (reversed when "*SEITE" is 1 and O counter-clockwise, or 2 and
// clockwise) and not turned for "*STOCK_MODE". A list without open runs does not decide on O by its
// lowest loop: zmilLoopOrientation(a, b) does, and O comes last as "stock" when it answers 1 and a
// list of loops asked. Without toolpath segments in either list only O is written. Returns 1; -1
// when the file cannot be written or memory runs out.
int zmilLevelOutlines2(const char* path, const Seg2D* outline, int count, const Seg3List* a,
                       const Seg3List* b, int flag);
// The same operation under its second name.
int zmilLevelOutlines6(const char* path, const Seg2D* outline, int count, const Seg3List* a,
                       const Seg3List* b, int flag);
// The loops (closed runs) of both lists that lie inside no other loop of either: 1 when such a loop
// of first runs against the side of compensation (clockwise with "*SEITE" 1, counter-clockwise
// with 2) or such a loop of second runs with it; 0 otherwise; -1 without memory.
int zmilLoopOrientation(const Seg3List* first, const Seg3List* second);
// As zmilLevelOutlines without the flag, the pieces merged into lines only (tolerance
// "*PRECISION") and written with six decimals. The two are one operation under two names.
int zmilLevelOutlines3(const char* path, const Seg2D* outline, int count, const Seg3List* segments);
int zmilLevelOutlines5(const char* path, const Seg2D* outline, int count, const Seg3List* segments);
// As zmilWriteStockLevel, with " vclip(true)" after the head and " vclip(false)" before the closing
// "}" while the module's clip flag is set (only the rest-stock outlines, not part of the library,
// would set it).
int zmilWriteClipRecord(const char* id, std::FILE* f, const LineArcList* list, int first, int end,
                        double z);
// As zmilLevelOutlines; afterwards, when bit value 4 of "*GRDRAW" is set, "tmp.qdx" of the work
// directory "*TMP_DIR" is copied to "<n>.qdx" there (n a counter from 0 for the process).
int zmilLevelOutlinesFiles(const char* path, const Seg2D* outline, int count,
                           const Seg3List* segments, int flag);
