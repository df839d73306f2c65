// tilt_curve_file.cpp - the reader of the tilt-curve file and the line rules that the sync-line
// files share with it.
#include "fiveaxis/tilt_curve_file.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/bnd_text.h"
#include "geometry/csys.h"

namespace {

// First room of a curve's point array; it doubles as the curve fills.
constexpr int kTiltCurveFirstRoom = 16;
// Largest piece count kept: the counts of the boundary readers stop there too.
constexpr int kTiltPieceCountMax = 0x3FFFFFFF;
constexpr int kTiltCurvePieceSize = kTiltCurvePieceChars + 1;

// Appends p to c, growing its array to twice its room, but not beyond the file's piece count
// while that still has room for it. Returns 1; 0 when memory runs out (c unchanged).
int tiltCurveAppend(TiltCurve* c, const Point3D& p, int pieces) {
  if (c->count == c->capacity) {
    if (c->capacity >= kTiltPieceCountMax) return 0;
    int room = c->capacity < kTiltCurveFirstRoom ? kTiltCurveFirstRoom : 2 * c->capacity;
    if (room > kTiltPieceCountMax) room = kTiltPieceCountMax;
    if (pieces > c->count && room > pieces) room = pieces;
    void* grown = memRealloc(c->points, static_cast<std::size_t>(room) * sizeof(Point3D));
    if (grown == nullptr) return 0;
    c->points = static_cast<Point3D*>(grown);
    c->capacity = room;
  }
  c->points[c->count++] = p;
  return 1;
}

// Reads the curves of an open file whose piece count is pieces. Returns the list (null when it
// holds no curve line); *failed is set when memory ran out or the file is damaged (*fault then
// says where and what: "<line>: <what>"), and the list is then released.
TiltCurve* tiltCurveReadOpen(std::FILE* f, int pieces, bool* failed, std::string* fault) {
  TiltCurve* head = nullptr;
  long headLine = 0;
  Point3D last{0.0, 0.0, 0.0};  // a letter missing on a point line keeps the previous value
  static constexpr char kLetters[3] = {'X', 'Y', 'Z'};
  BndTextLine line;
  const auto bad = [&](long at, const std::string& what) {
    *fault = std::to_string(at) + ": " + what;
    *failed = true;
  };
  // A curve without a point aims the tool at nothing: the file is refused.
  const auto emptyCurve = [&]() {
    if (head != nullptr && head->count == 0) {
      bad(headLine, "the curve opened here has no point");
      return true;
    }
    return false;
  };
  while (!*failed && bndTextNextLine(f, &line) == 1) {
    if (line.nul) {
      bad(line.number, "a NUL byte inside the line");
      break;
    }
    if (line.tooLong) {
      bad(line.number, "a line longer than " + std::to_string(kBndLineMost) + " characters");
      break;
    }
    const char* text = line.text.c_str();
    if (bndTextBlank(text) == 1 || bndTextLineKind(text) == kBndLineEnd) continue;
    if (tiltTextStarWord(text) == 1) {
      if (emptyCurve()) break;
      auto* c = static_cast<TiltCurve*>(memAllocZero(sizeof(TiltCurve)));
      if (c == nullptr) {
        *failed = true;
        break;
      }
      c->next = head;
      head = c;
      headLine = line.number;
      last = Point3D{0.0, 0.0, 0.0};
      continue;
    }
    if (head == nullptr) {
      bad(line.number, "a point before the first curve line (a line beginning with '*')");
      break;
    }
    std::string why;
    if (bndTextReadLettersStrict(text, kLetters, false, &last, &why) != 1) {
      bad(line.number, why);
      break;
    }
    Point3D q = last;
    csysWorldToTool(&q);
    if (bndTextPointUsable(q) != 1) {
      bad(line.number, "a point beyond any machine's travel");
      break;
    }
    if (tiltCurveAppend(head, q, pieces) != 1) {
      *failed = true;
      break;
    }
  }
  if (!*failed && !msgReadStopped()) {
    if (head == nullptr) {
      bad(line.number, "no curve (no line beginning with '*')");
    } else {
      emptyCurve();
    }
  }
  if (*failed) {
    tiltCurveListFree(head);
    return nullptr;
  }
  return head;
}

}  // namespace

int tiltTextNextPiece(std::FILE* f, char* piece, int size) {
  if (f == nullptr || piece == nullptr || size < 2) return 0;
  // A stop request ends the text as its end would; the request stands for the caller to see.
  static MsgReadPoll polls;
  if (msgReadPollOf(&polls, f)) return 0;
  return std::fgets(piece, size, f) != nullptr ? 1 : 0;
}

int tiltTextStarWord(const char* piece) {
  if (piece == nullptr) return 0;
  const char* s = piece;
  while (*s == ' ' || *s == '\t') ++s;
  return *s == '*' ? 1 : 0;
}

int tiltTextCountPieces(const char* path, int size) {
  if (path == nullptr || path[0] == '\0' || size < 2) return -1;
  std::FILE* f = platOpenInput(path, nullptr);
  if (f == nullptr) return -1;
  char piece[kTiltCurvePieceSize];
  if (size > kTiltCurvePieceSize) size = kTiltCurvePieceSize;
  int n = 0;
  while (tiltTextNextPiece(f, piece, size) == 1) {
    // A CR alone ends a line for the readers as LF does: each one inside the piece is a piece more
    // (one that ends the piece may be the first half of a CR LF: counted all the same).
    int lines = 1;
    for (const char* c = piece; *c != '\0'; ++c) {
      if (*c == '\r' && c[1] != '\n') ++lines;
    }
    n = std::min(n + lines, kTiltPieceCountMax);
  }
  std::fclose(f);
  return n;
}

int tiltCountLines(const char* fileName) {
  return tiltTextCountPieces(fileName, kTiltCurvePieceSize);
}

TiltCurve* tiltCurveRead(const char* fileName, bool* told) {
  // Every list not given is told by its cause, once: the key, the file and what is wrong (a file
  // that cannot be opened, holds no curve or is damaged), or the want of memory; a stop request is
  // told by the stop. The run's stop message then has nothing to add.
  bool said = false;
  const auto refuse = [&](const char* lead, const char* where) {
    try {
      tiltTextRefuse("*TILT_CURVE", fileName, std::string(lead) + where);
    } catch (...) {
      // no memory for the text: refused all the same (no curve)
    }
    said = true;
  };
  const auto give = [&](TiltCurve* list) {
    if (told != nullptr) *told = said || msgReadStopped();
    return list;
  };
  if (fileName == nullptr || fileName[0] == '\0') {
    msgSendJobFault(out3dCycle(),
                    "*TILT_CURVE: no file named: tilt mode 3 leans the tool toward the nearest "
                    "point of that file's last curve, mode 5 away from its curves; name the file, "
                    "or choose another tilt mode (*TILT_MODE, *TILT_STRATEGY)");
    said = true;
    return give(nullptr);
  }
  // A file that cannot be opened is told so with the key and why (it was told as a tilt-curve file
  // that cannot be opened, a folder or a missing file alike, without the key). Within a run the
  // count and the read below read the file opened here.
  int kind = kPlatNoFile;
  std::FILE* f = platOpenInput(fileName, &kind);
  if (f == nullptr) {
    refuse(" ", platReadFailWhy(errno, kind));
    return give(nullptr);
  }
  const int pieces = tiltCountLines(fileName);
  if (pieces <= 0) {
    std::fclose(f);
    if (!msgReadStopped()) refuse(" ", "no curve (the file is empty)");
    return give(nullptr);
  }
  bool failed = false;
  std::string fault;
  TiltCurve* list = nullptr;
  try {
    list = tiltCurveReadOpen(f, pieces, &failed, &fault);
  } catch (...) {
    fault.clear();  // no memory for a line: no curves, no words
  }
  // A read that failed ends the text as its end would: the curves before it are no file (a file
  // written again in place while read is told so by the refusal).
  const bool unread = std::ferror(f) != 0;
  std::fclose(f);
  const bool cut = unread || platInputChanged(fileName);
  if (cut) {
    tiltCurveListFree(list);
    list = nullptr;
    refuse(" ", kPlatReadFailedWhy);
  } else if (!fault.empty()) {
    refuse("", fault.c_str());
  } else if (list == nullptr && !msgReadStopped()) {
    msgSendCode(kMsgNotEnoughMemory, nullptr);  // the reader ran out of memory
    said = true;
  }
  return give(list);
}

void tiltTextRefuse(const char* key, const char* fileName, const std::string& where) {
  try {
    // A file written again in place while the run read it is told so, whatever its reader made
    // of what it read before its read failed.
    const std::string what =
        platInputChanged(fileName) ? std::string(" ") + kPlatChangedWhy : where;
    msgSendJobFault(out3dCycle(), (std::string(key) + " " + fileName + ":" + what).c_str());
  } catch (...) {
    // no memory for the text: refused all the same
  }
}

void tiltCurveListFree(TiltCurve* list) {
  while (list != nullptr) {
    TiltCurve* next = list->next;
    memFree(list->points);
    memFree(list);
    list = next;
  }
}
