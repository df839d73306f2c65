// tilt_curve_file.h - the tilt-curve file ("*TILT_CURVE"): user-drawn polylines that the tilt
// modes aiming at curves read, mapped into the tool system like every other input.
//
// A line's kind is its first blank-delimited word: exactly "**END" is skipped, any other word
// beginning with '*' (as "**BND") opens a new curve, anything else is a point of the current
// curve with X, Y and Z after their letters (the boundary files' letter rule). So a boundary file
// of "**BND" blocks is a tilt-curve file with one curve per block. Lines are read in pieces of at
// most kTiltCurvePieceChars characters: a longer line counts as several. Numbers are read as in
// the "C" locale.
//
// Choices for lines the format leaves open:
// - a point line before the first curve line has no curve: it is skipped;
// - a missing letter keeps the value of the curve's previous point (0 for its first point);
// - a line that holds none of the letters (a blank line among them), or whose point is not finite
//   or lies beyond kBndCoordMax in the tool system, is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "geometry/vec.h"

// One curve of a tilt-curve file. A list owns its curves and their point arrays.
struct TiltCurve {
  std::int32_t count;     // points in use
  std::int32_t capacity;  // room of points: grown as the curve fills (0 and no array when empty)
  Point3D* points;        // the points in the tool system, in file order
  TiltCurve* next;        // next curve of the list
};
static_assert(std::is_standard_layout_v<TiltCurve>);
static_assert(offsetof(TiltCurve, count) == 0);
static_assert(offsetof(TiltCurve, capacity) == 4);
static_assert(offsetof(TiltCurve, points) == 8);
static_assert(offsetof(TiltCurve, next) == 16);

// Longest piece of a line read at once; a longer line counts as several.
inline constexpr int kTiltCurvePieceChars = 1023;

// Reads the curves of fileName. The list holds them in reverse file order: the curve that the
// file opens last is the head. Returns the list; null when the name is null or empty, the file
// cannot be opened (or is no regular file), holds no line or no curve line, or memory runs out
// (the curves already read are then released).
TiltCurve* tiltCurveRead(const char* fileName);
// Releases every curve of list with its points; null is accepted.
void tiltCurveListFree(TiltCurve* list);
// Number of pieces of at most kTiltCurvePieceChars characters in fileName (at most 0x3FFFFFFF).
// -1 for a null or empty name or a file that cannot be opened (or is no regular file).
int tiltCountLines(const char* fileName);

// ---- line rules shared with the sync-line files ------------------------------------------------

// Reads the next piece of a line, at most size - 1 characters, into piece. Returns 1; 0 at the
// end of the file (or for a null file or piece, or size below 2).
int tiltTextNextPiece(std::FILE* f, char* piece, int size);
// 1 when the first blank-delimited word of piece begins with '*', else 0 (also for a blank line).
int tiltTextStarWord(const char* piece);
// Counts the pieces of at most size - 1 characters of path (at most 0x3FFFFFFF); -1 for a null or
// empty name or a file that cannot be opened (or is no regular file).
int tiltTextCountPieces(const char* path, int size);
