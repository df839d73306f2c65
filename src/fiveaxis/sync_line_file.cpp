// sync_line_file.cpp - the readers of the sync-line files in their table and boundary forms, and
// the run's set of sync lines that the segmentation reads.
#include "fiveaxis/sync_line_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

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

// Reads the values after the letters lx, ly and lz of piece into p; a missing letter keeps the
// value p holds. Returns how many letters were found; -1 when a value read is not finite (p is
// then unchanged).
int syncReadLetters(const char* piece, char lx, char ly, char lz, Point3D* p) {
  Point3D q = *p;
  const int found = g2dReadLetterValue(lx, piece, &q.x) + g2dReadLetterValue(ly, piece, &q.y) +
                    g2dReadLetterValue(lz, piece, &q.z);
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return -1;
  *p = q;
  return found;
}

// p mapped into the tool system; 1 when the result is usable there, else 0.
int syncToTool(const Point3D& p, Point3D* out) {
  *out = p;
  csysWorldToTool(out);
  return bndTextPointUsable(*out);
}

// Reads the lines of an open table-form file. Returns the number stored.
int syncReadTableOpen(std::FILE* f, SyncLine* lines, int maximum) {
  Point3D start{0.0, 0.0, 0.0};  // a missing letter keeps the previous line's value
  Point3D end{0.0, 0.0, 0.0};
  int stored = 0;
  char piece[kSyncPieceSize];
  while (tiltTextNextPiece(f, piece, kSyncPieceSize) == 1) {
    if (tiltTextStarWord(piece) == 1) continue;  // a heading such as "*SYNC"
    Point3D s = start, e = end;
    const int fs = syncReadLetters(piece, 'x', 'y', 'z', &s);
    const int fe = syncReadLetters(piece, 'X', 'Y', 'Z', &e);
    if (fs < 0 || fe < 0 || fs + fe == 0) continue;  // no line: a blank or unreadable line
    start = s;
    end = e;
    SyncLine line;
    if (syncToTool(s, &line.start) != 1 || syncToTool(e, &line.end) != 1) continue;
    lines[stored++] = line;
    if (stored >= maximum) {
      // The room is full: the reading ends here, whether or not a line follows.
      syncWarnRestricted(maximum);
      break;
    }
  }
  return stored;
}

// Reads the blocks of an open boundary-form file. Returns the number stored.
int syncReadBndOpen(std::FILE* f, SyncLine* lines, int maximum) {
  Point3D last{0.0, 0.0, 0.0};  // a missing letter keeps the block's previous point
  SyncLine open{};
  bool started = false;  // the open block has a point
  int stored = 0;
  char piece[kSyncPieceSize];
  while (tiltTextNextPiece(f, piece, kSyncPieceSize) == 1) {
    const BndLineKind kind = bndTextLineKind(piece);
    if (kind == kBndLineBnd) {
      started = false;
      last = Point3D{0.0, 0.0, 0.0};
      continue;
    }
    if (kind == kBndLineEnd) {
      if (stored >= maximum) {
        syncWarnRestricted(maximum);
        break;
      }
      // A block without a point has no line: storing it would give whatever the slot held.
      if (started) lines[stored++] = open;
      started = false;
      last = Point3D{0.0, 0.0, 0.0};
      continue;
    }
    if (bndTextReadPoint(piece, &last) != 1) continue;
    Point3D q;
    if (syncToTool(last, &q) != 1) continue;
    if (!started) open.start = q;
    open.end = q;
    started = true;
  }
  return stored;
}

}  // namespace

int syncLineFileIsTable(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  std::FILE* f = platOpenRegularRead(fileName, nullptr);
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
  std::FILE* f = platOpenRegularRead(fileName, nullptr);
  if (f == nullptr) return -1;
  const int stored = lines != nullptr && maximum > 0 ? syncReadBndOpen(f, lines, maximum) : 0;
  std::fclose(f);
  return stored;
}

int syncLineRead(const char* fileName, SyncLine* lines, int maximum) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  if (syncLineFileIsTable(fileName) != 1) return syncLineReadBnd(fileName, lines, maximum);
  std::FILE* f = platOpenRegularRead(fileName, nullptr);
  if (f == nullptr) return -1;
  const int stored = lines != nullptr && maximum > 0 ? syncReadTableOpen(f, lines, maximum) : 0;
  std::fclose(f);
  return stored;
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
