// macro_file.cpp - the reader of user macro files: one command per line moves a turtle frame that
// starts at the run's start point looking away from the run.
#include "cycles/macro_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cycles/approach_macro.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/platform.h"
#include "geometry/vec.h"

namespace {

constexpr double kEps = 1e-5;
constexpr int kGrowBy = 100;
// The most points a macro file may make (its arcs included).
constexpr int kMacroPointsMax = 1000000;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one line of at most kMacroLineMax characters into buf; a line ends at CR or LF (a CR LF
// pair counts once). 0 at the end of the file with nothing read, else 1.
int readLine(std::FILE* f, char* buf) {
  // A stop request ends the text as its end would; the request stands for the caller to see.
  static MsgReadPoll polls;
  if (msgReadPollOf(&polls, f)) return 0;
  int n = 0;
  int c = 0;
  while (n < kMacroLineMax && (c = std::fgetc(f)) != EOF) {
    if (c == '\r' || c == '\n') {
      if (c == '\r') {
        const int next = std::fgetc(f);
        if (next != '\n' && next != EOF) std::ungetc(next, f);
      }
      buf[n] = '\0';
      return 1;
    }
    buf[n++] = static_cast<char>(c);
  }
  buf[n] = '\0';
  return n > 0 || c != EOF ? 1 : 0;
}

double readNumber(const char* text, const char** end) {
  while (isBlank(*text)) ++text;
  char* stop = nullptr;
  const double v = strtod_l(text, &stop, platCLocale());
  *end = stop == text ? text : stop;
  return stop == text || !std::isfinite(v) ? 0.0 : v;
}

struct Command {
  const char* name;
  int code;
};
constexpr Command kCommands[] = {{"LINE", 1},  {"ARC", 2}, {"ROTX", 10}, {"ROTY", 11},
                                 {"ROTZ", 12}, {"CC", 20}, {"PP", 30}};

}  // namespace

void macroCutLine(char* line) {
  for (char* c = line; *c != '\0'; ++c) {
    if (*c == '\r' || *c == '\n' || *c == '#') {
      *c = '\0';
      break;
    }
  }
  std::size_t n = std::strlen(line);
  while (n > 0 && isBlank(line[n - 1])) line[--n] = '\0';
}

int macroSplitCommand(const char* line, char* name, char* args) {
  name[0] = '\0';
  args[0] = '\0';
  const char* open = std::strchr(line, '(');
  if (open == nullptr) return -1;
  int n = 0;
  for (const char* c = line; c < open && n < kMacroLineMax; ++c) {
    if (!isBlank(*c)) name[n++] = *c;
  }
  name[n] = '\0';
  const char* close = std::strrchr(open + 1, ')');
  std::size_t len =
      close != nullptr ? static_cast<std::size_t>(close - (open + 1)) : std::strlen(open + 1);
  if (len > static_cast<std::size_t>(kMacroLineMax)) len = kMacroLineMax;
  std::memcpy(args, open + 1, len);
  args[len] = '\0';
  for (const Command& c : kCommands) {
    if (std::strcmp(name, c.name) == 0) return c.code;
  }
  return -1;
}

int macroParseNumbers(double* a, const char* text, double* b, double* c) {
  double* out[3] = {a, b, c};
  for (double* o : out) *o = 0;
  const char* t = text;
  for (int i = 0; i < 3 && t != nullptr; ++i) {
    const char* end = t;
    *out[i] = readNumber(t, &end);
    t = std::strchr(end, ',');
    if (t != nullptr) ++t;
  }
  return 1;
}

int macroFrameInit(MacroFrame* f, const Point3D& p, const Point3D& d) {
  const Point3D v = vecSub(p, d);
  if (vecLength(v) < kEps) return -1;
  const Point3D x = vecUnit(v);
  const Point3D y = vecCross(Point3D{0, 0, 1}, x);
  if (vecLength(y) < kEps) return -1;
  f->x = x;
  f->y = vecUnit(y);
  f->z = vecUnit(vecCross(f->x, f->y));
  return 0;
}

void macroRotateFrame(MacroFrame* f, int axis, double degrees) {
  const double a = degrees * kVecDegToRad;
  const double c = std::cos(a);
  const double s = std::sin(a);
  auto turn = [&](Point3D* u, Point3D* v) {
    // u' = cos a u + sin a v, v' = cos a v - sin a u
    const Point3D nu = vecAdd(vecScale(c, *u), vecScale(s, *v));
    const Point3D nv = vecSub(vecScale(c, *v), vecScale(s, *u));
    *u = nu;
    *v = nv;
  };
  if (axis == 1) turn(&f->y, &f->z);
  if (axis == 2) turn(&f->z, &f->x);
  if (axis == 3) turn(&f->x, &f->y);
}

int macroAppendPoint(MoveMacro* m, const Point3D& q) {
  if (m->count >= kMacroPointsMax)
    return -1;  // no machine move needs more: a file asking is refused
  if (m->count >= m->capacity) {
    const int cap = std::min(kMacroPointsMax, std::max(m->capacity * 2, m->capacity + kGrowBy));
    void* grown = memRealloc(m->points, sizeof(Point3D) * cap);
    if (grown == nullptr) return -1;
    m->points = static_cast<Point3D*>(grown);
    m->capacity = cap;
  }
  m->points[m->count++] = q;
  return 1;
}

int macroLine(double length, const MacroFrame* f, MoveMacro* m) {
  return macroAppendPoint(m, vecAdd(m->points[m->count - 1], vecScale(length, f->x)));
}

int macroArc(double r, double b, double h, double s, MoveMacro* m, MacroFrame* f) {
  const double d = std::fabs(b * kVecDegToRad);
  const double pieces = s > kEps ? std::trunc(d / s) + 1 : 1.0;
  // An arc that would take the macro past its point limit is refused before any chord is made.
  if (!(pieces <= kMacroPointsMax - m->count)) return -1;
  const int n = static_cast<int>(pieces);
  const double chord = 2.0 * r * std::sin(d / n / 2.0);
  // The chords turn toward y for a positive sweep, toward -y for a negative one, as the frame does.
  const double side = b < 0 ? -1.0 : 1.0;
  int result = 1;
  for (int k = 1; k <= n; ++k) {
    const Point3D dir =
        vecAdd(vecScale(std::cos(k * s), f->x), vecScale(side * std::sin(k * s), f->y));
    Point3D q = vecAdd(m->points[m->count - 1], vecScale(chord, dir));
    q.z += h / n;
    if (macroAppendPoint(m, q) < 0) {
      result = -1;
      break;
    }
  }
  macroRotateFrame(f, 3, b);
  return result;
}

namespace {

// Appends after *tail (the list's last link, advanced to the new record's link).
int addTextLine(MoveMacro* m, const char* line, MacroTextLine*** tail) {
  while (**tail != nullptr) *tail = &(**tail)->next;
  auto* rec = static_cast<MacroTextLine*>(memAllocZero(sizeof(MacroTextLine)));
  if (rec == nullptr) return -1;
  const std::size_t n = std::strlen(line);
  rec->text = static_cast<char*>(memAllocZero(n + 1));
  if (rec->text == nullptr) {
    memFree(rec);
    return -1;
  }
  std::memcpy(rec->text, line, n);
  rec->pointCount = m->count;
  **tail = rec;
  *tail = &rec->next;
  return 1;
}

}  // namespace

int macroAddTextLine(MoveMacro* m, const char* line) {
  MacroTextLine** tail = &m->lines;
  return addTextLine(m, line, &tail);
}

MoveMacro* macroLoadFile(int type, const Point3D& p, const Point3D& d, const ApproachParams* a,
                         const char* file) {
  MacroFrame frame{};
  if (macroFrameInit(&frame, p, d) < 0 || file == nullptr) return nullptr;
  MoveMacro* m = approachNewMacro(type, 100, kGrowBy, p, d);
  if (m == nullptr) return nullptr;
  std::FILE* f = platOpenInput(file, nullptr);
  if (f == nullptr) {
    approachFreeMove(m);
    return nullptr;
  }
  const double step = a != nullptr ? a->stepAngle : 0.0;
  char line[kMacroLineMax + 1];
  char name[kMacroLineMax + 1];
  char args[kMacroLineMax + 1];
  bool error = false;
  MacroTextLine** tail = &m->lines;
  bool first = true;
  while (readLine(f, line) != 0) {
    // A UTF-8 byte-order mark before the first line is no part of it.
    if (first && std::strncmp(line, "\xef\xbb\xbf", 3) == 0) {
      std::memmove(line, line + 3, std::strlen(line + 3) + 1);
    }
    first = false;
    macroCutLine(line);
    if (line[0] == '\0') continue;
    if (addTextLine(m, line, &tail) < 0) {
      error = true;
      break;
    }
    const int code = macroSplitCommand(line, name, args);
    if (code < 0) {
      error = true;
      break;
    }
    double x = 0;
    double y = 0;
    double z = 0;
    macroParseNumbers(&x, args, &y, &z);
    int r = 1;
    switch (code) {
      case 1: r = macroLine(x, &frame, m); break;
      case 2: r = macroArc(x, y, z, step, m, &frame); break;
      case 10: macroRotateFrame(&frame, 1, x); break;
      case 11: macroRotateFrame(&frame, 2, x); break;
      case 12: macroRotateFrame(&frame, 3, x); break;
      default: break;
    }
    if (r < 0) error = true;  // reading goes on; the error ends the macro afterwards
  }
  // A read that failed ends the file as its end would: the lines before it are no macro. A file
  // written again in place while the run read it is no syntax error: the run's end refuses it by
  // its key (platInputsChanged).
  const bool unread = std::ferror(f) != 0 || platInputChanged(file);
  std::fclose(f);
  if (error && !unread) msgSendText(9, kMacroMsgSyntax, "* Error: Syntax error in Macro %s", file);
  if (error || unread) {
    approachFreeMove(m);
    return nullptr;
  }
  return m;
}

void macroNoteUnusedFiles(const GlobalParams& g) {
  struct Named {
    const char* key;
    const char* file;
    long kind;
    const char* what;
  };
  const Named named[] = {
      {"*MACRO_SNAME", g.macroSname, g.macroStart, "*MACRO_START"},
      {"*MACRO_ENAME", g.macroEname, g.macroEnd, "*MACRO_END"},
  };
  for (const Named& n : named) {
    if (n.file[0] == '\0' || n.file[0] == ' ' || n.kind == 100) continue;
    char text[kParTextSize + 160];
    std::snprintf(text, sizeof text,
                  "%s %s: not used: a macro file is read only with %s 100 (this job gives %ld)",
                  n.key, n.file, n.what, n.kind);
    msgSendJobWarning(out3dCycle(), text);
  }
}
