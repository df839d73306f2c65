// job_check_frames.cpp - where a job puts the part and the tool: the axes of its model frame, NC
// frame and tool frame, the scale of its exchange-file model and its start point, checked while the
// job is read so that the moves are made for the part as it lies, never for a part the keys shrank,
// sheared, mirrored or flattened in silence.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "cycles/job_check.h"
#include "cycles/job_check_internal.h"
#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "geometry/bnd_text.h"
#include "geometry/vec.h"

namespace {

// A direction shorter than this gives no axis.
constexpr double kJobFrameZeroLength = 1e-12;

// One axis of a frame as the job gives it.
struct JobAxis {
  std::string key;    // the key as the source wrote it
  std::string named;  // the key a message names: key, or the key whose value it took
  std::string text;   // its value as written, or its default
  Point3D unit{0, 0, 0};
  bool given = false;    // the job gave it (or the key it takes its value from)
  bool derived = false;  // a tool axis that takes the NC frame's ("toolCs_x" from "frameCs_x")
};

// The three axes of a frame and how the source writes a vector ("," in a ".pcf", " " in a
// ".CFG").
struct JobFrame {
  JobAxis axis[3];
  const char* separator;
};

// A vector as its source writes it (rounded for a message); -0 is written 0.
std::string jobVectorText(const Point3D& v, const char* separator, bool rounded) {
  const auto number = [rounded](double c) {
    return rounded ? jobRoundText(c + 0.0) : jobNumberText(c + 0.0);
  };
  return number(v.x) + separator + number(v.y) + separator + number(v.z);
}

// Three numbers separated by commas, each a whole finite number (as the parameter reader takes a
// vector; any other text is the reader's fault to report).
bool jobParseVector(const char* text, Point3D* out) {
  if (text == nullptr) return false;
  const std::string t = text;
  const std::size_t c1 = t.find(',');
  const std::size_t c2 = c1 == std::string::npos ? c1 : t.find(',', c1 + 1);
  if (c2 == std::string::npos || t.find(',', c2 + 1) != std::string::npos) return false;
  return jobWholeNumber(t.substr(0, c1).c_str(), &out->x) &&
         jobWholeNumber(t.substr(c1 + 1, c2 - c1 - 1).c_str(), &out->y) &&
         jobWholeNumber(t.substr(c2 + 1).c_str(), &out->z);
}

// The length of v without overflow: the sum of the squares of 1e200,0,0 is infinite, and its
// unit vector came out 0,0,0 (then refused as a left-handed frame).
double jobAxisLength(const Point3D& v) {
  const double most = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
  if (!(most > 0.0) || !std::isfinite(most)) return most;
  return most * vecLength({v.x / most, v.y / most, v.z / most});
}

// Makes an axis a unit vector (*unit) and returns true; a direction of length 0 is a fault
// (false), unless its value is another key's (that key's fault says it). *length gets its length.
bool jobUnitAxis(const JobAxis& a, const Point3D& v, Point3D* unit, double* length) {
  *length = jobAxisLength(v);
  if (!std::isfinite(*length)) return false;  // no number: the reader's fault names the key
  if (!(*length > kJobFrameZeroLength)) {
    if (!a.derived) {
      jobFault(kMsgJobFault, (jobWhereKeyValue(a.key.c_str(), a.text) +
                              ": a direction of length 0, which gives no axis")
                                 .c_str());
    }
    return false;
  }
  const double most = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
  const Point3D scaled{v.x / most, v.y / most, v.z / most};
  const double scaledLength = vecLength(scaled);
  *unit = {scaled.x / scaledLength, scaled.y / scaledLength, scaled.z / scaledLength};
  return true;
}

// The note of an axis whose length is not 1 (beyond kJobFrameUnitTol): taken as its unit vector.
// None for an axis whose value is another key's (that key's note says it).
void jobUnitNote(const JobAxis& a, double length, const char* separator) {
  if (std::fabs(length - 1.0) <= kJobFrameUnitTol || a.derived) return;
  jobNote(kJobMsgValueTaken,
          (jobWhereKeyValue(a.key.c_str(), a.text) + ": taken as " +
           jobVectorText(a.unit, separator, true) +
           ", the unit vector of its direction (its length is " + jobRoundText(length) + ")")
              .c_str());
}

std::string jobAxisNamed(const JobAxis& a, const char* separator) {
  return a.named + " " + jobVectorText(a.unit, separator, true) + (a.given ? "" : " (its default)");
}

// The axes of a frame at right angles to each other and in the order of a right hand. A pair
// that is not is a fault naming the axis the job gave (the second of the pair when it gave both);
// a left-handed frame, which would mirror the part, names its z axis with the axis it would have.
bool jobFrameShape(const JobFrame& f) {
  const double most = std::sin(kJobFrameSquareDegrees * kVecDegToRad);
  static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto& [i, j] : kPairs) {
    const JobAxis& a = f.axis[i];
    const JobAxis& b = f.axis[j];
    const double cosine = vecDot(a.unit, b.unit);
    if (std::fabs(cosine) <= most) continue;
    const JobAxis& told = b.given ? b : a;
    const JobAxis& other = b.given ? a : b;
    const double degrees = std::acos(std::fmax(-1.0, std::fmin(1.0, cosine))) / kVecDegToRad;
    jobFault(kMsgJobFault,
             (jobWhereKeyValue(told.named.c_str(), told.text) + ": " + jobRoundText(degrees) +
              " degrees from " + jobAxisNamed(other, f.separator) +
              "; the axes of a frame must be at right angles (within " +
              jobNumberText(kJobFrameSquareDegrees) + " degrees)")
                 .c_str());
    return false;
  }
  const Point3D z = vecCross(f.axis[0].unit, f.axis[1].unit);
  if (vecDot(z, f.axis[2].unit) > 0.0) return true;
  const JobAxis& told = f.axis[2].given ? f.axis[2] : f.axis[1].given ? f.axis[1] : f.axis[0];
  jobFault(kMsgJobFault,
           (jobWhereKeyValue(told.named.c_str(), told.text) + ": with " +
            jobAxisNamed(f.axis[0], f.separator) + ", " + jobAxisNamed(f.axis[1], f.separator) +
            " and " + jobAxisNamed(f.axis[2], f.separator) +
            " a left-handed frame, which would mirror the part; the z axis of these x and y axes "
            "is " +
            jobVectorText(z, f.separator, true))
               .c_str());
  return false;
}

// The identity's column c.
Point3D jobIdentityAxis(int c) {
  return {c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
}

// The notes of a frame whose axes are sound: each axis whose length is not 1.
void jobFrameNotes(const JobFrame& f, const double (&length)[3]) {
  for (int c = 0; c < 3; ++c) jobUnitNote(f.axis[c], length[c], f.separator);
}

// A frame of a parameter source: keys[c] its axes; from (for the tool frame) the NC frame keys
// whose values the missing tool keys took when the source was loaded (entries of the program).
// An axis of length other than 1 is written back into the list as its unit vector, so that every
// reader of the key takes the unit vector. Returns with nothing done when an axis is no vector
// (the reader refuses it).
void jobCheckPcfFrame(CycleRecord* cycle, const char* const keys[3], const char* const from[3]) {
  JobFrame f{{}, ","};
  double length[3] = {1, 1, 1};
  bool usable = true;
  for (int c = 0; c < 3; ++c) {
    JobAxis& a = f.axis[c];
    a.key = a.named = keys[c];
    const ParamNode* n = parListLast(cycle->params, keys[c]);
    if (n == nullptr) {
      a.unit = jobIdentityAxis(c);
      a.text = jobVectorText(a.unit, ",", false);
      continue;
    }
    a.given = true;
    a.text = n->value;
    a.derived = from != nullptr && n->kind == kParKindProgram;
    if (a.derived) a.named = from[c];
    Point3D v{0, 0, 0};
    if (!jobParseVector(n->value, &v)) {
      // the reader refuses the key the job wrote; a tool key that took its value is not refused
      // a second time under a name the job never wrote
      if (a.derived) jobKeyCovered(keys[c]);
      return;
    }
    if (!jobUnitAxis(a, v, &a.unit, &length[c])) {
      usable = false;
      continue;
    }
    if (length[c] != 1.0) {
      const std::string unit = jobVectorText(a.unit, ",", false);
      cycle->params = parListSet(cycle->params, keys[c], unit.c_str(), n->kind);
    }
  }
  if (!usable) return;
  // A tool frame without keys of its own is the NC frame (its axes took the NC frame's values or,
  // as the NC frame's, the identity's): its faults and notes are said once, with the NC frame.
  bool own = from == nullptr;
  for (const JobAxis& a : f.axis) own = own || (a.given && !a.derived);
  if (own && jobFrameShape(f)) jobFrameNotes(f, length);
}

// A frame of a ".CFG" source as the global parameter block holds it (axes[c], made unit vectors
// in place), under the keys the source wrote; from (for the tool frame) the NC frame keys whose
// values the tool keys the job leaves out took (jobCfgToolFromNc).
void jobCheckCfgFrame(const CycleRecord* cycle, const char* const keys[3], double* const axes[3],
                      const char* const from[3]) {
  JobFrame f{{}, " "};
  double length[3] = {1, 1, 1};
  bool usable = true;
  for (int c = 0; c < 3; ++c) {
    JobAxis& a = f.axis[c];
    a.key = a.named = jobCfgName(cycle, keys[c]);
    a.given = jobCfgGiven(cycle, keys[c]);
    if (!a.given && from != nullptr && jobCfgGiven(cycle, from[c])) {
      a.derived = a.given = true;
      a.named = jobCfgName(cycle, from[c]);
    }
    const Point3D v{axes[c][0], axes[c][1], axes[c][2]};
    const char* written = a.given ? cfgListLastValue(cycle->cfgEntries, a.named.c_str()) : nullptr;
    a.text = written != nullptr ? written : jobVectorText(v, " ", false);
    if (!jobUnitAxis(a, v, &a.unit, &length[c])) {
      usable = false;
      continue;
    }
    axes[c][0] = a.unit.x;
    axes[c][1] = a.unit.y;
    axes[c][2] = a.unit.z;
  }
  if (!usable) return;
  // A tool frame without keys of its own is the NC frame: its faults and notes are said once,
  // with the NC frame.
  bool own = from == nullptr;
  for (const JobAxis& a : f.axis) own = own || (a.given && !a.derived);
  if (own && jobFrameShape(f)) jobFrameNotes(f, length);
}

// A start point farther out than any machine travels (1e308 failed as "drop net cannot be
// computed", naming no key): each coordinate within kBndCoordMax.
void jobStartPointCheck(const std::string& keyValue, const Point3D& p) {
  if (bndTextPointUsable(p) == 1) return;
  jobFault(kMsgJobFault,
           (keyValue + ": each coordinate must be from " + jobNumberText(-kBndCoordMax) + " to " +
            jobNumberText(kBndCoordMax) + " (beyond any machine's travel)")
               .c_str());
}

// A frame's origin moves the whole part: one beyond kBndCoordMax puts it past any machine's
// travel, as a start point there would be (1e9 gave no move and no word, 1e8 a fault naming a
// temporary file). key is the key as the source wrote it, text its value as written; nothing is
// said of a tool origin that took the NC frame's (that key's fault says it).
void jobOriginCheck(const char* key, const std::string& text, const Point3D& p) {
  if (bndTextPointUsable(p) == 1) return;
  jobStartPointCheck(jobWhereKeyValue(key, text), p);
}

constexpr const char* kJobModelKeys[3] = {"polyCs_x", "polyCs_y", "polyCs_z"};
constexpr const char* kJobNcKeys[3] = {"frameCs_x", "frameCs_y", "frameCs_z"};
constexpr const char* kJobToolKeys[3] = {"toolCs_x", "toolCs_y", "toolCs_z"};
constexpr const char* kJobCfgNcKeys[3] = {"*NCKO_X", "*NCKO_Y", "*NCKO_Z"};
constexpr const char* kJobCfgToolKeys[3] = {"*WZKO_X", "*WZKO_Y", "*WZKO_Z"};

// The tool frame of a ".CFG" job starts as its NC frame, as a parameter source's does: each of
// "*WZKO_X" .. "*WZKO_O" that the job does not give (in any case) takes the value of the
// "*NCKO_*" key of its letter, so that the run works in the frame the output's header names (the
// source loader starts the header's tool frame from the NC frame in the same way).
// Departure: the block's defaults (the identity) stood for the missing tool keys, so a job with a
// turned NC frame and no "*WZKO_*" keys was cut along the part's own z axis under a header that
// gave the NC frame's as the tool axis.
void jobCfgToolFromNc(const CycleRecord* cycle, GlobalParams& g) {
  static constexpr const char* kToolKeys[4] = {"*WZKO_X", "*WZKO_Y", "*WZKO_Z", "*WZKO_O"};
  const double* const nc[4] = {g.nckoX, g.nckoY, g.nckoZ, g.nckoO};
  double* const tool[4] = {g.wzkoX, g.wzkoY, g.wzkoZ, g.wzkoO};
  for (int c = 0; c < 4; ++c) {
    if (jobCfgGiven(cycle, kToolKeys[c])) continue;
    for (int i = 0; i < 3; ++i) tool[c][i] = nc[c][i];
  }
}

void jobCheckPcfPlacement(CycleRecord* cycle) {
  // The model frame places an exchange-file part as the NC frame places the toolpath: its axes
  // are held to the same rules (a zero or parallel axis left the mesh frame without an inverse,
  // told by a bare 333 naming no key).
  jobCheckPcfFrame(cycle, kJobModelKeys, nullptr);
  jobCheckPcfFrame(cycle, kJobNcKeys, nullptr);
  jobCheckPcfFrame(cycle, kJobToolKeys, kJobNcKeys);
  if (const char* text = parListLastValue(cycle->params, "ScaleXYZ")) {
    Point3D s{1, 1, 1};
    if (jobParseVector(text, &s)) {
      for (const double factor : {s.x, s.y, s.z}) {
        if (factor >= kJobScaleMin && factor <= kJobScaleMax) continue;
        jobFault(kMsgJobFault, (jobWhereKeyValue("ScaleXYZ", text) + ": each factor must be from " +
                                jobNumberText(kJobScaleMin) + " to " + jobNumberText(kJobScaleMax) +
                                " (0 would flatten the part, a negative factor mirror it)")
                                   .c_str());
        break;
      }
    }
  }
  for (const char* key : {"frameCs_o", "toolCs_o"}) {
    const ParamNode* n = parListLast(cycle->params, key);
    Point3D o{0, 0, 0};
    if (n == nullptr || n->value == nullptr) continue;
    if (!jobParseVector(n->value, &o)) {
      if (n->kind == kParKindProgram) jobKeyCovered(key);  // the frame key's own fault says it
      continue;
    }
    if (n->kind != kParKindProgram) jobOriginCheck(key, n->value, o);
  }
  if (const char* text = parListLastValue(cycle->params, "startPoint")) {
    Point3D p{0, 0, 0};
    if (jobParseVector(text, &p)) jobStartPointCheck(jobWhereKeyValue("startPoint", text), p);
  }
}

void jobCheckCfgPlacement(const CycleRecord* cycle) {
  GlobalParams& g = *parGlobalBlock();
  double* const nc[3] = {g.nckoX, g.nckoY, g.nckoZ};
  double* const tool[3] = {g.wzkoX, g.wzkoY, g.wzkoZ};
  jobCheckCfgFrame(cycle, kJobCfgNcKeys, nc, nullptr);
  jobCfgToolFromNc(cycle, g);
  jobCheckCfgFrame(cycle, kJobCfgToolKeys, tool, kJobCfgNcKeys);
  const std::pair<const char*, const double*> origins[] = {{"*NCKO_O", g.nckoO},
                                                           {"*WZKO_O", g.wzkoO}};
  for (const auto& [key, o] : origins) {
    if (!jobCfgGiven(cycle, key)) continue;
    const char* name = jobCfgName(cycle, key);
    const char* written = cfgListLastValue(cycle->cfgEntries, name);
    const Point3D p{o[0], o[1], o[2]};
    jobOriginCheck(name, written != nullptr ? written : jobVectorText(p, " ", false), p);
  }
  if (g.zustellOk != 0) {
    const Point3D p{g.zustellPtTcs[0], g.zustellPtTcs[1], g.zustellPtTcs[2]};
    const char* key = jobCfgName(cycle, "*ZUSTELL_PT_TCS");
    const char* written = parListLastValue(cycle->cfgEntries, key);
    jobStartPointCheck(
        jobKeyValue(key, written != nullptr ? written : jobVectorText(p, " ", false)), p);
  }
}

}  // namespace

void jobCheckPlacement(CycleRecord* cycle) {
  if (cycle == nullptr) return;
  try {
    if (cycle->sourceIsCfg == 1) {
      jobCheckCfgPlacement(cycle);
    } else {
      jobCheckPcfPlacement(cycle);
    }
  } catch (...) {
    // no memory for a message: the values stay as the job gave them
  }
}
