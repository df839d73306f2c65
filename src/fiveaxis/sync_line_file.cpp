// sync_line_file.cpp - the readers of the sync-line files in their table and boundary forms, and
// the run's set of sync lines that the segmentation reads.
#include "fiveaxis/sync_line_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fiveaxis/tilt_curve_file.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "geometry/csys.h"

namespace {

constexpr int kSyncPieceSize = kSyncLinePieceChars + 1;
constexpr char kSyncTableMark[] = "*SYN";
constexpr char kSyncRestrictedText[] = "* Warning: number of sync lines restricted to %d";

struct SyncState {
  SyncLine* lines = nullptr;  // the run's set (memAllocZero)
  int count = 0;
};
SyncState syncState;

void syncWarnRestricted(int maximum) {
  msgSendInt(9, kSyncMsgRestricted, kSyncRestrictedText, maximum);
}

// p mapped into the tool system; 1 when the result is usable there, else 0.
int syncToTool(const Point3D& p, Point3D* out) {
  *out = p;
  csysWorldToTool(out);
  return bndTextPointUsable(*out);
}

// Where a file is damaged: "<line>: <what>".
std::string syncFault(long line, const std::string& what) {
  return std::to_string(line) + ": " + what;
}

// A line that no reader may take: a NUL byte or more than kBndLineMost characters. Returns true
// with *fault set.
bool syncBadLine(const BndTextLine& line, std::string* fault) {
  if (line.nul) *fault = syncFault(line.number, "a NUL byte inside the line");
  if (line.tooLong) {
    *fault = syncFault(line.number,
                       "a line longer than " + std::to_string(kBndLineMost) + " characters");
  }
  return line.nul || line.tooLong;
}

// Reads the lines of an open table-form file. Returns the number stored; -2 for a damaged file
// (*fault says where and what).
int syncReadTableOpen(std::FILE* f, SyncLine* lines, int maximum, std::string* fault) {
  static constexpr char kStart[3] = {'x', 'y', 'z'}, kEnd[3] = {'X', 'Y', 'Z'};
  Point3D start{0.0, 0.0, 0.0};  // a missing letter keeps the previous line's value
  Point3D end{0.0, 0.0, 0.0};
  int stored = 0;
  BndTextLine text;
  while (bndTextNextLine(f, &text) == 1) {
    if (syncBadLine(text, fault)) return -2;
    const char* piece = text.text.c_str();
    // A heading such as "*SYNC", a comment line beginning with '#', a blank line.
    const char* first = piece + std::strspn(piece, " \t");
    if (bndTextBlank(piece) == 1 || *first == '*' || *first == '#') continue;
    Point3D s = start, e = end;
    std::string whyStart, whyEnd;
    const bool hasStart = bndTextReadLettersStrict(piece, kStart, false, &s, &whyStart) == 1;
    const bool hasEnd = bndTextReadLettersStrict(piece, kEnd, false, &e, &whyEnd) == 1;
    // A line needs a readable start or end; a letter followed by no number fails either way.
    const bool noStart = whyStart.rfind("not a point line", 0) == 0;
    const bool noEnd = whyEnd.rfind("not a point line", 0) == 0;
    if ((!hasStart && !noStart) || (!hasEnd && !noEnd) || (noStart && noEnd)) {
      const std::string& why = !hasStart && !noStart ? whyStart : whyEnd;
      *fault = syncFault(text.number,
                         noStart && noEnd ? "not a sync line (no x, y, z, X, Y or Z)" : why);
      return -2;
    }
    start = s;
    end = e;
    SyncLine line;
    if (syncToTool(s, &line.start) != 1 || syncToTool(e, &line.end) != 1) {
      *fault = syncFault(text.number, "a point beyond any machine's travel");
      return -2;
    }
    lines[stored++] = line;
    if (stored >= maximum) {
      // The room is full: the reading ends here, whether or not a line follows.
      syncWarnRestricted(maximum);
      break;
    }
  }
  return stored;
}

// Reads the blocks of an open boundary-form file. Returns the number stored; -2 for a damaged
// file (*fault says where and what).
int syncReadBndOpen(std::FILE* f, SyncLine* lines, int maximum, std::string* fault) {
  static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
  Point3D last{0.0, 0.0, 0.0};  // a missing letter keeps the block's previous point
  SyncLine open{};
  bool started = false;  // the open block has a point
  long openedAt = 0;     // the line of the open block's "**BND" or first point (0: none open)
  int stored = 0;
  BndTextLine text;
  while (bndTextNextLine(f, &text) == 1) {
    if (syncBadLine(text, fault)) return -2;
    const char* piece = text.text.c_str();
    const BndLineKind kind = bndTextLineKind(piece);
    if (kind == kBndLineBnd) {
      if (started) {
        *fault = syncFault(text.number, "**BND while the block of line " +
                                            std::to_string(openedAt) + " has no **END");
        return -2;
      }
      started = false;
      openedAt = text.number;
      last = Point3D{0.0, 0.0, 0.0};
      continue;
    }
    if (kind == kBndLineEnd) {
      if (stored >= maximum) {
        syncWarnRestricted(maximum);
        return stored;  // the room is full: the rest of the file is not read
      }
      // A block without a point has no line: storing it would give whatever the slot held.
      if (started) lines[stored++] = open;
      started = false;
      openedAt = 0;
      last = Point3D{0.0, 0.0, 0.0};
      continue;
    }
    if (bndTextBlank(piece) == 1 || tiltTextStarWord(piece) == 1) continue;
    std::string why;
    if (bndTextReadLettersStrict(piece, kLetters, false, &last, &why) != 1) {
      *fault = syncFault(text.number, why);
      return -2;
    }
    Point3D q;
    if (syncToTool(last, &q) != 1) {
      *fault = syncFault(text.number, "a point beyond any machine's travel");
      return -2;
    }
    if (!started) open.start = q;
    if (openedAt == 0) openedAt = text.number;
    open.end = q;
    started = true;
  }
  if (started && !msgReadStopped()) {
    *fault = syncFault(text.number, "the block of line " + std::to_string(openedAt) +
                                        " has no **END (the file ends inside it)");
    return -2;
  }
  return stored;
}

// Runs a reader on the open file; a damaged file is refused by name (-2).
int syncReadWith(const char* fileName, std::FILE* f,
                 int (*reader)(std::FILE*, SyncLine*, int, std::string*), SyncLine* lines,
                 int maximum) {
  std::string fault;
  int stored = 0;
  try {
    stored = lines != nullptr && maximum > 0 ? reader(f, lines, maximum, &fault) : 0;
  } catch (...) {
    stored = 0;  // no memory for a line: nothing read
    fault.clear();
  }
  // A read that failed ends the text as its end would: the lines before it are no file (a file
  // written again in place while read is told so by the refusal).
  const bool unread = std::ferror(f) != 0;
  std::fclose(f);
  if (unread || platInputChanged(fileName)) {
    stored = -2;
    try {
      fault = std::string(" ") + kPlatReadFailedWhy;
    } catch (...) {
      fault.clear();  // no memory for the words: refused all the same
    }
  }
  if (stored == -2) tiltTextRefuse("*SEG_SYNC", fileName, fault);
  return stored;
}

// The open of a sync-line file that failed: a file found written again in place is refused
// (-2), any other failure leaves the run without sync lines (-1), as a warning told at its start.
int syncOpenFailed(const char* fileName) {
  if (errno != ESTALE) return -1;
  try {
    tiltTextRefuse("*SEG_SYNC", fileName, std::string(" ") + kPlatChangedWhy);
  } catch (...) {
    // no memory for the text: refused all the same
  }
  return kSyncFileDamaged;
}

}  // namespace

int syncLineFileIsTable(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  std::FILE* f = platOpenInput(fileName, nullptr);
  if (f == nullptr) return 0;
  char piece[kSyncPieceSize];
  int table = 0;
  while (table == 0 && tiltTextNextPiece(f, piece, kSyncPieceSize) == 1) {
    if (std::strstr(piece, kSyncTableMark) != nullptr) table = 1;
  }
  std::fclose(f);
  return table;
}

int syncLineReadBnd(const char* fileName, SyncLine* lines, int maximum) {
  if (fileName == nullptr || fileName[0] == '\0') return -1;
  std::FILE* f = platOpenInput(fileName, nullptr);
  if (f == nullptr) return syncOpenFailed(fileName);
  return syncReadWith(fileName, f, syncReadBndOpen, lines, maximum);
}

int syncLineRead(const char* fileName, SyncLine* lines, int maximum) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  if (syncLineFileIsTable(fileName) != 1) return syncLineReadBnd(fileName, lines, maximum);
  std::FILE* f = platOpenInput(fileName, nullptr);
  if (f == nullptr) return syncOpenFailed(fileName);
  return syncReadWith(fileName, f, syncReadTableOpen, lines, maximum);
}

int syncLinesKeep(const char* fileName, int maximum) {
  syncLinesDrop();
  if (maximum < 1) return 0;
  auto* lines =
      static_cast<SyncLine*>(memAllocZero(static_cast<std::size_t>(maximum) * sizeof(SyncLine)));
  if (lines == nullptr) return -1;
  const int n = syncLineRead(fileName, lines, maximum);
  if (n <= 0) {
    memFree(lines);
    return 0;
  }
  syncState.lines = lines;
  syncState.count = n;
  return n;
}

const SyncLine* syncLinesKept(int* count) {
  if (count != nullptr) *count = syncState.count;
  return syncState.lines;
}

void syncLinesDrop() {
  memFree(syncState.lines);
  syncState = SyncState{};
}

void syncLineResetState() { syncLinesDrop(); }
