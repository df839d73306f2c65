// qdmill_summary.cpp - what the host tells of a computing run's output: it follows the move
// records (positions, feed length, the heights of the levels across the tool frame's axis) and
// the echo of the job (unit, tool), and writes the summary of a successful run or what a failed
// or stopped run wrote.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cfg_keys.h"
#include "qdmill_host.h"

namespace {

void hostSetAxis(HostPosition& at, int axis, double v) {
  at.p[axis] = v;
  at.known[axis] = true;
}

// The length of an arc from the position to the end about the centre (plan view), in the
// direction given (clockwise or not), with the z change as a helix. A full circle when the end is
// the start.
double hostArcLength(const double from[3], const double to[3], double cx, double cy,
                     bool clockwise) {
  const double r = std::hypot(from[0] - cx, from[1] - cy);
  const double a0 = std::atan2(from[1] - cy, from[0] - cx);
  const double a1 = std::atan2(to[1] - cy, to[0] - cx);
  double sweep = clockwise ? a0 - a1 : a1 - a0;
  const double turn = 2.0 * std::acos(-1.0);
  while (sweep <= 1e-12) sweep += turn;
  return std::hypot(r * sweep, to[2] - from[2]);
}

// The height along axis at which a feed from a known position runs across the axis at one height
// (within flat): true with *height set; false for a feed that rises or stands.
bool hostLevelAlong(const double axis[3], const double from[3], const double to[3], double flat,
                    double* height) {
  const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const double rise = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
  const double across =
      std::sqrt(std::max(0.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - rise * rise));
  if (std::fabs(rise) > flat || across < 1e-9) return false;
  *height = to[0] * axis[0] + to[1] * axis[1] + to[2] * axis[2];
  return true;
}

// The POF's decimals: its numbers are written with six unless the job asks for more.
constexpr int kPofDecimals = 6;

// How far the written tip lies below the cutter's pivot along the tool axis, in the job's unit,
// as the writer puts it there, from the echo of a configuration source: the tip is written with
// "*TOOL_TIP" 1, or with a "*TOOL_REFERENCE" whose "*TREF_<name>" is given; it lies the ball's
// radius ("*FRRADIUS") below the pivot, or nothing for a flat end mill and a torus (which the
// holder avoidance turns about its tip), less the reference's length. 0 when the centre is written,
// and for a parameter source, whose jobs write every move with one axis (a constant tip length
// keeps the levels' heights apart as they are).
double hostTipLength(const HostTool& tool) {
  if (!tool.cfg) return 0;
  double offset = 0;
  bool referenced = false;
  if (!tool.reference.empty()) {
    for (const auto& [key, value] : tool.referenceLengths) {
      if (key != "*TREF_" + tool.reference) continue;
      referenced = true;
      offset = std::strtod(value.c_str(), nullptr);
    }
  }
  const long tip =
      tool.tip >= 0 ? tool.tip : std::strtol(hostCfgDefault("*TOOL_TIP").c_str(), nullptr, 10);
  if (tip != 1 && !referenced) return 0;
  const std::string type = tool.type.empty() ? hostCfgDefault("*FRTYP") : tool.type;
  const long kind = std::strtol(type.c_str(), nullptr, 10);
  double length = 0;
  if (kind != 2 && kind != 3) {
    length = tool.diameter >= 0
                 ? tool.diameter / 2
                 : std::fabs(std::strtod(hostCfgDefault("*FRRADIUS").c_str(), nullptr));
  }
  if (std::fabs(offset) >= 1e-5) length -= offset;
  return std::isfinite(length) ? length : 0;
}

// Whether the run turns the cutter about its tip where it leans: a flat end mill or a torus (a
// ball turns about its centre). A parameter source's jobs write every move with one axis: no
// cutter of theirs leans.
bool hostTurnsAboutTip(const HostTool& tool) {
  if (!tool.cfg) return false;
  const std::string type = tool.type.empty() ? hostCfgDefault("*FRTYP") : tool.type;
  const long kind = std::strtol(type.c_str(), nullptr, 10);
  return kind == 2 || kind == 3;
}

// The point whose height across the levels a written position stands for (see HostRun): the
// position itself, or for a written tip with a tool axis that leans from the level axis, the
// pivot brought back down by the tip length along the level axis (where an upright tool's tip
// at that level lies), so that every move of one level gives one height. A written centre is
// brought down to the tip: along the tool axis for a cutter turned about its tip (a flat end mill,
// a torus), along the level axis for a ball (its centre is its pivot, the tip below it is where an
// upright ball's tip at that level lies). Returns true when the point was moved along the tool
// axis (its height then carries the rounding of the written axis).
bool hostLevelPoint(const HostRun& run, double tipLength, const double at[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = at[i];
  double a[3] = {0, 0, 0};
  bool axis = false;
  if (run.toolAxis.all()) {
    const double* w = run.toolAxis.p;
    const double length = std::hypot(w[0], w[1], w[2]);
    axis = length > 1e-9 && std::isfinite(length);
    for (int i = 0; axis && i < 3; ++i) a[i] = w[i] / length;
  }
  if (run.centreLength != 0) {
    const bool alongAxis = axis && hostTurnsAboutTip(run.tool);
    for (int i = 0; i < 3; ++i) out[i] -= run.centreLength * (alongAxis ? a[i] : run.levelAxis[i]);
    return alongAxis;
  }
  if (tipLength == 0 || !axis) return false;
  for (int i = 0; i < 3; ++i) out[i] += tipLength * (a[i] - run.levelAxis[i]);
  return true;
}

// The axis across the tool frame's x-y plane in the output frame (see HostRun); z when the frames
// give no usable plane.
void hostSetLevelAxis(HostRun& run) {
  run.levelAxisSet = true;
  const double* tx = run.frame[3];
  const double* ty = run.frame[4];
  const double n[3] = {tx[1] * ty[2] - tx[2] * ty[1], tx[2] * ty[0] - tx[0] * ty[2],
                       tx[0] * ty[1] - tx[1] * ty[0]};
  double a[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = n[0] * run.frame[i][0] + n[1] * run.frame[i][1] + n[2] * run.frame[i][2];
  }
  const double length = std::hypot(a[0], a[1], a[2]);
  if (!(length > 1e-8) || !std::isfinite(length)) return;
  for (int i = 0; i < 3; ++i) run.levelAxis[i] = a[i] / length;
}

// A feed from a known position across the level axis at one height marks a level (see HostRun).
// from and to are level points (hostLevelPoint); moved is true when either was moved, whose
// height then carries the rounding of the written numbers (six decimals, a coordinate or axis
// component that did not change in its text is not written again): a rise of 2e-6 still counts
// as none.
void hostNoteLevel(HostRun& run, const double from[3], const double to[3], bool moved) {
  double height = 0;
  if (!hostLevelAlong(run.levelAxis, from, to, moved ? 2e-6 : 1e-9, &height)) return;
  try {
    const long long step = std::llround(height * 1e4);
    run.levelHeights.insert(step);
    if (!moved) run.levelWritten.emplace(step, height);
  } catch (...) {
    // no memory for the count: the summary only
  }
}

// The tool as the summary names it: "tool EM10: endMill, diameter 10", "tool: ballMill, diameter
// 6" (no toolName), "tool 1: *FRTYP 3, diameter 8, corner radius 1".
std::string hostToolText(const HostTool& tool) {
  std::string name = tool.name;
  std::string type = tool.type;
  double diameter = tool.diameter;
  if (tool.cfg) {
    if (name.empty()) name = hostCfgDefault("*WKZNUMMER");
    if (type.empty()) type = hostCfgDefault("*FRTYP");
    if (diameter < 0) diameter = 2.0 * std::strtod(hostCfgDefault("*FRRADIUS").c_str(), nullptr);
    type = "*FRTYP " + type;
  } else if (type.empty()) {
    type = "endMill";  // the parameter's default
  }
  std::string out = "tool" + (name.empty() ? std::string() : " " + name) + ": " + type;
  char text[96];
  if (diameter >= 0) {
    std::snprintf(text, sizeof text, ", diameter %g", diameter);
    out += text;
  }
  if (tool.cornerRadius > 0) {
    std::snprintf(text, sizeof text, ", corner radius %g", tool.cornerRadius);
    out += text;
  }
  return out;
}

// A height this many steps (of 0.1 micron) above a level's is that level: the pivot of a leaning
// move carries the rounding of the written numbers (six decimals, the axis eight), so one level's
// heights may fall either side of a step. Two levels lie the least step down apart
// ("minimalStepdown", "*MIN_STEPDOWN", 0.005 by default), a hundredth of the default machining
// tolerance at the least that tells them apart.
constexpr long long kLevelHeightSteps = 1;

// The levels' heights, lowest first: every height a feed runs across at, tilted or not, in steps
// of 0.1 micron; a height within kLevelHeightSteps above the level below it is that level. Each
// level is told by the height a feed of it wrote (HostRun::levelWritten), else by its lowest step.
std::vector<double> hostLevels(const HostRun& run) {
  std::vector<double> levels;
  long long lowest = 0;  // the last level's lowest step
  bool written = false;  // the last level has its written height
  for (long long h : run.levelHeights) {
    const bool same = !levels.empty() && h - lowest <= kLevelHeightSteps;
    if (!same) lowest = h;
    const auto at = run.levelWritten.find(h);
    if (same) {
      if (!written && at != run.levelWritten.end()) {
        levels.back() = at->second;
        written = true;
      }
      continue;
    }
    written = at != run.levelWritten.end();
    levels.push_back(written ? at->second : static_cast<double>(h) * 1e-4);
  }
  return levels;
}

// A length as the POF writes it: fixed point with kPofDecimals decimals, rounded half up as the
// POF's writer rounds, without trailing zeros ("104849.001", "27.5", "-3"); "-0" is "0".
std::string hostNumberText(double v) {
  char text[64];
  if (!std::isfinite(v)) {
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }
  const double scale = std::pow(10.0, kPofDecimals);
  const double scaled = std::floor(v * scale + 0.5);
  if (std::fabs(scaled) < 9007199254740992.0) {  // 2^53: whole numbers held exactly
    const long long n = static_cast<long long>(scaled);
    const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : n;
    const unsigned long long unit = static_cast<unsigned long long>(scale);
    std::snprintf(text, sizeof text, "%s%llu.%0*llu", n < 0 ? "-" : "", a / unit, kPofDecimals,
                  a % unit);
  } else {
    std::snprintf(text, sizeof text, "%.*f", kPofDecimals, v);
  }
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') out.pop_back();
  }
  if (out == "-0") out = "0";
  return out;
}

// "1 level", "2 levels": a count and its noun.
std::string hostCount(long n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The levels' heights along the tool frame's axis, highest first, as the POF writes them:
// "levels z 27 to 0", "level z 104849.001"; empty without levels. (They were written with six
// significant digits: "levels z 104849 to 104846" where the POF said 104849.001.)
std::string hostLevelRange(const std::vector<double>& levels) {
  if (levels.empty()) return "";
  if (levels.size() == 1) return "level z " + hostNumberText(levels.back());
  return "levels z " + hostNumberText(levels.back()) + " to " + hostNumberText(levels.front());
}

}  // namespace

std::size_t hostLevelsCut(const HostRun& run) {
  try {
    return hostLevels(run).size();
  } catch (...) {
    return 0;  // no memory for the count
  }
}

// Follows a move record of layer 31: the position it reaches and, for a feed from a known
// position, its length.
void hostTakeMove(HostRun& run, const OutputRecord& r) {
  HostPosition& at = run.at;
  if (!run.levelAxisSet) hostSetLevelAxis(run);
  const double before[3] = {at.p[0], at.p[1], at.p[2]};
  const bool known = at.all();
  if (!run.tipLengthKnown) {
    try {
      run.tipLength = run.centreLength != 0 ? 0 : hostTipLength(run.tool);
    } catch (...) {
      run.tipLength = 0;  // no memory for the keyword table: the tip is taken as written
    }
    run.tipLengthKnown = true;
  }
  const double tipLength = run.tipLength;
  double from[3];
  const bool fromMoved = hostLevelPoint(run, tipLength, before, from);
  const int type = r.type;
  const bool feed = type >= 3111;
  const int base = feed ? type - 10 : type;
  if (type == 3121 || type == 3122) {
    const double to[3] = {r.arc.x, r.arc.y, type == 3122 ? r.arc.z : at.p[2]};
    if (known) {
      run.feedLength += hostArcLength(before, to, r.arc.cx, r.arc.cy, r.arc.direction == 1);
      double level[3];
      const bool moved = hostLevelPoint(run, tipLength, to, level);
      hostNoteLevel(run, from, level, fromMoved || moved);
    }
    hostSetAxis(at, 0, to[0]);
    hostSetAxis(at, 1, to[1]);
    hostSetAxis(at, 2, to[2]);
    return;
  }
  // The modal forms carry a flag per axis: 3107 and 3109 rapid, 3114 and 3118 feed (3109 and 3118
  // with the tool axis). Their numbers do not follow the explicit forms' "feed = rapid + 10" (3118
  // is no feed of 3108), so they are taken first.
  if (type == 3107 || type == 3109 || type == 3114 || type == 3118) {
    if (r.modal.setX != 0) hostSetAxis(at, 0, r.modal.x);
    if (r.modal.setY != 0) hostSetAxis(at, 1, r.modal.y);
    if (r.modal.setZ != 0) hostSetAxis(at, 2, r.modal.z);
    if (type == 3109 || type == 3118) {
      if (r.modal.setU != 0) hostSetAxis(run.toolAxis, 0, r.modal.u);
      if (r.modal.setV != 0) hostSetAxis(run.toolAxis, 1, r.modal.v);
      if (r.modal.setW != 0) hostSetAxis(run.toolAxis, 2, r.modal.w);
    }
  } else {
    switch (base) {
      case 3101:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        break;
      case 3108:  // 3108, and 3117 (here as 3107): x, y with the tool axis's u, v
      case 3107:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        break;
      case 3102: hostSetAxis(at, 2, r.move.z); break;
      case 3103:
        hostSetAxis(at, 0, r.move.x);
        hostSetAxis(at, 1, r.move.y);
        hostSetAxis(at, 2, r.move.z);
        break;
      case 3105: hostSetAxis(at, 0, r.move.x); break;
      case 3106: hostSetAxis(at, 1, r.move.y); break;
      default: break;  // 3104 is layer 30's
    }
  }
  if (feed && known) {
    run.feedLength += std::hypot(at.p[0] - before[0], at.p[1] - before[1], at.p[2] - before[2]);
    double level[3];
    const bool moved = hostLevelPoint(run, tipLength, at.p, level);
    hostNoteLevel(run, from, level, fromMoved || moved);
  }
}

// The axes of the output and the tool frame from the layer-0 records "frameCs_x" ... "toolCs_y"
// ("x,y,z"); a text that is not three finite numbers leaves the axis as it was.
void hostTakeFrameAxis(HostRun& run, const char* name, const char* text) {
  static constexpr const char* kNames[5] = {"frameCs_x", "frameCs_y", "frameCs_z", "toolCs_x",
                                            "toolCs_y"};
  for (int k = 0; k < 5; ++k) {
    if (std::strcmp(name, kNames[k]) != 0) continue;
    double v[3] = {0, 0, 0};
    if (std::sscanf(text, "%lf,%lf,%lf", &v[0], &v[1], &v[2]) != 3) return;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
    for (int i = 0; i < 3; ++i) run.frame[k][i] = v[i];
    run.levelAxisSet = false;  // worked out again at the next move
    return;
  }
}

void hostTakeReference(HostRun& run, const char* name, const char* text) {
  const bool reference = std::strcmp(name, "toolReference") == 0;
  if (!reference && std::strcmp(name, "toolReferenceLength") != 0) return;
  if (reference) {
    run.headerReference = text;
  } else {
    const double length = std::strtod(text, nullptr);
    run.headerReferenceLength = std::isfinite(length) ? length : 0;
  }
  const bool centre = run.headerReference == "center" || run.headerReference == "centre";
  run.centreLength = centre ? run.headerReferenceLength : 0;
  run.tipLengthKnown = false;  // taken again at the next move
}

// The unit of the job's lengths from the echo of its source: a parameter source echoes
// "lengthOfUnit":="<word>" (inch or millimetre), a configuration source its lines, where "*INCH"
// or its second name "*INCH_MODE" not 0 means inches. The last such echo holds, as in the source.
void hostTakeUnit(HostRun& run, const char* text) {
  static constexpr char kUnitCall[] = "\"lengthOfUnit\":=";
  if (const char* at = std::strstr(text, kUnitCall); at != nullptr) {
    const char* word = at + sizeof kUnitCall - 1;
    if (*word == '"') ++word;
    run.inch = strncasecmp(word, "inch", 4) == 0;
    return;
  }
  for (const char* key : {"*INCH_MODE", "*INCH"}) {
    const std::size_t n = std::strlen(key);
    if (strncasecmp(text, key, n) != 0 || (text[n] != ' ' && text[n] != '\t')) continue;
    char* end = nullptr;
    const long value = std::strtol(text + n, &end, 10);  // a whole number, whatever the locale
    if (end != text + n) run.inch = value != 0;
    return;
  }
}

// The tool from a record of the job's echo (see HostTool): "call" and "def" records
// "<name>":="<value>", "cfg" records "<key> <value>"; the last echo of a key holds.
void hostTakeTool(HostTool& tool, const char* name, const char* text) {
  if (std::strcmp(name, "cfg") == 0) {
    tool.cfg = true;
    // The tool reference and its lengths are found as the library finds them: by the exact key,
    // the whole value.
    const char* blank = text + std::strcspn(text, " \t");
    const std::string key(text, blank);
    std::string whole(blank + std::strspn(blank, " \t"));
    whole.erase(whole.find_last_not_of(" \t") + 1);
    if (key == "*TOOL_REFERENCE") {
      tool.reference = whole;
      return;
    }
    if (key.rfind("*TREF_", 0) == 0) {
      for (auto& [k, v] : tool.referenceLengths) {
        if (k == key) {
          v = whole;
          return;
        }
      }
      tool.referenceLengths.emplace_back(key, whole);
      return;
    }
    static constexpr const char* kKeys[] = {"*WKZNUMMER", "*FRTYP", "*FRRADIUS", "*FRBOGEN",
                                            "*TOOL_TIP"};
    for (int k = 0; k < 5; ++k) {
      const std::size_t n = std::strlen(kKeys[k]);
      if (strncasecmp(text, kKeys[k], n) != 0 || (text[n] != ' ' && text[n] != '\t')) continue;
      std::string value(text + n);
      const std::size_t b = value.find_first_not_of(" \t");
      value = b == std::string::npos ? "" : value.substr(b, value.find_first_of(" \t", b) - b);
      const double number = std::strtod(value.c_str(), nullptr);
      if (k == 0) tool.name = value;
      if (k == 1) tool.type = value;
      if (k == 2) tool.diameter = 2.0 * std::fabs(number);
      if (k == 3) tool.cornerRadius = number;
      if (k == 4) tool.tip = std::strtol(value.c_str(), nullptr, 10);
    }
    return;
  }
  if (std::strcmp(name, "call") != 0 && std::strcmp(name, "def") != 0) return;
  const char* sep = std::strstr(text, "\":=");
  if (text[0] != '"' || sep == nullptr) return;
  const std::string key(text + 1, sep);
  std::string value(sep + 3);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (key == "toolName") tool.name = value;
  if (key == "toolType") tool.type = value;
  if (key == "toolDiameter") tool.diameter = std::fabs(std::strtod(value.c_str(), nullptr));
  if (key == "cornerRadius") tool.cornerRadius = std::fabs(std::strtod(value.c_str(), nullptr));
}

void hostTakePofFile(HostRun& run, const char* name, const char* text) {
  static constexpr char kCall[] = "\"pofFilename\":=";
  if (std::strcmp(name, "call") != 0 || std::strncmp(text, kCall, sizeof kCall - 1) != 0) return;
  std::string value(text + sizeof kCall - 1);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  std::replace(value.begin(), value.end(), '\\', '/');  // as the library names the file
  run.pofFile = value;
}

// Whether the run's POF file failed: an output failure (1108) names it, or the library told that
// none of the run's text reached it (a stop during the append). The run's text is added to that
// file whole or not at all, so none of it reached the file.
bool hostPofFileFailed(const HostRun& run) {
  if (run.pofFile.empty()) return false;
  if (run.pofLost == run.pofFile) return true;
  const std::string named = run.pofFile + ": ";
  for (const HostSeen& m : run.messages) {
    if (m.number == kMsgOutputFailed && m.arguments.compare(0, named.size(), named) == 0)
      return true;
  }
  return false;
}

// What a run that failed or was stopped wrote before it ended, and where: its levels (their
// heights along the tool frame's axis), move records and feed length, the position the last move
// written ends at (in the output frame, as written), and the tool. Nothing when it wrote no move.
// Where the run's POF file failed, none of that reached it: the line says so and names what the
// run had computed.
void hostReportWritten(const HostRun& run) {
  if (run.moves == 0) return;
  const bool lost = hostPofFileFailed(run);
  std::string where;
  char text[200];
  if (run.at.all()) {
    std::snprintf(text, sizeof text, "; the last move %s ends at ", lost ? "computed" : "written");
    where = text + ("x " + hostNumberText(run.at.p[0]) + ", y " + hostNumberText(run.at.p[1]) +
                    ", z " + hostNumberText(run.at.p[2]));
  }
  std::vector<double> levels;
  try {
    levels = hostLevels(run);
  } catch (...) {
    // no memory for the count: the moves only
  }
  std::string range = hostLevelRange(levels);
  if (!range.empty()) range = "; " + range;
  std::string head = "written before the end:";
  if (lost) {
    head = "nothing reached " + run.pofFile +
           " (a run's text is added to its POF file whole or not at all); computed before the "
           "end:";
  }
  std::fprintf(stderr, "qdmill: %s %s, %s, feed length %.3f %s%s%s; %s\n", head.c_str(),
               hostCount(static_cast<long>(levels.size()), "level").c_str(),
               hostCount(run.moves, "move record").c_str(), run.feedLength,
               run.inch ? "inch" : "mm", range.c_str(), where.c_str(),
               hostToolText(run.tool).c_str());
}

void hostReportDone(const HostRun& run, bool exchange, double seconds, double cpuSeconds) {
  char time[96];
  std::snprintf(time, sizeof time, "time %.1f s elapsed, %.1f s computing", seconds, cpuSeconds);
  if (exchange) {
    std::fprintf(stderr,
                 "qdmill: done: the output went into the exchange file (-PCF) and no move "
                 "record reached the host, so no level or move is counted; %s\n",
                 time);
    return;
  }
  std::vector<double> levels;
  try {
    levels = hostLevels(run);
  } catch (...) {
    // no memory for the count: the moves only
  }
  std::string range = hostLevelRange(levels);
  if (!range.empty()) range += ", ";
  std::fprintf(stderr, "qdmill: done: %s, %s, feed length %.3f %s; %s%s; %s\n",
               hostCount(static_cast<long>(levels.size()), "level").c_str(),
               hostCount(run.moves, "move record").c_str(), run.feedLength,
               run.inch ? "inch" : "mm", range.c_str(), hostToolText(run.tool).c_str(), time);
}
