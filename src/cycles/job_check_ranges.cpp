// job_check_ranges.cpp - the range of every numeric key of a job, by the kind of value it holds: a
// coordinate within any machine's travel, a length within the tool's size, an angle within a whole
// turn, a factor, a feed, a count, a whole number its field holds, a flag. A value beyond them
// would run (a leaving move to z 1e9) or fail far from its cause (an allowance of -1e308 as "no
// free memory"), so each is refused where the job is read, naming its key, value, file and line.
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cycles/job_check.h"
#include "cycles/job_check_internal.h"
#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "geometry/bnd_text.h"

namespace {

// The kinds of values and their ranges (JobRangeKind below). kOwn: a key whose range its own check
// states (the tool, the steps, the feeds, the frames), with a reason no kind can give.
enum class JobRange {
  kOwn,
  kCoordinate,
  kSize,
  kAngle,
  kFactor,
  kFeed,
  kSpeed,
  kCount,
  kNumber,
  kColour,
  kFlag
};

// A kind's range: every value within most in size (most is in tool diameters, at least
// kJobToolSizeFloor, where toolSized is set), from 0 where fromZero is set.
struct JobRangeKind {
  JobRange range;
  double most;
  bool toolSized;
  bool fromZero;
  // after the range: its unit and why nothing beyond it is taken (for a tool-sized range, why
  // the tool's size bounds it)
  const char* why;
};
constexpr JobRangeKind kJobRangeKinds[] = {
    {JobRange::kCoordinate, kBndCoordMax, false, false, " (beyond any machine's travel)"},
    {JobRange::kSize, kJobToolSizeMaxDiameters, true, false, "no part the tool can cut needs more"},
    {JobRange::kAngle, kJobAngleMaxDegrees, false, false, " degrees (a whole turn)"},
    {JobRange::kFactor, kJobFactorMax, false, false,
     " (a multiple beyond any part the tool can cut)"},
    {JobRange::kFeed, kJobFeedMax, false, false, " per minute (beyond any machine's feed)"},
    {JobRange::kSpeed, kJobSpindleMax, false, false,
     " revolutions per minute (beyond any machine's spindle)"},
    {JobRange::kCount, std::numeric_limits<std::int32_t>::max(), false, true, " (a count)"},
    {JobRange::kNumber, kBndCoordMax, false, false, " (beyond any use)"},
    {JobRange::kColour, 1.0, false, true, " (a colour's red, green and blue)"},
    {JobRange::kFlag, 1.0, false, true, " (a flag: 1 on, 0 off)"},
};

const JobRangeKind* jobRangeKind(JobRange range) {
  for (const JobRangeKind& k : kJobRangeKinds) {
    if (k.range == range) return &k;
  }
  return nullptr;
}

struct JobRangeRow {
  const char* key;
  JobRange range;
  // a parameter source's key that no reader takes as a number (the tool description's, which
  // goes to the output as written, and the counts): a text that is no number is refused here
  bool textHere = false;
};

// The numeric keys of a parameter source and their kinds; a key not listed has its own check or
// no number. Vectors ("polyCs_o") are checked coordinate by coordinate.
constexpr JobRangeRow kJobPcfRanges[] = {
    // heights and points: they become coordinates of the moves
    {"surface", JobRange::kCoordinate},
    {"clearancePlane", JobRange::kCoordinate},
    {"retractPlane", JobRange::kCoordinate},
    {"collisionHeight", JobRange::kCoordinate},
    {"maxOutputLine", JobRange::kCoordinate},
    {"polyCs_o", JobRange::kCoordinate},
    // lengths the tool's size bounds
    {"cornerRadius", JobRange::kSize},
    {"allowance", JobRange::kSize},
    {"planeAllowance", JobRange::kSize},
    {"machiningTolerance", JobRange::kSize},
    {"jumpStepDistance", JobRange::kSize},
    {"minimalStepdown", JobRange::kSize},
    {"boundaryOffset", JobRange::kSize},
    {"approachLength", JobRange::kSize},
    {"leavingLength", JobRange::kSize},
    {"approachAxialLength", JobRange::kSize},
    {"leavingAxialLength", JobRange::kSize},
    {"helixRadius", JobRange::kSize},
    {"infeedRadius", JobRange::kSize},
    {"collisionTolerance", JobRange::kSize},
    {"filletRadius", JobRange::kSize},
    {"minScallopHeight", JobRange::kSize},
    {"minInfeed", JobRange::kSize},
    {"tiltOffset", JobRange::kSize},
    {"fanDistance", JobRange::kSize},
    {"smoothInterval", JobRange::kSize},
    {"pivotHeight", JobRange::kSize},
    {"connectMacroRadius", JobRange::kSize},
    {"connectMacroHeight", JobRange::kSize},
    {"taperHeight", JobRange::kSize, true},
    {"tipDiameter", JobRange::kSize, true},
    {"discHeight", JobRange::kSize, true},
    {"barrelHeight", JobRange::kSize, true},
    {"centerHeight", JobRange::kSize, true},
    {"barrelRadius", JobRange::kSize, true},
    {"lensRadius", JobRange::kSize, true},
    {"nominalDiameter", JobRange::kSize, true},
    {"toolRadiusAllowance", JobRange::kSize, true},
    {"toolLengthAllowance", JobRange::kSize, true},
    {"toolShaftChamferLength", JobRange::kSize, true},
    {"toolRTCPlength", JobRange::kSize, true},
    // angles
    {"circularMacroSegmentAngle", JobRange::kAngle},
    {"circularMacroDirection", JobRange::kAngle},
    {"rampAngle", JobRange::kAngle},
    {"helixRampAngle", JobRange::kAngle},
    {"rampAngleResolution", JobRange::kAngle},
    {"feedrateReductionAngle", JobRange::kAngle},
    {"slopeAngle", JobRange::kAngle},
    {"maxOutputAngle", JobRange::kAngle},
    {"maxSegmentAngle", JobRange::kAngle},
    {"angleB", JobRange::kAngle},
    {"angleC", JobRange::kAngle},
    {"taperAngle", JobRange::kAngle, true},
    {"coneAngle", JobRange::kAngle, true},
    {"chamferAngle", JobRange::kAngle, true},
    // factors, the tool change's spindle speed, counts, the model frame's axes
    {"planeFactor", JobRange::kFactor},
    {"skipFactor", JobRange::kFactor},
    {"connectFactor", JobRange::kFactor},
    {"gridFactor", JobRange::kFactor},
    {"initialSpindleSpeed", JobRange::kSpeed, true},
    {"ppJobID", JobRange::kCount, true},
    {"lastComment", JobRange::kCount, true},
    {"polyCs_x", JobRange::kNumber},
    {"polyCs_y", JobRange::kNumber},
    {"polyCs_z", JobRange::kNumber},
};

// The flags of a parameter source that the framework reads beyond the cycle's parameters: "true"
// or "false" (a flag's reader takes any other text as false, without a word).
constexpr const char* kJobPcfFlags[] = {"writeAlias"};

// The kinds of the keys of a ".CFG" source by the unit their notes give (parKeywordUnit);
// "length" is a length the tool's size bounds unless kJobCfgRanges says otherwise. Switches,
// flags and counts of the keyword table are whole numbers within their field (jobCfgFieldCheck);
// a flag the framework reads beyond the table ("*WRITE_ALIAS") is 0 or 1.
constexpr std::pair<const char*, JobRange> kJobCfgUnits[] = {
    {"length", JobRange::kSize}, {"point", JobRange::kCoordinate}, {"direction", JobRange::kNumber},
    {"angle", JobRange::kAngle}, {"factor", JobRange::kFactor},    {"feed", JobRange::kFeed},
    {"1/min", JobRange::kSpeed}, {"number", JobRange::kNumber},    {"colour", JobRange::kColour},
    {"flag", JobRange::kFlag},
};

// The ".CFG" keys whose kind is not their unit's.
constexpr JobRangeRow kJobCfgRanges[] = {
    // heights: coordinates of the moves, not lengths of the tool's size
    {"*OBERFL", JobRange::kCoordinate},
    {"*TIEF", JobRange::kCoordinate},
    {"*SICHEBENE", JobRange::kCoordinate},
    {"*UNDERCUT_HEIGHT", JobRange::kCoordinate},
    {"*LIMIT_HEIGHT", JobRange::kCoordinate},
    {"*ZUSTELL_X", JobRange::kCoordinate},
    {"*ZUSTELL_Y", JobRange::kCoordinate},
    {"*REF_PLANE", JobRange::kCoordinate},
    {"*REFERFL", JobRange::kCoordinate},
    {"*ZOFFSET", JobRange::kCoordinate},
    {"*EXTRA_ZOFFSET", JobRange::kCoordinate},
    {"*STOCK_ZOFFSET", JobRange::kCoordinate},
    {"*STEP_MAX", JobRange::kCoordinate},
    // the start point, also where "*ZUSTELL_OK" leaves it unused (its own check takes it then)
    {"*ZUSTELL_PT_TCS", JobRange::kCoordinate},
    // their own checks: the tool and its holder, the steps, the feeds, the frames, the tilt
    {"*FRRADIUS", JobRange::kOwn},
    {"*VERTZUSTEL", JobRange::kOwn},
    {"*HORIZUSTEL", JobRange::kOwn},
    {"*SICHDIST", JobRange::kOwn},
    {"*XVORSCHUB", JobRange::kOwn},
    {"*ZVORSCHUB", JobRange::kOwn},
    {"*RVORSCHUB", JobRange::kOwn},
    {"*VVORSCHUB", JobRange::kOwn},
    {"*DREHZAHL", JobRange::kOwn},
    {"*MACRO_SFEED", JobRange::kOwn},
    {"*MACRO_EFEED", JobRange::kOwn},
    {"*MACRO_LFEED", JobRange::kOwn},
    {"*TOTAL_TOOL_LENGTH", JobRange::kOwn},
    {"*LENGTH1", JobRange::kOwn},
    {"*LENGTH2", JobRange::kOwn},
    {"*LENGTH3", JobRange::kOwn},
    {"*LENGTH4", JobRange::kOwn},
    {"*DIAMETER1", JobRange::kOwn},
    {"*DIAMETER2", JobRange::kOwn},
    {"*DIAMETER3", JobRange::kOwn},
    {"*DIAMETER4", JobRange::kOwn},
    {"*HEAD_LENGTH1", JobRange::kOwn},
    {"*HEAD_LENGTH2", JobRange::kOwn},
    {"*HEAD_DIAMETER1", JobRange::kOwn},
    {"*HEAD_DIAMETER2", JobRange::kOwn},
    {"*SHAFT_DIAMETER", JobRange::kOwn},
    {"*FRLAENGE", JobRange::kOwn},
    {"*CUTTING_LENGTH", JobRange::kOwn},
    {"*HOLDER_CLEARANCE", JobRange::kOwn},
    {"*HEAD_CLEARANCE", JobRange::kOwn},
    {"*TILT_MAX", JobRange::kOwn},
    {"*TILT_ANGLE", JobRange::kOwn},
    {"*NCKO_X", JobRange::kOwn},
    {"*NCKO_Y", JobRange::kOwn},
    {"*NCKO_Z", JobRange::kOwn},
    {"*NCKO_O", JobRange::kOwn},
    {"*WZKO_X", JobRange::kOwn},
    {"*WZKO_Y", JobRange::kOwn},
    {"*WZKO_Z", JobRange::kOwn},
    {"*WZKO_O", JobRange::kOwn},
};

// The kind of a ".CFG" keyword (kOwn for one without a number kind).
JobRange jobCfgRangeOf(const ParamKeyword* keyword) {
  for (const JobRangeRow& r : kJobCfgRanges) {
    if (strcasecmp(r.key, keyword->key) == 0) return r.range;
  }
  const char* unit = parKeywordUnit(keyword);
  for (const auto& [name, range] : kJobCfgUnits) {
    if (unit != nullptr && std::strcmp(name, unit) == 0) return range;
  }
  return JobRange::kOwn;
}

// The largest size of a value of kind k for a tool of diameter toolDiameter; 0 when it is measured
// in tool diameters and the tool is out of range (the tool's own fault says what is wrong).
double jobRangeMost(const JobRangeKind& k, double toolDiameter) {
  if (!k.toolSized) return k.most;
  return jobToolDiameterInRange(toolDiameter) ? jobToolSizeMost(toolDiameter) : 0.0;
}

// "from <least> to <most><unit and why>"; for a tool-sized range also how it is measured.
std::string jobRangeText(const JobRangeKind& k, double most) {
  if (k.range == JobRange::kFlag) return "0 or 1" + std::string(k.why);
  if (!k.toolSized) {
    return "from " + jobNumberText(k.fromZero ? 0.0 : -most) + " to " + jobNumberText(most) + k.why;
  }
  return "from " + jobRoundText(-most) + " to " + jobRoundText(most) + " (the tool's size, " +
         jobNumberText(kJobToolSizeMaxDiameters) + " tool diameters and at least " +
         jobNumberText(kJobToolSizeFloor) + ": " + k.why + ")";
}

bool jobRangeHolds(const JobRangeKind& k, double most, double v) {
  if (k.range == JobRange::kFlag) return v == 0.0 || v == 1.0;
  return k.fromZero ? v >= 0.0 && v <= most : std::fabs(v) <= most;
}

// One value of key against its kind (text as the source wrote it, values its numbers, n of them);
// a fault naming the key, the value, its place and the range.
void jobRangeCheck(const char* key, const char* text, const double* values, int n, JobRange range,
                   double toolDiameter) {
  const JobRangeKind* k = jobRangeKind(range);
  if (k == nullptr) return;
  const double most = jobRangeMost(*k, toolDiameter);
  if (!(most > 0.0)) return;
  for (int i = 0; i < n; ++i) {
    if (jobRangeHolds(*k, most, values[i])) continue;
    if (n == 1) {
      jobRangeFault(key, values[0], jobRangeText(*k, most));
    } else {
      jobFault(
          kMsgJobFault,
          (jobKeyValue(key, text) + ": each coordinate must be " + jobRangeText(*k, most)).c_str());
    }
    return;
  }
}

// The numbers of a value: one number, or three separated by separator. False when it is none
// (the readers name that fault).
bool jobRangeNumbers(const char* text, char separator, double (&out)[3], int* n) {
  if (jobWholeNumber(text, &out[0])) {
    *n = 1;
    return true;
  }
  const std::string t = text;
  const std::size_t a = t.find(separator);
  const std::size_t b = a == std::string::npos ? a : t.find(separator, a + 1);
  if (b == std::string::npos || t.find(separator, b + 1) != std::string::npos) return false;
  *n = 3;
  return jobWholeNumber(t.substr(0, a).c_str(), &out[0]) &&
         jobWholeNumber(t.substr(a + 1, b - a - 1).c_str(), &out[1]) &&
         jobWholeNumber(t.substr(b + 1).c_str(), &out[2]);
}

// A whole number of a ".CFG" key within what its field holds (a short or a 32-bit long): the block
// takes 70000 in a short as 32767, without a word.
void jobCfgFieldCheck(const char* key, const char* text, int type) {
  double v = 0.0;
  if (!jobWholeNumber(text, &v)) return;
  const bool shortField = type == kParTypeShort;
  const double least = shortField ? std::numeric_limits<std::int16_t>::min()
                                  : std::numeric_limits<std::int32_t>::min();
  const double most = shortField ? std::numeric_limits<std::int16_t>::max()
                                 : std::numeric_limits<std::int32_t>::max();
  if (v >= least && v <= most) return;
  jobRangeFault(key, v,
                "a whole number from " + jobNumberText(least) + " to " + jobNumberText(most) +
                    " (what the key holds)");
}

// A key of the tool description that the keyword table does not hold ("*DISC_HEIGHT",
// "*TIP_ANGLE", "*INITIAL_SPINDLE_SPEED", ...) by the kind of its unit: its value goes to the
// output's tool block as written.
void jobCheckCfgFrameworkRange(const ParamNode* n, double toolDiameter) {
  const char* unit = cfgFrameworkKeyUnit(n->name);
  double v = 0.0;
  if (unit == nullptr || !jobWholeNumber(n->value, &v)) return;  // no number: the reader's fault
  for (const auto& [name, range] : kJobCfgUnits) {
    if (std::strcmp(name, unit) == 0) jobRangeCheck(n->name, n->value, &v, 1, range, toolDiameter);
  }
}

void jobCheckCfgRanges(const CycleRecord* cycle) {
  const double toolDiameter = 2.0 * parGlobalBlock()->frradius;
  // the last line of a key is the one the run takes
  std::vector<const ParamNode*> last;
  if (parListLastEntries(cycle->cfgEntries, ParNameCase::kAnyCase, &last) != 1) return;
  for (const ParamNode* n : last) {
    if (n->value == nullptr) continue;
    const ParamKeyword* keyword = cfgKeyword(n->name);
    if (keyword == nullptr) {
      jobCheckCfgFrameworkRange(n, toolDiameter);
      continue;
    }
    if (cfgValueProblem(keyword->type, n->value) != nullptr) continue;
    if (keyword->type == kParTypeShort || keyword->type == kParTypeLong) {
      jobCfgFieldCheck(n->name, n->value, keyword->type);
      continue;
    }
    if (keyword->type != kParTypeDouble && keyword->type != kParTypePoint) continue;
    double v[3] = {0, 0, 0};
    int count = 0;
    if (!jobRangeNumbers(n->value, ' ', v, &count)) continue;
    jobRangeCheck(n->name, n->value, v, count, jobCfgRangeOf(keyword), toolDiameter);
  }
}

void jobCheckPcfRanges(const CycleRecord* cycle) {
  double toolDiameter = 0.0;
  if (!jobWholeNumber(parListLastValue(cycle->params, "toolDiameter"), &toolDiameter)) {
    toolDiameter = 0.0;
  }
  for (const JobRangeRow& r : kJobPcfRanges) {
    const ParamNode* n = parListLast(cycle->params, r.key);
    if (n == nullptr || n->value == nullptr) continue;
    if (n->kind != kParKindSource && n->kind != kParKindDefinition) continue;
    double v[3] = {0, 0, 0};
    int count = 0;
    if (jobRangeNumbers(n->value, ',', v, &count)) {
      jobRangeCheck(r.key, n->value, v, count, r.range, toolDiameter);
    } else if (r.textHere) {
      // (any other key's reader names a text that is no number)
      jobFault(kMsgJobFault, (jobKeyValue(r.key, n->value) + ": not a number").c_str());
    }
  }
  for (const char* key : kJobPcfFlags) {
    const ParamNode* n = parListLast(cycle->params, key);
    if (n == nullptr || n->value == nullptr || n->kind != kParKindSource) continue;
    if (std::strcmp(n->value, "true") == 0 || std::strcmp(n->value, "false") == 0) continue;
    jobFault(kMsgJobFault, (jobKeyValue(key, n->value) + ": not true or false").c_str());
  }
}

}  // namespace

void jobCheckKeyRanges(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  try {
    if (cycle->sourceIsCfg == 1) {
      jobCheckCfgRanges(cycle);
    } else {
      jobCheckPcfRanges(cycle);
    }
  } catch (...) {
    // no memory for a message: the values stay as the job gave them
  }
}
