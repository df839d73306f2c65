// output_records.cpp - the record builders. Records are built on the stack, zero-filled, with
// every text cut to its field; coordinates go in as doubles and are formatted only by the writers,
// except where a record carries a number as text (number text format).
#include "framework/output_records.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/memory.h"
#include "framework/numtext.h"
#include "framework/output.h"
#include "framework/param_list.h"

namespace {
// Bound for the name, data and usage texts of a part record: outPart copies each with a size of
// kPartTextMax + 1, so at most 254 characters are kept, plus the terminator.
constexpr std::size_t kPartTextMax = 254;

// Zero-fills the whole record, so any field the type does not use reads 0 or empty text. This
// matters for the modal set flags, which stay 0 unless outModal sets them.
OutputRecord outRecord(int type) {
  OutputRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = type;
  return r;
}

// For records that carry nothing but their type, such as the contour end 3002 or the clear-all
// 5004.
int outEmitType(CycleRecord* cycle, std::uint16_t layer, int type) {
  OutputRecord r = outRecord(type);
  return cycEmit(cycle, layer, &r);
}

bool outEmpty(const char* t) { return t == nullptr || t[0] == '\0'; }

int outContour(CycleRecord* cycle, std::uint16_t layer, const char* name, const char* comment,
               const char* usage) {
  OutputRecord r = outRecord(3001);
  outCopyText(r.text.name, sizeof r.text.name, name);
  // "cmnt[<comment>]" and "u[<usage>]", blank-separated when both are given, cut to the field.
  const bool hasComment = !outEmpty(comment), hasUsage = !outEmpty(usage);
  // Example: comment "rough", usage "outer" gives "cmnt[rough] u[outer]". A comment alone gives
  // "cmnt[rough]". Neither gives an empty text.
  std::snprintf(r.text.text, sizeof r.text.text, "%s%s%s%s%s%s%s", hasComment ? "cmnt[" : "",
                hasComment ? comment : "", hasComment ? "]" : "", hasComment && hasUsage ? " " : "",
                hasUsage ? "u[" : "", hasUsage ? usage : "", hasUsage ? "]" : "");
  return cycEmit(cycle, layer, &r);
}

// Fills x, y and z whatever the type, so the record's type must be one whose writer reads all
// three (3103 and 3113 here).
int outPoint(CycleRecord* cycle, std::uint16_t layer, int type, double x, double y, double z) {
  OutputRecord r = outRecord(type);
  r.move.x = x;
  r.move.y = y;
  r.move.z = z;
  return cycEmit(cycle, layer, &r);
}

// A layer-31 explicit move and its layer-32 G-code twin; has* say which coordinates the type has.
int outMovePair(CycleRecord* cycle, int type31, int type32, bool hasXY, bool hasZ, double x,
                double y, double z) {
  // Coordinates the type does not carry stay 0 from the zero fill. The layer-31 record goes out
  // first and only its result is returned; the result of the layer-32 twin is ignored.
  OutputRecord r = outRecord(type31);
  if (hasXY) {
    r.move.x = x;
    r.move.y = y;
  }
  if (hasZ) r.move.z = z;
  const int result = cycEmit(cycle, 31, &r);
  OutputRecord nc = outRecord(type32);
  if (hasXY) {
    nc.nc.x = x;
    nc.nc.y = y;
  }
  if (hasZ) nc.nc.z = z;
  cycEmit(cycle, 32, &nc);
  return result;
}

// Updates *last to value when their texts differ; returns 1 then, else 0.
int outModalChanged(double* last, double value, bool axis) {
  // A null last counts as changed and nothing is stored. Values are compared by their formatted
  // text, so a difference that does not show in the output is not a change. Axis values (u, v, w)
  // use numFormatFixed8, positions use numFormat.
  if (last == nullptr) return 1;
  char a[400];
  char b[400];
  if (axis) {
    numFormatFixed8(a, sizeof a, *last);
    numFormatFixed8(b, sizeof b, value);
  } else {
    numFormat(a, *last);
    numFormat(b, value);
  }
  if (std::strcmp(a, b) == 0) return 0;
  *last = value;
  return 1;
}

int outModal(CycleRecord* cycle, bool feed, double* lastX, double* lastY, double* lastZ, double x,
             double y, double z, double* lastU, double* lastV, double* lastW, double u, double v,
             double w) {
  OutputRecord r = outRecord(0);
  // Each changed axis has its last value updated here, before it is known whether any record is
  // sent.
  r.modal.setX = outModalChanged(lastX, x, false);
  r.modal.setY = outModalChanged(lastY, y, false);
  r.modal.setZ = outModalChanged(lastZ, z, false);
  r.modal.setU = outModalChanged(lastU, u, true);
  r.modal.setV = outModalChanged(lastV, v, true);
  r.modal.setW = outModalChanged(lastW, w, true);
  // x, y and z are always filled, but only the flagged ones are checked for finiteness in
  // dispatch.
  r.modal.x = x;
  r.modal.y = y;
  r.modal.z = z;
  // u, v and w are filled only in the five-axis case; otherwise they stay 0 with their flags 0.
  const bool fiveAxis = r.modal.setU != 0 || r.modal.setV != 0 || r.modal.setW != 0;
  // Nothing changed, so no record is sent on either layer and 0 is returned.
  if (!fiveAxis && r.modal.setX == 0 && r.modal.setY == 0 && r.modal.setZ == 0) return 0;
  int type31;
  int type32;
  if (fiveAxis) {
    r.modal.u = u;
    r.modal.v = v;
    r.modal.w = w;
    // Feed picks 3118/4020 over rapid 3109/4019. In the three-axis branch feed picks 3114/4007
    // over rapid 3107/4016.
    type31 = feed ? 3118 : 3109;
    type32 = feed ? 4020 : 4019;
  } else {
    type31 = feed ? 3114 : 3107;
    type32 = feed ? 4007 : 4016;
  }
  r.type = type31;
  const int result = cycEmit(cycle, 31, &r);
  // The same modal fields are reused for the layer-32 twin, with only the type changed; its result
  // is ignored.
  r.type = type32;
  cycEmit(cycle, 32, &r);
  return result;
}

int outPart(CycleRecord* cycle, int type, int kind, int number, const char* name, const char* data,
            const char* usage) {
  OutputRecord r = outRecord(type);
  r.part.number = number;
  r.part.kind = kind;
  outCopyText(r.part.name, kPartTextMax + 1, name);
  outCopyText(r.part.data, kPartTextMax + 1, data);
  outCopyText(r.part.usage, kPartTextMax + 1, usage);
  return cycEmit(cycle, 12, &r);
}

int outSingleText(CycleRecord* cycle, std::uint16_t layer, int type, const char* text) {
  OutputRecord r = outRecord(type);
  outCopyText(r.single, sizeof r.single, text);
  return cycEmit(cycle, layer, &r);
}
}  // namespace

// vsnprintf cuts the text to the field. On an encoding failure (negative count) the field is left
// empty rather than undefined.
void outFormatText(char* field, std::size_t size, const char* format, ...) {
  if (field == nullptr || size == 0) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(field, size, format, args);
  va_end(args);
  if (n < 0) field[0] = '\0';
}

// A null text gives an empty field. Example: size 4 and text "abcdef" gives "abc" plus the
// terminator.
void outCopyText(char* field, std::size_t size, const char* text) {
  if (field == nullptr || size == 0) return;
  std::size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n >= size) n = size - 1;
  if (n > 0) std::memcpy(field, text, n);
  field[n] = '\0';
}

int cycSendTextRecord(CycleRecord* cycle, std::uint16_t layer, int type, const char* name,
                      const char* text) {
  OutputRecord r = outRecord(type);
  outCopyText(r.text.name, sizeof r.text.name, name);
  outCopyText(r.text.text, sizeof r.text.text, text);
  return cycEmit(cycle, layer, &r);
}

int cycSendError(CycleRecord* cycle, const char* text) {
  return cycSendTextRecord(cycle, 0, 101, "error", text);
}

// Same record as cycSendError, but sent through cycEmitToListeners, so no layer-0 writer sees it.
int cycSendHostError(CycleRecord* cycle, const char* text) {
  OutputRecord r = outRecord(101);
  outCopyText(r.text.name, sizeof r.text.name, "error");
  outCopyText(r.text.text, sizeof r.text.text, text);
  return cycEmitToListeners(cycle, 0, &r);
}

int cycSendInfoText(CycleRecord* cycle, const char* item, const char* text) {
  return cycSendTextRecord(cycle, 0, QDMILL_INFO_TEXT, item, text);
}

// A comment is a single-text record 1001 on layer 2.
int cycSendComment(CycleRecord* cycle, const char* text) {
  return outSingleText(cycle, 2, 1001, text);
}

namespace {
// The most comments a job sends ("lastComment" beyond it counts as this).
constexpr long kOutCommentsMost = 100000;

// The number of a comment's name "comment_<i>" as the sender names them (i from 1 to the most,
// written without a leading zero), or 0.
long outCommentNumber(const char* name) {
  constexpr char kStem[] = "comment_";
  // Example: "comment_12" gives 12. "comment_012" gives 0 (leading zero), "comment_x" gives 0 and
  // "comment_100001" gives 0 (above the most).
  if (std::strncmp(name, kStem, sizeof kStem - 1) != 0) return 0;
  const char* digits = name + sizeof kStem - 1;
  // At most six digits keeps i below 1,000,000, so the sum cannot overflow a long.
  if (digits[0] < '1' || digits[0] > '9' || std::strlen(digits) > 6) return 0;
  long i = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9') return 0;
    i = 10 * i + (*d - '0');
  }
  return i <= kOutCommentsMost ? i : 0;
}
}  // namespace

int cycSendComments(CycleRecord* cycle) {
  if (cycle == nullptr) return 0;
  char* last = parListGet(cycle->params, "lastComment", nullptr);
  // A missing key or a non-numeric value gives 0, and then no comment is sent.
  const long count = last != nullptr ? std::strtol(last, nullptr, 10) : 0;
  memFree(last);
  if (count < 1) return 0;
  // The comments by their number, found in one walk of the list (a lookup of each by name walked
  // the list once per comment: a job of many comments took their square): the first entry of a
  // name, as a lookup finds it.
  std::vector<const char*> texts;
  try {
    // Slot 0 is unused. Example: lastComment "3" gives slots 1 to 3, so a "comment_5" entry is
    // ignored.
    texts.assign(static_cast<std::size_t>(std::min(count, kOutCommentsMost)) + 1, nullptr);
  } catch (...) {
    return 0;  // no memory for the table: no comment is sent
  }
  for (const ParamNode* n = cycle->params; n != nullptr; n = n->next) {
    if (n->name == nullptr || n->value == nullptr) continue;
    const long i = outCommentNumber(n->name);
    // Only the first entry of a number fills its slot; later duplicates are skipped.
    if (i >= 1 && i < static_cast<long>(texts.size()) && texts[i] == nullptr) texts[i] = n->value;
  }
  int written = 0;
  // Comments go out in ascending number order and gaps are skipped. The count returned is the
  // comments passed to cycSendComment, whatever their writers returned.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (texts[i] == nullptr) continue;
    cycSendComment(cycle, texts[i]);
    ++written;
  }
  return written;
}

// The main contour goes on layer 31 and the auxiliary contour (cycAux*) on layer 41; both end with
// record 3002 on their layer.
int cycBeginContour(CycleRecord* cycle, const char* name, const char* comment, const char* usage) {
  return outContour(cycle, 31, name, comment, usage);
}
int cycEndContour(CycleRecord* cycle) { return outEmitType(cycle, 31, 3002); }
int cycAuxBeginContour(CycleRecord* cycle, const char* name, const char* comment,
                       const char* usage) {
  return outContour(cycle, 41, name, comment, usage);
}
int cycAuxEndContour(CycleRecord* cycle) { return outEmitType(cycle, 41, 3002); }
int cycAuxFirstPoint(CycleRecord* cycle, double x, double y, double z) {
  return outPoint(cycle, 41, 3103, x, y, z);
}
int cycAuxNextPoint(CycleRecord* cycle, double x, double y, double z) {
  return outPoint(cycle, 41, 3113, x, y, z);
}

// Each move sends a layer-31 record and its layer-32 G-code twin. XY moves leave z at 0, Z moves
// leave x and y at 0.
int cycRapidXY(CycleRecord* cycle, double x, double y) {
  return outMovePair(cycle, 3101, 4001, true, false, x, y, 0);
}
int cycRapidZ(CycleRecord* cycle, double z) {
  return outMovePair(cycle, 3102, 4002, false, true, 0, 0, z);
}
int cycFeedXY(CycleRecord* cycle, double x, double y) {
  return outMovePair(cycle, 3111, 4004, true, false, x, y, 0);
}
int cycFeedZ(CycleRecord* cycle, double z) {
  return outMovePair(cycle, 3112, 4005, false, true, 0, 0, z);
}
int cycFeedXYZ(CycleRecord* cycle, double x, double y, double z) {
  return outMovePair(cycle, 3113, 4006, true, true, x, y, z);
}

// The last* pointers are the caller's modal memory: they are updated for each changed axis, and a
// null one makes that axis count as changed on every call.
int cycRapid3D(CycleRecord* cycle, double* lastX, double* lastY, double* lastZ, double x, double y,
               double z, double* lastU, double* lastV, double* lastW, double u, double v,
               double w) {
  return outModal(cycle, false, lastX, lastY, lastZ, x, y, z, lastU, lastV, lastW, u, v, w);
}
int cycFeed3D(CycleRecord* cycle, double* lastX, double* lastY, double* lastZ, double x, double y,
              double z, double* lastU, double* lastV, double* lastW, double u, double v, double w) {
  return outModal(cycle, true, lastX, lastY, lastZ, x, y, z, lastU, lastV, lastW, u, v, w);
}

int cycArcXY(CycleRecord* cycle, int direction, double endX, double endY, double centreX,
             double centreY) {
  OutputRecord r = outRecord(3121);
  r.arc.direction = direction;
  r.arc.x = endX;
  r.arc.y = endY;
  r.arc.cx = centreX;
  r.arc.cy = centreY;
  const int result = cycEmit(cycle, 31, &r);
  // Direction 1 gives NC record 4008; any other value gives 4009. The centre goes into i and j.
  OutputRecord nc = outRecord(direction == 1 ? 4008 : 4009);
  nc.nc.x = endX;
  nc.nc.y = endY;
  nc.nc.i = centreX;
  nc.nc.j = centreY;
  cycEmit(cycle, 32, &nc);
  return result;
}

int cycSetLocal(CycleRecord* cycle, const char* name, const char* value) {
  // Sends a layer-31 record 3131 and a layer-1 record 203 "loc" carrying "\"name\":=\"value\"".
  // Only the first result is returned.
  const int result = cycSendTextRecord(cycle, 31, 3131, name, value);
  OutputRecord r = outRecord(203);
  outCopyText(r.text.name, sizeof r.text.name, "loc");
  outFormatText(r.text.text, sizeof r.text.text, "\"%s\":=\"%s\"", name != nullptr ? name : "",
                value != nullptr ? value : "");
  cycEmit(cycle, 1, &r);
  return result;
}

int cycSendNameValue(CycleRecord* cycle, const char* name, const char* value) {
  return cycSendTextRecord(cycle, 10, 301, name, value);
}

int cycSendCallArg(CycleRecord* cycle, const char* name, double number) {
  // A non-finite argument fails the whole run (message 1001 naming the key) before any text is
  // formatted, and nothing is sent on layer 10.
  if (!std::isfinite(number)) {
    char what[300];
    std::snprintf(what, sizeof what, "%s: not a finite number", name != nullptr ? name : "");
    cycFailWithMessage(cycle, kCycMsgBadValue, what);
    return 0;
  }
  char num[kNumTextSize];
  numFormat(num, number);
  OutputRecord r = outRecord(301);
  outCopyText(r.text.name, sizeof r.text.name, "arg");
  outFormatText(r.text.text, sizeof r.text.text, "F:\"%s\":=%s", name != nullptr ? name : "", num);
  return cycEmit(cycle, 10, &r);
}

int cycSendAliasDef(CycleRecord* cycle, const char* a, const char* b, const char* c,
                    const char* d) {
  OutputRecord r = outRecord(301);
  outCopyText(r.text.name, sizeof r.text.name, "aliasDef");
  outFormatText(r.text.text, sizeof r.text.text, "%s,%s,%s,%s", a != nullptr ? a : "",
                b != nullptr ? b : "", c != nullptr ? c : "", outEmpty(d) ? "1" : d);
  return cycEmit(cycle, 10, &r);
}

int cycBegin5Axis(CycleRecord* cycle) { return cycSendNameValue(cycle, "tr", "5X"); }
int cycEnd5Axis(CycleRecord* cycle) { return cycSendNameValue(cycle, "tr", "5X0"); }

int cycSendToolText(CycleRecord* cycle, const char* text) {
  return outSingleText(cycle, 11, 3199, text);
}
int cycSendToolValue(CycleRecord* cycle, const char* name, const char* value) {
  return cycSendTextRecord(cycle, 11, 3131, name, value);
}

int cycSendFrameToolAxis(CycleRecord* cycle, double x, double y, double z) {
  if (cycle == nullptr) return 0;
  // Works on copies: clearing elements 3, 7 and 11 leaves the cycle's own matrices untouched.
  AffineMatrix tool = cycle->tool;
  AffineMatrix frame = cycle->frame;
  tool.m[3] = tool.m[7] = tool.m[11] = 0;
  frame.m[3] = frame.m[7] = frame.m[11] = 0;
  AffineMatrix frameInverse;
  affInvert(&frameInverse, &frame);
  const double d[3] = {x, y, z};
  double inTool[4];
  double out[4];
  // The direction goes through the tool matrix, then through the inverse of the frame matrix, and
  // is normalised below. Example: a result of (0, 0, 2) is sent as the numFormat texts of 0, 0 and
  // 1.
  affTransformPoint(inTool, &tool, d);
  affTransformPoint(out, &frameInverse, inTool);
  const double len = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  // A NaN length fails this comparison, so it returns 0 with no message. An infinite length passes
  // it and fails the run below.
  if (!(len > 1e-8)) return 0;
  if (!std::isfinite(len)) {
    cycFailWithMessage(cycle, kCycMsgBadValue, "toolAxis: not a finite direction");
    return 0;
  }
  char tx[kNumTextSize];
  char ty[kNumTextSize];
  char tz[kNumTextSize];
  numFormat(tx, out[0] / len);
  numFormat(ty, out[1] / len);
  numFormat(tz, out[2] / len);
  OutputRecord r = outRecord(3131);
  outCopyText(r.text.name, sizeof r.text.name, "toolAxis");
  outFormatText(r.text.text, sizeof r.text.text, "%s,%s,%s", tx, ty, tz);
  return cycEmit(cycle, 11, &r);
}

int cycSendLiteralNc(CycleRecord* cycle, const char* text) {
  // An empty or null literal sends nothing and returns 0.
  if (outEmpty(text)) return 0;
  return outSingleText(cycle, 32, 4101, text);
}

// Part records use kind 1 and carry the part number with no name. Context records use kind 4 and
// number 0; an empty name sends nothing.
int cycBeginPart(CycleRecord* cycle, int number, const char* data, const char* usage) {
  return outPart(cycle, 5001, 1, number, nullptr, data, usage);
}
int cycEndPart(CycleRecord* cycle, int number, const char* data, const char* usage) {
  return outPart(cycle, 5002, 1, number, nullptr, data, usage);
}
int cycClearPart(CycleRecord* cycle, int number) {
  return outPart(cycle, 5003, 1, number, nullptr, nullptr, nullptr);
}
int cycBeginContext(CycleRecord* cycle, const char* name, const char* data, const char* usage) {
  if (outEmpty(name)) return 0;
  return outPart(cycle, 5001, 4, 0, name, data, usage);
}
int cycEndContext(CycleRecord* cycle, const char* name, const char* data, const char* usage) {
  if (outEmpty(name)) return 0;
  return outPart(cycle, 5002, 4, 0, name, data, usage);
}
int cycClearAll(CycleRecord* cycle) { return outEmitType(cycle, 12, 5004); }
// The move kinds are records 5005 on layer 12 with kind 113 (smooth), 114 (infeed) or 115 (path).
int cycMoveKindSmooth(CycleRecord* cycle) {
  return outPart(cycle, 5005, 113, 0, nullptr, nullptr, nullptr);
}
int cycMoveKindInfeed(CycleRecord* cycle) {
  return outPart(cycle, 5005, 114, 0, nullptr, nullptr, nullptr);
}
int cycMoveKindPath(CycleRecord* cycle) {
  return outPart(cycle, 5005, 115, 0, nullptr, nullptr, nullptr);
}

int cycCollisionPoint(CycleRecord* cycle, double x, double y, double z) {
  OutputRecord r = outRecord(7001);
  r.mark.zero = 0;
  // Every point of the mark is set to the same position; dispatch checks each of them for
  // finiteness.
  for (auto& p : r.mark.p) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
  return cycEmit(cycle, 42, &r);
}
