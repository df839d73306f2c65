// sync_line_file.h - the sync-line files ("*SEG_SYNC"): straight lines at which the fixed-axis
// segmentation splits a path, and the run's set of them read once by the roughing.
//
// Two forms, both read in whole lines, numbers as in the "C" locale, every point mapped into the
// tool system; a UTF-8 byte-order mark at the start is no error:
// - table form, chosen when any line contains "*SYN": every line whose first blank-delimited
//   word does not begin with '*' is one line, its start after the letters 'x', 'y', 'z' and its
//   end after 'X', 'Y', 'Z' (the boundary files' letter rule);
// - boundary form otherwise: "**BND" starts a block and "**END" ends it; every other line is a
//   point, and the block's line runs from its first point to its last. A block counts only when
//   its "**END" is read; points before the first "**BND" begin the first block.
//
// A file is read whole or refused (kSyncFileDamaged, a job fault, message 1001, "*SEG_SYNC
// <file>:<line>: <what>"): a line that is no sync line or point (none of its letters), a letter
// followed by no number, a number that is not finite or is written with a decimal comma, a point
// beyond kBndCoordMax in the tool system, a block without its "**END", a NUL byte in a line or a
// line of more than kBndLineMost characters. (Such lines were once passed over: a file of random
// bytes gave no line and the run went on without the splits it asked for.)
//
// Choices for lines the format leaves open:
// - a missing letter keeps the previous value: in the table form the previous line's start or end
//   (0 on the first line), in the boundary form the block's previous point (0 on its first);
// - a blank line is skipped, and so is a table line whose first word begins with '#' (a
//   comment: "*SYN" in a comment still selects the table form);
// - a boundary block without a point gives no line.
//
// Run state (syncLineResetState): the set that syncLinesKeep read, freed.
#pragma once

#include "geometry/vec.h"

// One sync line in the tool system.
struct SyncLine {
  Point3D start;
  Point3D end;
};

// Longest piece of a line read at once; a longer line counts as several.
inline constexpr int kSyncLinePieceChars = 255;
// Room of the run's set, as the roughing reads it.
inline constexpr int kSyncLineRoom = 100;
// Warning (level 9) when a file holds more lines than the room: the first lines are kept.
inline constexpr int kSyncMsgRestricted = 691;

// What the readers return for a damaged file (refused by its line, see above).
inline constexpr int kSyncFileDamaged = -2;
// Reads the lines of fileName into lines (room for maximum). Returns the number stored; 0 for a
// null or empty name, an empty file or no room; -1 when the file cannot be opened (or is no
// regular file); kSyncFileDamaged. When the number stored reaches maximum, warning 691 is sent
// and reading stops.
int syncLineRead(const char* fileName, SyncLine* lines, int maximum);
// 1 when some line of fileName contains "*SYN", else 0 (also when it cannot be opened).
int syncLineFileIsTable(const char* fileName);
// Reads a boundary-form file into lines (room for maximum). Returns the number of blocks stored;
// 0 for no room; -1 when the file cannot be opened; kSyncFileDamaged. A block ending when maximum
// lines are stored sends warning 691 and ends the reading.
int syncLineReadBnd(const char* fileName, SyncLine* lines, int maximum);

// The run's set: reads fileName with room for maximum lines and keeps them in place of any set
// kept before. Returns the number kept (0 for a file that cannot be read); -1 when memory runs out
// (nothing kept).
int syncLinesKeep(const char* fileName, int maximum);
// The lines kept, with their number in *count (when given); null and 0 when none are kept.
const SyncLine* syncLinesKept(int* count);
// Frees the kept lines.
void syncLinesDrop();

// Run-start reset: no lines kept.
void syncLineResetState();
