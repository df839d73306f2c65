// kont_files.h - regions from boundary text files ("**BND" blocks of "X Y Z" point lines ended by
// "**END", "**WZ" marking tool-system coordinates), plain segment dumps of a region, and the
// building of nested, oriented and validated regions from point blocks, which the snapshot
// copies share.
#pragma once

#include <vector>

#include "geometry/kont2d.h"
#include "geometry/vec.h"

// Reads the regions of a boundary text file, whole or not at all. A block runs from a line
// holding "**BND" to a line holding "**END"; inside it every line is a point, a blank line or a
// further marker (first word beginning with '*'); lines outside blocks are passed over. A point
// line gives X, Y and Z, each letter directly followed by a number as the "C" locale writes it
// (bndTextReadPointStrict). The file is refused, naming its line and what is wrong, for a block
// without its "**END" (the file cut short, or a "**BND" inside an open block), a point line
// whose X, Y or Z is missing, unreadable, not finite or written with a decimal comma, a point
// beyond any machine's travel, a NUL byte in a line or a line of more than kBndLineMost
// characters: these were once passed over, or read up to the comma, and the rest of the file
// taken for the boundary. A UTF-8 byte-order mark at the start is no error. Points of a block
// without "**WZ" are mapped from world into tool coordinates and, unless the no-rounding switch
// is set, truncated to the 0.001 grid; a point within 1e-6 of the block's previous point is
// dropped. A block whose last point does not repeat its first is closed back to it; blocks of
// fewer than 3 distinct points are skipped.
// With constZ every contour lies at the z of its block's first point (a point farther than 0.01
// from it fails); otherwise z is 0. Collinear segments are merged, the contours nested, outer
// contours oriented as orientation (+1 counter-clockwise, -1 clockwise) and islands opposite,
// and every region validated with both checks.
// Returns the region list; null (nothing left allocated) with the error record: -29 the file
// cannot be opened; -1 a null or empty name, no lines or no header line, a damaged file, no
// memory; -20 a point off the constant z or an orientation other than +1 or -1; -47 or -41 a
// region fails validation. A file whose blocks all have fewer than 3 points gives null with no
// error code. A damaged file, and a path that names no regular file, send a job fault (message
// 1001) "<file>:<line>: <what>" ("<file>: <what>" without a line).
Kont2D* kontReadBnd(const char* fileName, int orientation, int constZ);
// As kontReadBnd, with the key that named the file before it in the messages:
// "<key> <file>:<line>: <what>" (a file written from a geometry source is named by that source,
// its key and its line: bndTextWhere). The run's boundary is used whole, so a file without any
// "**BND" block is refused by name too, and so is one whose blocks give no usable region, naming
// the block's "**BND" line and why: a block of fewer than 3 distinct points, points on one line
// (no area), a contour that crosses itself or one that crosses another block's, a point off its
// block's height with constZ. A file the run found written again in place while it read it
// (platInputChanged) is refused as "<key> <file>: " kPlatChangedWhy, whatever its blocks looked
// like where the reading stopped; a read that failed otherwise ends no boundary either.
// Departure: such blocks were skipped without a word (an island lost) or the read failed with no
// reason given.
Kont2D* kontReadBndNamed(const char* key, const char* fileName, int orientation, int constZ);
// 1 when the last kontReadBnd or kontReadBndNamed refused its file with a job fault that says
// why (the caller adds no message of its own: one fault, one message); 0 otherwise.
int kontReadRefused();
// The line of the point of the last boundary file read (kontReadBnd, kontReadBndNamed) that lies
// farthest from the tool axis as read (in the tool system, x and y): the first such line; 0 when
// the read kept no point. *distance (when not null) gets its distance (-1 for none), so that a
// caller can tell the point it measured from another file's.
long kontReadFarthestLine(double* distance);
// kontReadBnd(fileName, +1, 0).
Kont2D* kontReadBndFlat(const char* fileName);

// Writes the segments of every contour of the region (walk order) one per line as "x1 y1 x2 y2"
// with six decimals, replacing the file. Returns 1; -1 for a null region, a region without
// segment array or a file that cannot be opened (error record -1).
int kontWriteSegs(const Kont2D* region, const char* fileName);
// Writes the region with kontWriteSegs to "%08d.kf" of the run's folder (geoDumpNumberedPath)
// named by a process-wide counter starting at 0, which advances after each successful dump.
// Returns the result of the write; 1 writing nothing outside a run.
int kontDumpNumbered(const Kont2D* region);

// ---- shared with the snapshot copies ------------------------------------------------------------

// The points of one block in file order.
using KontBlock = std::vector<Point3D>;

// Turns the blocks into a validated region list (see kontReadBnd from "A block whose last
// point"); merge says whether collinear segments are merged. Null with the error record set on
// failure, null and no code when no block has 3 distinct points. Never throws.
Kont2D* kontRegionsFromBlocks(const std::vector<KontBlock>& blocks, int orientation, int constZ,
                              bool merge);

// Test seam: the dump counter back to 0.
void kontFilesResetState();
