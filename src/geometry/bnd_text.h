// bnd_text.h - the line rules shared by the readers of boundary and profile text files: lines are
// read in pieces of at most 128 characters, a line's kind is its first blank-delimited word, and
// a point line gives X, Y and Z by their letters.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "geometry/vec.h"

// Size of a line piece buffer: 128 characters and the terminating zero.
inline constexpr int kBndPieceSize = 129;

// Kinds of a line by its first word.
enum BndLineKind {
  kBndLineOther = 0,  // anything else, point lines among them
  kBndLineBnd = 1,    // "**BND"
  kBndLineCln = 2,    // "**CLN"
  kBndLineNext = 3,   // "**NEXT"
  kBndLineEnd = 4     // "**END"
};

// Reads the next piece of a line (a longer line continues as further pieces) into piece, which
// has room for kBndPieceSize characters; a UTF-8 byte-order mark at the start of the file is
// passed over. A line ends at an LF, a CR LF or a CR alone; the piece that ends a line ends in
// one LF. Returns 1; 0 at the end of the file, or where a stop
// request ends the read (polled every kReadPollEvery pieces; the request stands, so that the
// caller can tell the two by msgReadStopped).
int bndTextNextPiece(std::FILE* f, char* piece);
// The kind of a piece by its first blank-delimited word, compared exactly with the markers.
BndLineKind bndTextLineKind(const char* piece);
// Reads the coordinates of a point line into p. A letter that is missing keeps the value p holds
// (the caller passes the previous point, or zeros before the first one). Returns 1 when the line
// holds at least one of the letters X, Y and Z and every coordinate is finite; 0 otherwise (no
// point: p unchanged).
int bndTextReadPoint(const char* piece, Point3D* p);
// Largest magnitude of a usable coordinate in the tool system. Far beyond any machine's travel;
// it keeps the sums, offsets and bucket indices of the contour code within range.
inline constexpr double kBndCoordMax = 1e8;
// 1 when every coordinate of p is finite and at most kBndCoordMax in magnitude, else 0.
int bndTextPointUsable(const Point3D& p);

// A line of a text file read whole, for the readers that refuse a damaged file by its line.
struct BndTextLine {
  std::string text;      // without its line end (LF, CR LF or a CR alone)
  long number = 0;       // 1 for the first line of the file
  bool nul = false;      // a NUL byte stood in the line (it is not kept in text)
  bool tooLong = false;  // the line ran past kBndLineMost characters (the rest is not kept)
};
// The longest line the whole-line reader keeps: far beyond any point line.
inline constexpr std::size_t kBndLineMost = 65536;
// Reads the next line whole into line, counting lines from 1; a UTF-8 byte-order mark at the
// start of the file is passed over (call it first on a freshly opened file: it knows the start by
// line 0). Returns 1; 0 at the end of the file, or where a stop request ends the read (polled as
// bndTextNextPiece does; msgReadStopped tells the two apart).
int bndTextNextLine(std::FILE* f, BndTextLine* line);
// Reads the three letters' values of a line strictly: each letter (its first occurrence) directly
// followed by a number as the "C" locale writes it, which ends at a blank, the line's end or a
// letter. With all every letter must be there; otherwise a missing letter keeps the value p
// holds, and at least one must be there. Returns 1 with p set; 0 with *why saying what is wrong
// (a letter missing, a number unreadable, not finite, or written with a decimal comma), p
// unchanged; -1 when memory for that text runs out (p unchanged).
int bndTextReadLettersStrict(const char* text, const char letters[3], bool all, Point3D* p,
                             std::string* why) noexcept;
// bndTextReadLettersStrict of X, Y and Z, all three needed.
int bndTextReadPointStrict(const char* text, Point3D* p, std::string* why);
// 1 when the text holds nothing but blanks (tabs, CR, form feeds), else 0.
int bndTextBlank(const char* text);

// ---- where a boundary file's lines came from ----------------------------------------------------

// Tells the readers that the boundary file was written from another file: its line n (from 1)
// stands for line lines[n - 1] of source, which the key named (a geometry source converted into
// the run's dump). Replaces what was told of that file before; the newest few files are kept.
void bndTextSetOrigin(const char* file, const char* key, const char* source,
                      const std::vector<long>& lines);
// The source's line of line (from 1) of a file told of by bndTextSetOrigin (0 when it has none);
// line itself for any other file.
long bndTextOriginLine(const char* file, long line);
// How a refusal names line (0: none) of file read under key: "<key> <file>:<line>" ("<file>"
// without a key, no ":<line>" without a line); for a file told of by bndTextSetOrigin, the key,
// the source and the source's line in their place. Empty when memory for the text cannot be had.
std::string bndTextWhere(const char* key, const char* file, long line) noexcept;
// Run start (and test seam): forgets every origin.
void bndTextOriginResetState();
