// geo_source.h - turns the geometry source of a 3D cycle (an exchange file of kind "Geometry")
// into the line-oriented temporary files that the boundary, profile, sync and five-axis code
// read: boundaries into a "bnd" file of "**BND" blocks, profiles into "prf" and "pr2", sync lines
// and segments into "snc", inclinations into "trc"; and the surface, depth, side of compensation
// and start point into the cycle record.
#pragma once

#include "output/cycle3d_record.h"

// Dump kinds (the contour kind K of the conversion).
enum BndDumpKind : int {
  kBndDumpNone = 0,
  kBndDumpBoundary = 1,
  kBndDumpProfile = 2,
  kBndDumpSync = 3,
  kBndDumpPoint = 4,
  kBndDumpTrace = 5,
  kBndDumpSync2 = 6,
};

// Runs the conversion of the record's geometry source. Returns the number of scopes closed ('}'
// elements); -1 when the source cannot be opened or no scope can be made (nothing is written then),
// and when memory fails during the conversion (the files written up to there stay, closed; no
// exception leaves the call); -2 when the source is damaged, which sends a job fault (message 1001)
// "geoSource <file>:<line>: <what>" ("sourceGeometry ..." where the job named the file by that
// key): a header the exchange reader refuses (what it found there, xchgHeaderLastRefusal: another
// first line than the banner "qdmill exchange file", no version line, a version above 1.0, the file
// ending within the header) or a kind line other than "Geometry" ('the kind line is "temporary": a
// geometry source is an exchange file of kind "Geometry"'), a lexical error, a '{' without its '}'
// (the file cut short), a '}' without its '{', or a coordinate part that is given but is no finite
// number as a whole (a decimal comma, "nan", text). Departure: a refused header and another kind
// were told as "<file>: no exchange file of kind Geometry" (message 1107 of the surface files),
// naming neither key nor line. (Such a source was once converted up to where it broke, or with the
// number's first digits, and the rest taken for the boundary.) The files written up to the damage
// stay, closed. Departures: a "3Dtype" that is none of the dump kinds' (a misspelt "boundry") is
// refused the same way ("3Dtype 'boundry': not one of boundary, ...; did you mean boundary?"), as
// is a coordinate beyond any machine's travel (kBndCoordMax): the first dropped its block without a
// word, the second was refused naming the run's dump file in place of the source. The lines of the
// boundary dump are told to the boundary readers (bndTextSetOrigin), so that a boundary refused
// there names the source and its line.
int bndGeometryDumps(Cycle3dRecord* record) noexcept;

// What the last conversion found: blocks of each kind (sync and segment blocks together) and
// start points.
struct BndSourceFound {
  int boundaries;
  int profiles;
  int syncs;
  int traces;
  int points;
};
BndSourceFound bndGeometryFound();

// Opens the dump file of a kind for the record and writes its block header. An open dump is
// closed first (with its end line). The first block of a file in a conversion creates it, later
// blocks append. Returns 1; 0 when the file cannot be opened. Kinds 0 and 4 open nothing and
// return 1; so does a third or later profile.
int bndOpenDump(Cycle3dRecord* record, int kind);
// Writes "**END" and closes the open file. Returns 1; 0 when none is open.
int bndCloseDump();
// Writes a segment as point lines: the start only right after a block header, then the end.
void bndDumpSegment(double sx, double sy, double sz, double ex, double ey, double ez);
// Writes one segment line with the start in lower-case and the end in upper-case letters.
void bndDumpPointVector(double sx, double sy, double sz, double ex, double ey, double ez);
// Writes an arc ('-' clockwise, any other direction counter-clockwise) from start to end about
// the centre as segments at the record's arc step, every point at the end's z. An arc whose end
// is its start is a full circle. Nothing for a radius below 0.0001.
void bndDumpArc(const Cycle3dRecord* record, char direction, double sx, double sy, double sz,
                double ex, double ey, double ez, double cx, double cy);
// Writes the plunge line of x, y (as given) when the plunge output is on and a file is open.
void bndDumpPlunge(double x, double y);
// The plunge output switch (0 at load).
void bndSetPlungeOutput(int on);
// Reads two numbers separated by ',' (or, when there is none, by '/'); at most 131 characters of
// the text are looked at. Returns 1; 0 when neither separator occurs or a number does not read.
int bndParsePair(const char* text, double out[2]);

// Test seam: closes an open dump and returns the writer to its state at load.
void bndDumpResetState();
