// tilt_curve_file.h - the tilt-curve file ("*TILT_CURVE"): user-drawn polylines that the tilt
// modes aiming at curves read, mapped into the tool system like every other input.
//
// A line's kind is its first blank-delimited word: exactly "**END" is skipped, any other word
// beginning with '*' (as "**BND") opens a new curve, a blank line is skipped, anything else is a
// point of the current curve with X, Y and Z after their letters (the boundary files' letter
// rule). So a boundary file of "**BND" blocks is a tilt-curve file with one curve per block.
// Lines are read whole; numbers are read as in the "C" locale; a UTF-8 byte-order mark at the
// start is no error.
//
// The file is read whole or refused: a job fault (message 1001) "*TILT_CURVE <file>:<line>:
// <what>" and no list, for a point line before the first curve line, a point line whose letter
// is followed by no number, a number that is not finite or is written with a decimal comma, a
// line without any of the letters, a point beyond kBndCoordMax in the tool system, a curve
// without a point, a file without a curve, a NUL byte in a line or a line of more than
// kBndLineMost characters. (Such lines were once passed over: a file whose every point was
// unusable, or that ended in an empty block, gave curves without points that the tilt then used
// as the last curve read.) A missing letter keeps the value of the curve's previous point (0 for
// its first point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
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
// cannot be opened (or is no regular file: refused as "*TILT_CURVE <file>: <why>", why as
// platReadFailWhy words it), holds no line, is damaged (refused by its line, see above), or
// memory runs out (the curves already read are then released). Departure: a file that could not
// be opened was told by the caller's 6001 alone ("tilt curve file cannot be opened: <file>"),
// without the key or why.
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
// Refuses a file by name: a job fault (message 1001) "<key> <file>:<where>".
void tiltTextRefuse(const char* key, const char* fileName, const std::string& where);
// 1 when the first blank-delimited word of piece begins with '*', else 0 (also for a blank line).
int tiltTextStarWord(const char* piece);
// Counts the pieces of at most size - 1 characters of path (at most 0x3FFFFFFF); -1 for a null or
// empty name or a file that cannot be opened (or is no regular file).
int tiltTextCountPieces(const char* path, int size);
