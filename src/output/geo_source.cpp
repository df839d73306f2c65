// geo_source.cpp - the conversion of a 3D cycle's geometry source into its temporary text files,
// with the writer's process-wide state: the open file, the first-point flag, the block counters
// of one conversion and the plunge output switch.
#include "output/geo_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/param_file.h"
#include "framework/param_keys.h"
#include "framework/param_list.h"
#include "framework/platform.h"
#include "framework/xchg_coord.h"
#include "framework/xchg_file.h"
#include "framework/xchg_scope.h"
#include "geometry/bnd_text.h"
#include "geometry/csys.h"

namespace {
constexpr std::size_t kBndPairTextMax = 131;
// A kind line as a refusal quotes it: at most this many characters, then "...".
constexpr std::size_t kBndKindQuoteMax = 48;

struct BndWriterState {
  std::FILE* file = nullptr;
  int firstPointWritten = 0;  // 0 right after a block header: the next segment writes its start
  int boundaries = 0, profiles = 0, syncs = 0, syncs2 = 0, traces = 0;
  int plungeOutput = 0;
  std::vector<std::string> created;  // files this conversion created: later blocks append
  int points = 0;                    // "P" elements (start points) of the conversion
  int openKind = kBndDumpNone;       // the kind of the open dump
  long sourceLine = 0;               // the source's line of the element being converted
  std::vector<long> boundaryLines;   // per line of the boundary dump, the source's line
};
BndWriterState dumpState;

// Reads a decimal number in the "C" locale; false when the text is not one.
bool bndNumber(const char* text, double* out) {
  if (text == nullptr || text[0] == '\0') return false;
  char* end = nullptr;
  const locale_t c = platCLocale();
  const double v = c != nullptr ? strtod_l(text, &end, c) : std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A coordinate text of the source as a number: the whole text (blanks around it aside) a finite
// number in the "C" locale, or empty (the coordinate is not given). False with *why otherwise.
bool bndCoordNumber(const char* text, double* out, std::string* why) {
  const char* s = text;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '\0') return true;
  char* end = nullptr;
  const locale_t c = platCLocale();
  const double v = c != nullptr ? strtod_l(s, &end, c) : std::strtod(s, &end);
  const char* rest = end;
  while (rest != nullptr && (*rest == ' ' || *rest == '\t')) ++rest;
  if (end == s || *rest != '\0') {
    *why = std::strchr(s, ',') != nullptr ? "a number with a decimal comma (write a decimal point)"
                                          : "not a number";
    return false;
  }
  if (!std::isfinite(v)) {
    *why = "not a finite number";
    return false;
  }
  // Departure: such a point was written to the boundary dump and refused there, naming the dump
  // (a file of the run's folder) in place of the source.
  if (std::fabs(v) > kBndCoordMax) {
    *why = "a coordinate beyond any machine's travel";
    return false;
  }
  *out = v;
  return true;
}

// The line of the stream's byte at offset (counted from 1), read again from the start of the
// stream; 0 when the stream cannot be positioned (standard input).
long bndLineOf(std::FILE* f, long offset) {
  if (offset < 0 || std::fseek(f, 0, SEEK_SET) != 0) return 0;
  long line = 1;
  for (long i = 0; i < offset; ++i) {
    const int c = std::getc(f);
    if (c == EOF) break;
    if (c == '\n') ++line;
  }
  return line;
}

// Refuses the source by name: "geoSource <file>[:<line>]: <what>", a job fault of the run.
// The key by which the job named the source: "sourceGeometry" where the job gave that key for this
// file (a run with exchange-file output reads the user's geometry from it), else "geoSource".
const char* bndSourceKey(const char* path) {
  const CycleRecord* cycle = out3dCycle();
  const ParamNode* named =
      cycle != nullptr ? parListLast(cycle->params, "sourceGeometry") : nullptr;
  const bool given = named != nullptr && named->kind != kParKindProgram &&
                     named->value != nullptr && path != nullptr &&
                     std::strcmp(named->value, path) == 0;
  return given ? "sourceGeometry" : "geoSource";
}

void bndRefuseSource(const char* path, long line, const std::string& what) {
  try {
    // A source written again in place while the run read it is told so, whatever its reader made
    // of what it read before its read failed.
    const bool changed = xchgInputChanged(path);
    std::string text = std::string(bndSourceKey(path)) + " " + path;
    // (appended in two steps: ":" + a temporary string warns of an overlapping copy under
    // g++ 12 at -O3, a known false alarm of its inlined insert)
    if (line > 0 && !changed) text.append(":").append(std::to_string(line));
    msgSendJobFault(out3dCycle(), (text + ": " + (changed ? kPlatChangedWhy : what)).c_str());
  } catch (...) {
    // no memory for the text: refused all the same
  }
}

// Refuses a source whose header is of another kind than "Geometry" (kind: its kind line), naming
// that line.
void bndRefuseKind(const char* path, const char* kind) {
  try {
    std::string seen = kind != nullptr ? kind : "";
    if (seen.size() > kBndKindQuoteMax) seen = seen.substr(0, kBndKindQuoteMax) + "...";
    for (char& c : seen) {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    }
    bndRefuseSource(path, static_cast<long>(xchgHeaderKindLine()),
                    "the kind line is \"" + seen +
                        "\": a geometry source is an exchange file of kind \"Geometry\"");
  } catch (...) {
    // no memory for the text: refused all the same
  }
}

// Writes each field as its label and the number with six decimals ("%.6lf" in the "C" locale: a
// host locale with a decimal comma must not corrupt the file), then the line end.
void bndNumberLine(std::FILE* f, std::initializer_list<std::pair<const char*, double>> fields) {
  char num[kNumFixedTextSize];
  for (const auto& [label, value] : fields) {
    numFormatFixedWidth(num, sizeof num, value, 6, 0);
    std::fputs(label, f);
    std::fputs(num, f);
  }
  std::fputc('\n', f);
}

// Notes the source's line of a line just written to the open dump, when it is the boundary dump:
// a refusal of the boundary then names the user's file and line, not the dump's.
void bndNoteLine() {
  if (dumpState.openKind != kBndDumpBoundary) return;
  try {
    dumpState.boundaryLines.push_back(dumpState.sourceLine);
  } catch (...) {
    // no memory for the note: a refusal names the dump's line
  }
}

void bndPointLine(double x, double y, double z) {
  Point3D p{x, y, z};
  csysToolToWorld(&p);
  bndNumberLine(dumpState.file, {{"X", p.x}, {" Y", p.y}, {" Z", p.z}});
  bndNoteLine();
}

struct BndKindInfo {
  const char* extension;
  const char* header;
  int* counter;
};

// Extension, header and counter of a kind; the profile extension depends on its number.
bool bndKindInfo(int kind, BndKindInfo* info) {
  switch (kind) {
    case kBndDumpBoundary: *info = {"bnd", "**BND %d\n", &dumpState.boundaries}; return true;
    case kBndDumpProfile:
      *info = {dumpState.profiles == 0 ? "prf" : "pr2", "**PRF %d\n", &dumpState.profiles};
      return true;
    case kBndDumpSync: *info = {"snc", "**SYN %d\n", &dumpState.syncs}; return true;
    case kBndDumpTrace: *info = {"trc", "**PRF %d\n", &dumpState.traces}; return true;
    case kBndDumpSync2: *info = {"snc", "**SYN %d\n", &dumpState.syncs2}; return true;
    default: return false;
  }
}

// The record's name field of a kind.
char* bndNameField(Cycle3dRecord* r, int kind) {
  switch (kind) {
    case kBndDumpBoundary: return r->tempNames[kCyc3dTempBoundary];
    case kBndDumpProfile:
      return r->tempNames[dumpState.profiles == 0 ? kCyc3dTempProfile : kCyc3dTempProfile2];
    case kBndDumpSync: return r->tempNames[kCyc3dTempSync];
    case kBndDumpTrace: return r->traceDumpName;
    case kBndDumpSync2: return r->sync2DumpName;
    default: return nullptr;
  }
}

constexpr struct {
  const char* name;
  int kind;
} kBnd3DTypes[] = {{"boundary", kBndDumpBoundary}, {"profile", kBndDumpProfile},
                   {"synch", kBndDumpSync},        {"point", kBndDumpPoint},
                   {"inclination", kBndDumpTrace}, {"segment", kBndDumpSync2}};

int bndKindOf3DType(const char* value) {
  for (const auto& t : kBnd3DTypes) {
    if (std::strcmp(value, t.name) == 0) return t.kind;
  }
  return kBndDumpNone;
}

// Why a "3Dtype" value is refused: the types there are, and the nearest when it looks misspelt.
std::string bndUnknownTypeWhy(const char* value) {
  std::string what = std::string("3Dtype '") + value + "': not one of ";
  ParNearestKey nearest(value);
  bool first = true;
  for (const auto& t : kBnd3DTypes) {
    what += first ? "" : ", ";
    what += t.name;
    nearest.offer(t.name);
    first = false;
  }
  if (!nearest.best().empty()) what += "; did you mean " + nearest.best() + "?";
  return what;
}

// The contour kind from a "Contour" object's id: no id is a profile, an unknown id nothing.
int bndKindOfContourId(const char* id) {
  if (id == nullptr || id[0] == '\0') return kBndDumpProfile;
  return bndKindOf3DType(id);
}

// The values of the "L", "A" and "P" elements: first, second and third parts of x, y, z; each
// part that reads replaces the value the previous element left.
struct BndCoords {
  double first[3];
  double second[3];
  double third[3];
};
}  // namespace

int bndParsePair(const char* text, double out[2]) {
  if (text == nullptr || out == nullptr) return 0;
  char buf[kBndPairTextMax + 1];
  std::snprintf(buf, sizeof buf, "%s", text);
  char* sep = std::strchr(buf, ',');
  if (sep == nullptr) sep = std::strchr(buf, '/');
  if (sep == nullptr) return 0;
  *sep = '\0';
  double a = 0, b = 0;
  if (!bndNumber(buf, &a) || !bndNumber(sep + 1, &b)) return 0;
  out[0] = a;
  out[1] = b;
  return 1;
}

int bndCloseDump() {
  if (dumpState.file == nullptr) return 0;
  std::fprintf(dumpState.file, "**END\n");
  bndNoteLine();
  std::fclose(dumpState.file);
  dumpState.file = nullptr;
  dumpState.openKind = kBndDumpNone;
  return 1;
}

int bndOpenDump(Cycle3dRecord* record, int kind) {
  BndKindInfo info{};
  if (record == nullptr || !bndKindInfo(kind, &info)) return 1;      // kinds without a file
  if (kind == kBndDumpProfile && dumpState.profiles >= 2) return 1;  // later profiles are not kept
  bndCloseDump();
  char name[kCyc3dTempNameSize];
  if (cyc3dTempFileName(name, sizeof name, cyc3dTempDirectory(record), info.extension) != 1) {
    return 0;
  }
  // Sync and segment blocks share one file: the kind that comes second appends to it.
  bool created = false;
  for (const std::string& n : dumpState.created) created = created || n == name;
  dumpState.file = platOpenNoLink(name, created ? "a+" : "w");
  if (dumpState.file == nullptr) return 0;
  if (!created) {
    try {
      dumpState.created.emplace_back(name);
    } catch (...) {
      // not remembered: a later kind of the same file would create it anew
    }
  }
  char* field = bndNameField(record, kind);
  if (field != nullptr && field[0] == '\0') std::snprintf(field, kCyc3dTempNameSize, "%s", name);
  if (kind == kBndDumpSync || kind == kBndDumpSync2) record->syncWritten = 1;
  ++*info.counter;
  dumpState.openKind = kind;
  std::fprintf(dumpState.file, info.header, *info.counter);
  bndNoteLine();
  dumpState.firstPointWritten = 0;
  return 1;
}

void bndDumpSegment(double sx, double sy, double sz, double ex, double ey, double ez) {
  if (dumpState.file == nullptr) return;
  if (dumpState.firstPointWritten == 0) bndPointLine(sx, sy, sz);
  dumpState.firstPointWritten = 1;
  bndPointLine(ex, ey, ez);
}

void bndDumpPointVector(double sx, double sy, double sz, double ex, double ey, double ez) {
  if (dumpState.file == nullptr) return;
  Point3D s{sx, sy, sz}, e{ex, ey, ez};
  csysToolToWorld(&s);
  csysToolToWorld(&e);
  bndNumberLine(dumpState.file,
                {{"x", s.x}, {" y", s.y}, {" z", s.z}, {" X", e.x}, {" Y", e.y}, {" Z", e.z}});
  dumpState.firstPointWritten = 1;
}

void bndDumpArc(const Cycle3dRecord* record, char direction, double sx, double sy, double sz,
                double ex, double ey, double ez, double cx, double cy) {
  (void)sz;
  if (dumpState.file == nullptr || record == nullptr) return;
  const double r = std::hypot(sx - cx, sy - cy);
  if (r < 0.0001) return;
  double stepDeg = record->circularMacroSegmentAngle;
  if (r > 1000) stepDeg /= 10;
  double step = stepDeg * kVecDegToRad;
  if (!(step >= 0.001)) step = 0.001;
  const bool clockwise = direction == '-';
  double sweep = 0;
  if (std::fabs(sx - ex) < 1e-6 && std::fabs(sy - ey) < 1e-6) {
    sweep = clockwise ? -2 * std::numbers::pi
                      : 2 * std::numbers::pi;  // back at its start: a full circle
  } else {
    const double t = g2dTurnAngle(sx, sy, cx, cy, ex, ey);
    sweep = clockwise ? t - std::numbers::pi : t + std::numbers::pi;
  }
  const double limit = std::fabs(sweep) - 0.0001;
  const double turn = clockwise ? -step : step;
  const double c = std::cos(turn), s = std::sin(turn);
  double vx = sx - cx, vy = sy - cy;
  double px = sx, py = sy, pz = ez;
  for (double done = 0; done + step <= limit; done += step) {
    const double nx = vx * c - vy * s;
    vy = vx * s + vy * c;
    vx = nx;
    const double qx = cx + vx, qy = cy + vy;
    bndDumpSegment(px, py, pz, qx, qy, ez);
    px = qx;
    py = qy;
  }
  bndDumpSegment(px, py, pz, ex, ey, ez);
}

void bndDumpPlunge(double x, double y) {
  if (dumpState.plungeOutput != 0 && dumpState.file != nullptr) {
    bndNumberLine(dumpState.file, {{"**PLUNGE X", x}, {" Y", y}});
    bndNoteLine();
  }
}

void bndSetPlungeOutput(int on) { dumpState.plungeOutput = on; }

namespace {
// Converts the elements of the opened source f (see bndGeometryDumps); a damaged source is
// refused here, while f is still open for the line of the damage. The caller frees scope and e
// and closes f and the open dump, also when the conversion throws (no memory for its texts).
int bndConvertSource(Cycle3dRecord* record, std::FILE* f, XchgScope* scope, XchgElement& e) {
  std::string cur[3];  // x, y, z texts of the last end point
  // Where the source is damaged: the stream offset of the element (after it) and what is wrong.
  long faultAt = -1;
  std::string fault;
  std::vector<long> opened;  // stream offsets of the open scopes' '{'
  xchgLexErrorClear();
  int kind = kBndDumpNone;
  bool plungePending = false;
  double plunge[2] = {0, 0};
  int scopes = 0;
  BndCoords v{};
  while (xchgNextElement(f, &e) == 1) {
    dumpState.sourceLine = static_cast<long>(xchgLexLine());
    if (e.kind == '{') {
      try {
        opened.push_back(std::ftell(f));
      } catch (...) {
        fault = "no memory";
        break;
      }
      xchgScopePush(scope);
      plungePending = false;
      kind = kBndDumpNone;
    } else if (e.kind == '}') {
      if (opened.empty()) {
        faultAt = std::ftell(f);
        fault = "'}' without its '{'";
        break;
      }
      opened.pop_back();
      xchgScopePop(scope);
      bndCloseDump();
      ++scopes;
    } else if (e.kind == 'v' && e.name != nullptr) {
      const char* value = e.id != nullptr ? e.id : "";
      xchgScopeSet(scope, e.name, value);
      double v = 0;
      if (std::strcmp(e.name, "surface") == 0) {
        if (bndNumber(value, &v)) record->surface = v;
      } else if (std::strcmp(e.name, "depth") == 0) {
        if (bndNumber(value, &v)) record->depth = v;
      } else if (std::strcmp(e.name, "3Dtype") == 0) {
        kind = bndKindOf3DType(value);
        // Departure: a type that is none of the table's (a misspelt "boundry") dropped its block
        // without a word, and a run roughed without the boundary it was given.
        if (kind == kBndDumpNone) {
          faultAt = std::ftell(f);
          fault = bndUnknownTypeWhy(value);
          break;
        }
        bndOpenDump(record, kind);
        if (plungePending) bndDumpPlunge(plunge[0], plunge[1]);
      } else if (std::strcmp(e.name, "sideOfCompensation") == 0) {
        if (kind == kBndDumpProfile && std::strcmp(value, "rightOfContour") == 0)
          record->sideOfCompensation = 1;
        if (kind == kBndDumpProfile && std::strcmp(value, "leftOfContour") == 0)
          record->sideOfCompensation = 0;
      } else if (std::strcmp(e.name, "plungePoint") == 0) {
        if (bndParsePair(value, plunge) == 1) plungePending = true;
      }
    } else if (e.kind == 'o' && e.name != nullptr) {
      if (std::strcmp(e.name, "Contour") == 0) {
        kind = bndKindOfContourId(e.id);
        continue;
      }
      const bool line = std::strcmp(e.name, "L") == 0;
      const bool arc = std::strcmp(e.name, "A") == 0;
      const bool point = std::strcmp(e.name, "P") == 0;
      if (!line && !arc && !point) continue;
      XchgCoord c;
      xchgCoordPreset(&c, cur[0].c_str(), cur[1].c_str(), cur[2].c_str());
      xchgCoordParse(&c, &e);
      std::string why;
      for (int a = 0; a < 3 && fault.empty(); ++a) {
        const char* axis = a == 0 ? "x" : (a == 1 ? "y" : "z");
        const char* parts[3] = {c.first[a], c.second[a], c.third[a]};
        double* values[3] = {&v.first[a], &v.second[a], &v.third[a]};
        for (int k = 0; k < 3 && fault.empty(); ++k) {
          if (!bndCoordNumber(parts[k], values[k], &why)) {
            faultAt = std::ftell(f);
            fault = std::string(e.name) + " " + axis + " '" + parts[k] + "': " + why;
          }
        }
      }
      if (!fault.empty()) break;
      if (point) {
        ++dumpState.points;
        record->startPoint = {v.first[0], v.first[1], v.first[2]};
        record->startPointGiven = 1;
        continue;
      }
      for (int a = 0; a < 3; ++a) cur[a] = c.second[a];
      if (line && (kind == kBndDumpSync || kind == kBndDumpSync2)) {
        bndDumpPointVector(v.first[0], v.first[1], v.first[2], v.second[0], v.second[1],
                           v.second[2]);
      } else if (line) {
        bndDumpSegment(v.first[0], v.first[1], v.first[2], v.second[0], v.second[1], v.second[2]);
      } else {
        bndDumpArc(record, c.name[0], v.first[0], v.first[1], v.first[2], v.second[0], v.second[1],
                   v.second[2], v.third[0], v.third[1]);
      }
    }
  }
  // The source is read whole or not at all: a lexical error, a scope left open at the end (a
  // file cut short) or a coordinate that is no finite number refuses it by its line.
  XchgLexError lex{};
  xchgLexLastError(&lex);
  long line = 0;
  if (fault.empty() && lex.code != 0) {
    fault = lex.code == kXchgErrEnd ? "the file ends inside an element"
                                    : "a byte that no element may hold there";
    line = static_cast<long>(lex.line);
  } else if (fault.empty() && !opened.empty() && !msgReadStopped()) {
    faultAt = opened.back();
    fault = "the block opened here has no closing '}' (the file ends inside it)";
  }
  bndCloseDump();
  if (!fault.empty()) {
    // The line of the element's last byte (the stream stands just after it, or after the line
    // end that followed it).
    if (line == 0) line = bndLineOf(f, faultAt - 1);
    bndRefuseSource(record->geoSource, line, fault);
    return -2;
  }
  // The boundary dump's lines stand for the source's: its reader names the source in a refusal.
  const char* dump = record->tempNames[kCyc3dTempBoundary];
  if (dumpState.boundaries > 0 && dump[0] != '\0') {
    bndTextSetOrigin(dump, "geoSource", record->geoSource, dumpState.boundaryLines);
  }
  return scopes;
}
}  // namespace

int bndGeometryDumps(Cycle3dRecord* record) noexcept {
  if (record == nullptr || record->geoSource == nullptr) return -1;
  dumpState.boundaries = dumpState.profiles = dumpState.syncs = dumpState.syncs2 =
      dumpState.traces = dumpState.points = 0;
  dumpState.created.clear();
  dumpState.boundaryLines.clear();
  dumpState.sourceLine = 0;
  XchgHeader header{};
  std::FILE* f = xchgOpen(record->geoSource, &header);
  if (f == nullptr) {
    xchgHeaderFree(&header);
    // opened, and its header refused: the refusal names the line and what is wrong there
    XchgHeaderRefusal refusal{};
    xchgHeaderLastRefusal(&refusal);
    // (a source written again in place is told so by the refusal, whatever its header showed)
    if (refusal.line <= 0 && !xchgInputChanged(record->geoSource)) return -1;
    try {
      bndRefuseSource(record->geoSource, static_cast<long>(refusal.line), refusal.what);
    } catch (...) {
      // no memory for the text: refused all the same
    }
    return -2;
  }
  if (header.kind == nullptr || std::strcmp(header.kind, "Geometry") != 0) {
    bndRefuseKind(record->geoSource, header.kind);
    xchgHeaderFree(&header);
    xchgClose(f);
    return -2;
  }
  xchgHeaderFree(&header);
  XchgScope* scope = xchgScopeNew();
  if (scope == nullptr) {
    xchgClose(f);
    return -1;
  }
  XchgElement e{};
  xchgElementClear(&e);
  int result = -1;
  try {
    result = bndConvertSource(record, f, scope, e);
  } catch (...) {
    // No memory for the conversion's texts: the files written so far stay, closed, as for a
    // damaged source.
    result = -1;
  }
  // A read that failed ends the source as its end would: what was converted before it is no
  // conversion of the file (a file written again in place while read is told so).
  const bool unread = f != stdin && std::ferror(f) != 0;
  bndCloseDump();
  xchgScopeFree(scope);
  xchgElementClear(&e);
  xchgClose(f);
  if (result != -2 && (unread || xchgInputChanged(record->geoSource))) {
    try {
      bndRefuseSource(record->geoSource, 0, kPlatReadFailedWhy);
    } catch (...) {
      // no memory for the text: refused all the same
    }
    result = -2;
  }
  return result;
}

BndSourceFound bndGeometryFound() {
  return BndSourceFound{dumpState.boundaries, dumpState.profiles,
                        dumpState.syncs + dumpState.syncs2, dumpState.traces, dumpState.points};
}

void bndDumpResetState() {
  if (dumpState.file != nullptr) std::fclose(dumpState.file);
  dumpState = BndWriterState{};
}
