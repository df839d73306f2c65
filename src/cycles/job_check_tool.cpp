// job_check_tool.cpp - the tool a job describes, in either source: the tool's, shank's, holder's
// and head's lengths and diameters within the tool's size, a holder part given whole, the tilt
// keys within a right angle and the job's tilt limit, a torus within its radius, and a step depth
// the holder can follow into the stock.
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "cycles/job_check.h"
#include "cycles/job_check_internal.h"
#include "cycles/zfin_main.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/param_file.h"
#include "framework/param_list.h"

namespace {

// One tool key against its range [least, most]; above least only when open is set. key is the
// name as the source wrote it.
struct JobToolRange {
  std::string key;
  double value;
  double least;
  double most;
  bool open;  // the value must lie above least
  const char* unit;
};

void jobToolRangeCheck(const JobToolRange& r) {
  const bool low = r.open ? !(r.value > r.least) : !(r.value >= r.least);
  if (!low && r.value <= r.most) return;
  const std::string range = std::string(r.open ? "above " : "from ") + jobNumberText(r.least) +
                            (r.open ? " and at most " : " to ") + jobNumberText(r.most) + r.unit;
  jobFault(kMsgJobFault,
           (jobKeyValue(r.key.c_str(), jobNumberText(r.value)) + ": must be " + range).c_str());
}

// The cutter's tip height: where its side begins above the tip (type 2 flat, 3 torus, else ball).
double jobTipHeight(int type, double radius, double corner) {
  if (type == 2) return 0.0;
  if (type == 3) return std::fabs(corner);
  return radius;
}

constexpr const char* kJobSizes = " (the tool's size)";
constexpr const char* kJobTipSide = " (above the cutter's tip height)";

// A holder that has a diameter has a length: one of length 0 would be no holder at all. The names
// are the keys as the source wrote them, the lengths' (name3, name4) and the diameters'. A refused
// diameter is no holder the job gave (its own fault says so): a length reasoned from it would be a
// second message for one fault.
void jobHolderLengthCheck(double diameter3, double diameter4, double length3, double length4,
                          const std::string& name3, const std::string& name4,
                          const std::string& diameterName3, const std::string& diameterName4) {
  const double d3 = jobKeyRefused(diameterName3.c_str()) ? 0.0 : diameter3;
  const double d4 = jobKeyRefused(diameterName4.c_str()) ? 0.0 : diameter4;
  if ((d3 > 0.0 || d4 > 0.0) && length3 >= 0.0 && length4 >= 0.0 && !(length3 + length4 > 0.0)) {
    jobFault(kMsgJobFault,
             (jobKeyValue(name4.c_str(), jobNumberText(length4)) + ": a holder of diameter " +
              jobNumberText(std::fmax(d3, d4)) + " needs a length above 0 (" + name3 + " plus " +
              name4 + "); a job without a holder gives its diameters as 0")
                 .c_str());
  }
}

// The lead angle of the tilt strategies: at most a right angle. A value below 0.1 is the set-up's
// to correct (it takes 5 and says so).
void jobTiltAngleCheck(const std::string& key, double angle) {
  if (angle <= kJobTiltMaxDegrees) return;
  jobFault(kMsgJobFault, (jobKeyValue(key.c_str(), jobNumberText(angle)) + ": must be at most " +
                          jobNumberText(kJobTiltMaxDegrees) + " degrees")
                             .c_str());
}

// A lead angle the job gives (0.1 or more; below, the set-up takes its own) above the job's tilt
// limit would write axes leaning past the limit: a fault naming both keys. Left to the range
// checks when either lies outside 0 to kJobTiltMaxDegrees.
void jobTiltLimitCheck(const std::string& key, double angle, const std::string& limitKey,
                       double limit) {
  if (!(angle >= 0.1 && angle <= kJobTiltMaxDegrees && limit >= 0.0 &&
        limit <= kJobTiltMaxDegrees && angle > limit)) {
    return;
  }
  // a refused limit (or angle) stands for a value the job never gave: its own fault says it
  if (jobKeyRefused(limitKey.c_str()) || jobKeyRefused(key.c_str())) return;
  jobFault(kMsgJobFault,
           (jobKeyValue(key.c_str(), jobNumberText(angle)) + ": must be at most " + limitKey + " " +
            jobNumberText(limit) + " degrees (no axis may tilt past " + limitKey + ")")
               .c_str());
}

// A torus whose corner radius is negative or exceeds its radius is no tool.
void jobTorusCheck(const std::string& key, double corner, const std::string& radiusKey,
                   double radius) {
  if (corner >= 0.0 && corner <= radius) return;
  jobFault(kMsgJobFault, (jobKeyValue(key.c_str(), jobNumberText(corner)) + ": must be from 0 to " +
                          jobNumberText(radius) + " (a torus' corner radius is at most its " +
                          "radius, " + radiusKey + ")")
                             .c_str());
}

// The cutter's radius with the allowances, what every drop and pocket of the run works with:
// radial (on the walls: "planeAllowance", "*AUFMASS_HORI") then all round ("allowance",
// "*AUFMASS"). Below half the smallest tool diameter there is no cutter left (at 0 a flat cutter
// cut nothing and the run failed as "the computation failed", below it the allowance was
// "wrong" and the run ran out of memory); above half the largest the tool is beyond any the run
// takes (its drop grid overflows). key is the allowance's key as the source wrote it, radius the
// cutter's radius the allowance is added to, kept the radius the set-up keeps at least whatever the
// allowance (a ball's or torus' corner radius for the radial allowance): where that alone makes a
// tool, no allowance is too small. A negative allowance leaves the cutter at least
// kJobNarrowedShare of its radius: a ball narrowed to 0.01 or 0.0105 of its radius (of 0.2, 1 or
// 5) stopped with "the tool would collide" (2003) and "start point collides" (3506) after a level
// or two, where from 0.0107 on every cutter cut every level with either strategy.
constexpr double kJobNarrowedShare = 0.0108;
void jobAllowanceCheck(const std::string& key, double allowance, double radius, double kept = 0.0) {
  if (jobKeyRefused(key.c_str()) || !std::isfinite(allowance)) return;
  const double least =
      std::fmax(0.5 * kJobToolDiameterMin - radius, -(1.0 - kJobNarrowedShare) * radius);
  const double most = 0.5 * kJobToolDiameterMax - radius;
  if ((allowance >= least || kept >= 0.5 * kJobToolDiameterMin) && allowance <= most) return;
  jobRangeFault(
      key.c_str(), allowance,
      "from " + jobRoundText(least) + " to " + jobRoundText(most) + " (the cutter's radius " +
          jobRoundText(radius) + " with the allowance must make a tool diameter from " +
          jobNumberText(kJobToolDiameterMin) + " to " + jobNumberText(kJobToolDiameterMax) +
          " and keep " + jobNumberText(kJobNarrowedShare) + " of the radius)");
}

// Both allowances of a cutter of radius r, type (2 flat, 3 torus, else ball) and corner radius c:
// the radial one on r, the one all round on the radius the radial one made (a ball or torus keeps
// at least its corner radius: the set-up raises a smaller one to it, warning 1126), and not when
// the radial one was refused (it is no measure then).
void jobAllowancesCheck(const std::string& radialKey, double radial, const std::string& roundKey,
                        double round, int type, double r, double c) {
  const bool widens = std::fabs(radial) >= kZfinAllowanceEps;
  const double corner = type == 2 ? 0.0 : type == 3 ? c : r;
  if (widens) jobAllowanceCheck(radialKey, radial, r, corner);
  if (jobKeyRefused(radialKey.c_str())) return;
  const double widened = widens ? std::fmax(r + radial, corner) : r;
  if (round != 0.0) jobAllowanceCheck(roundKey, round, widened);
}

}  // namespace

void jobCheckToolValues(const CycleRecord* cycle) {
  if (cycle == nullptr) return;
  const GlobalParams& g = *parGlobalBlock();
  if (!jobToolDiameterInRange(2.0 * g.frradius)) return;  // the radius's own fault says it
  try {
    const double most = jobToolSizeMost(2.0 * g.frradius);
    const auto name = [cycle](const char* key) { return std::string(jobCfgName(cycle, key)); };
    // The free length the job gives: at most kJobToolSizeMaxDiameters tool diameters, whatever
    // the floor (the set-up takes no longer one); the default passes and is bounded there.
    const bool freeGiven = jobCfgGiven(cycle, "*TOTAL_TOOL_LENGTH");
    const JobToolRange ranges[] = {
        {name("*TOTAL_TOOL_LENGTH"), g.totalToolLength,
         jobTipHeight(g.frtyp, g.frradius, g.frbogen),
         freeGiven ? kJobToolSizeMaxDiameters * 2.0 * g.frradius : most, true, kJobTipSide},
        {name("*LENGTH1"), g.length1, 0.0, most, false, kJobSizes},
        {name("*LENGTH2"), g.length2, 0.0, most, false, kJobSizes},
        {name("*LENGTH3"), g.length3, 0.0, most, false, kJobSizes},
        {name("*LENGTH4"), g.length4, 0.0, most, false, kJobSizes},
        {name("*DIAMETER1"), g.diameter1, 0.0, most, false, kJobSizes},
        {name("*DIAMETER2"), g.diameter2, 0.0, most, false, kJobSizes},
        {name("*DIAMETER3"), g.diameter3, 0.0, most, false, kJobSizes},
        {name("*DIAMETER4"), g.diameter4, 0.0, most, false, kJobSizes},
        // The shank's diameter shapes the cutter the part is tested against; the two lengths go
        // to the tool record of the output.
        {name("*SHAFT_DIAMETER"), g.shaftDiameter, 0.0, most, false, kJobSizes},
        {name("*FRLAENGE"), g.frlaenge, 0.0, most, false, kJobSizes},
        {name("*CUTTING_LENGTH"), g.cuttingLength, 0.0, most, false, kJobSizes},
        {name("*HOLDER_CLEARANCE"), g.holderClearance, 0.0, most, false, ""},
        {name("*HEAD_CLEARANCE"), g.headClearance, 0.0, most, false, ""},
        {name("*TILT_MAX"), g.tiltMax, 0.0, kJobTiltMaxDegrees, false, " degrees"},
    };
    for (const JobToolRange& r : ranges) jobToolRangeCheck(r);
    jobHolderLengthCheck(g.diameter3, g.diameter4, g.length3, g.length4, name("*LENGTH3"),
                         name("*LENGTH4"), name("*DIAMETER3"), name("*DIAMETER4"));
    // Checked whatever the job's tilt mode: a three-axis job that names a tilt means one.
    jobTiltAngleCheck(name("*TILT_ANGLE"), g.tiltAngle);
    jobTiltLimitCheck(name("*TILT_ANGLE"), g.tiltAngle, name("*TILT_MAX"), g.tiltMax);
    if (g.frtyp == 3) jobTorusCheck(name("*FRBOGEN"), g.frbogen, "*FRRADIUS", g.frradius);
    if (!jobKeyRefused(name("*FRBOGEN").c_str())) {
      jobAllowancesCheck(name("*AUFMASS_HORI"), g.aufmassHori, name("*AUFMASS"), g.aufmass, g.frtyp,
                         g.frradius, g.frbogen);
    }
    if (g.tiltStrategy < 0 || g.tiltStrategy > kJobTiltModeMax) {
      jobFault(kMsgJobFault,
               (jobKeyValue(jobCfgName(cycle, "*TILT_MODE"), std::to_string(g.tiltStrategy)) +
                ": must be a tilt mode from 0 to " + std::to_string(kJobTiltModeMax))
                   .c_str());
    }
  } catch (...) {
  }
}

namespace {

// The tool keys of a parameter source and the ".CFG" key of the same value, whose range they
// share; the holder's part 1 and 2 are the assembly's first bands, the head's the holder. From the
// fifth row on, the parts in pairs of a length and its diameter.
struct JobToolParam {
  const char* name;
  const char* cfgKey;
};
constexpr JobToolParam kJobToolParams[] = {
    {"totalToolLength", "*TOTAL_TOOL_LENGTH"}, {"toolLength", "*FRLAENGE"},
    {"cuttingLength", "*CUTTING_LENGTH"},      {"toolShaftDiameter", "*SHAFT_DIAMETER"},
    {"toolHolderLength1", "*LENGTH1"},         {"toolHolderDiameter1", "*DIAMETER1"},
    {"toolHolderLength2", "*LENGTH2"},         {"toolHolderDiameter2", "*DIAMETER2"},
    {"toolHeadLength2", "*LENGTH3"},           {"toolHeadDiameter2", "*DIAMETER3"},
    {"toolHeadLength1", "*LENGTH4"},           {"toolHeadDiameter1", "*DIAMETER4"},
};

// The value of a tool key of the parameter source: false when it is not given; a text that is no
// number is a fault of its own and is not given.
bool jobToolParam(const CycleRecord* cycle, const char* name, double* out) {
  char* text = parListGet(cycle->params, name, nullptr);
  if (text == nullptr) return false;
  const bool number = jobWholeNumber(text, out);
  if (!number) {
    jobFault(kMsgJobFault, (jobKeyValue(name, text) + ": not a number").c_str());
  }
  memFree(text);
  return number;
}

// A tool key of the parameter source as the job gives it.
struct JobToolGiven {
  bool given = false;
  double value = 0.0;
};

// The parts of the holder and the head, each a diameter and a length (kJobToolParams' rows, from
// the third on, in pairs of a length and its diameter). A part given by one of the two (above 0)
// would be taken as a part of length 0, or of diameter 0: no part at all, and the holder checks
// would pass the real one through the part. The missing key is a fault naming it.
void jobHolderPartsCheck(const CycleRecord* cycle,
                         const JobToolGiven (&given)[std::size(kJobToolParams)]) {
  constexpr std::size_t kFirstPart = 4;
  for (std::size_t i = kFirstPart; i + 1 < std::size(kJobToolParams); i += 2) {
    for (const auto& [has, lacks] : {std::pair{i, i + 1}, std::pair{i + 1, i}}) {
      const char* name = kJobToolParams[has].name;
      // a refused value is no part the job gave: its own fault says so
      if (!given[has].given || given[lacks].given || !(given[has].value > 0.0) ||
          jobKeyRefused(name)) {
        continue;
      }
      jobFault(kMsgJobFault, (jobWhereKeyValue(name, parListLastValue(cycle->params, name)) +
                              ": without " + kJobToolParams[lacks].name +
                              ", which this part of the tool's holder needs (a job that gives a "
                              "holder gives each part its diameter and its length; a part it "
                              "leaves out whole is none)")
                                 .c_str());
    }
  }
}

}  // namespace

void jobCheckToolParams(const CycleRecord* cycle, const JobToolParamValues& v) {
  if (cycle == nullptr || !jobToolDiameterInRange(v.toolDiameter)) return;
  try {
    const double most = jobToolSizeMost(v.toolDiameter);
    // The holder's values by the ".CFG" key they share, for the holder's length rule.
    double d3 = 0.0, d4 = 0.0, l3 = 0.0, l4 = 0.0;
    bool holderDiameter = false, holderLength = false;
    // The tool's length is its free length when the job gives no total length
    // (parSetToolFromParams): it must reach above the cutter's tip as that one must.
    const bool totalGiven = parListLastValue(cycle->params, "totalToolLength") != nullptr;
    JobToolGiven given[std::size(kJobToolParams)];
    for (std::size_t i = 0; i < std::size(kJobToolParams); ++i) {
      const JobToolParam& k = kJobToolParams[i];
      double value = 0.0;
      if (!jobToolParam(cycle, k.name, &value)) continue;
      given[i] = {true, value};
      const bool total = std::strcmp(k.cfgKey, "*TOTAL_TOOL_LENGTH") == 0 ||
                         (!totalGiven && std::strcmp(k.name, "toolLength") == 0);
      jobToolRangeCheck(
          {k.name, value,
           total ? jobTipHeight(v.toolType, 0.5 * v.toolDiameter, v.cornerRadius) : 0.0, most,
           total, total ? kJobTipSide : kJobSizes});
      if (std::strcmp(k.cfgKey, "*DIAMETER3") == 0) d3 = value, holderDiameter = true;
      if (std::strcmp(k.cfgKey, "*DIAMETER4") == 0) d4 = value, holderDiameter = true;
      if (std::strcmp(k.cfgKey, "*LENGTH3") == 0) l3 = value, holderLength = true;
      if (std::strcmp(k.cfgKey, "*LENGTH4") == 0) l4 = value, holderLength = true;
    }
    // A head the job gives a diameter and a length of 0: as a ".CFG" holder of length 0.
    if (holderDiameter && holderLength) {
      jobHolderLengthCheck(d3, d4, l3, l4, "toolHeadLength2", "toolHeadLength1",
                           "toolHeadDiameter2", "toolHeadDiameter1");
    }
    jobHolderPartsCheck(cycle, given);
    jobToolRangeCheck({"maxTiltAngle", v.maxTiltAngle, 0.0, kJobTiltMaxDegrees, false, " degrees"});
    jobTiltAngleCheck("tiltAngle", v.tiltAngle);
    jobTiltLimitCheck("tiltAngle", v.tiltAngle, "maxTiltAngle", v.maxTiltAngle);
    if (v.toolType == 3) {
      jobTorusCheck("cornerRadius", v.cornerRadius, "half the toolDiameter", 0.5 * v.toolDiameter);
    }
    double radial = 0.0, round = 0.0;
    if (!jobWholeNumber(parListLastValue(cycle->params, "planeAllowance"), &radial)) radial = 0.0;
    if (!jobWholeNumber(parListLastValue(cycle->params, "allowance"), &round)) round = 0.0;
    if (!jobKeyRefused("cornerRadius")) {
      jobAllowancesCheck("planeAllowance", radial, "allowance", round, v.toolType,
                         0.5 * v.toolDiameter, v.cornerRadius);
    }
  } catch (...) {
  }
}

namespace {

// How far the tool reaches below the first band of its holder wider than the cutter: its free
// length and the neck and shank band above it ("*LENGTH2", "*LENGTH1"; a parameter source's
// "toolHolderLength2", "toolHolderLength1") while they are no wider than the cutter; bands names
// those taken.
struct JobReach {
  double length;
  std::string bands;
};
JobReach jobReachBelowHolder(const CycleRecord* cycle, double free, double toolDiameter) {
  const GlobalParams& g = *parGlobalBlock();
  struct Band {
    std::string key;
    double length;
    double diameter;
  };
  Band bands[2] = {{"*LENGTH2", g.length2, g.diameter2}, {"*LENGTH1", g.length1, g.diameter1}};
  if (cycle->sourceIsCfg == 1) {
    for (Band& b : bands) b.key = jobCfgName(cycle, b.key.c_str());
  } else {
    // as parSetToolFromParams takes them: a job that gives a part of the holder gives them all
    static constexpr const char* kKeys[2][2] = {{"toolHolderLength2", "toolHolderDiameter2"},
                                                {"toolHolderLength1", "toolHolderDiameter1"}};
    bool any = false;
    for (const auto& k : kKeys) {
      any = any || parListLastValue(cycle->params, k[0]) || parListLastValue(cycle->params, k[1]);
    }
    for (int i = 0; i < 2; ++i) {
      bands[i].key = kKeys[i][0];
      if (!any) continue;
      bands[i].length = bands[i].diameter = 0.0;
      jobWholeNumber(parListLastValue(cycle->params, kKeys[i][0]), &bands[i].length);
      jobWholeNumber(parListLastValue(cycle->params, kKeys[i][1]), &bands[i].diameter);
    }
  }
  JobReach reach{free, ""};
  for (const Band& b : bands) {
    if (!(b.length > 0.0)) continue;
    if (b.diameter > toolDiameter) break;
    reach.length += b.length;
    reach.bands += (reach.bands.empty() ? "" : " and ") + b.key;
  }
  return reach;
}

}  // namespace

void jobCheckStepDepth(const CycleRecord* cycle, double step, double toolDiameter,
                       const char* key) {
  if (cycle == nullptr || key == nullptr || !jobToolDiameterInRange(toolDiameter) ||
      !(step > 0.0)) {
    return;
  }
  try {
    const GlobalParams& g = *parGlobalBlock();
    double free = g.totalToolLength;
    std::string freeKey = "*TOTAL_TOOL_LENGTH";
    bool given = true;
    if (cycle->sourceIsCfg == 1) {
      given = jobCfgGiven(cycle, "*TOTAL_TOOL_LENGTH");
      freeKey = jobCfgName(cycle, "*TOTAL_TOOL_LENGTH");
    } else {
      // the free length as parSetToolFromParams takes it; a text that is no number is refused
      // by the tool's checks
      freeKey = "totalToolLength";
      const char* total = parListLastValue(cycle->params, "totalToolLength");
      const char* length = parListLastValue(cycle->params, "toolLength");
      given = total != nullptr || length != nullptr;
      if (total == nullptr && length != nullptr) freeKey = "toolLength";
      if (given && !jobWholeNumber(total != nullptr ? total : length, &free)) return;
    }
    // A free length the job gave that is refused is no measure (its own fault says it, here
    // before or, in a ".CFG" source, after: the tool's checks take its range).
    const double tip = cycle->sourceIsCfg == 1 ? jobTipHeight(g.frtyp, g.frradius, g.frbogen) : 0.0;
    if (given && (jobKeyRefused(freeKey.c_str()) || !(free > tip) ||
                  free > kJobToolSizeMaxDiameters * toolDiameter)) {
      return;
    }
    free = std::fmin(free, kJobToolSizeMaxDiameters * toolDiameter);
    if (!(free > 0.0)) return;
    const JobReach reach = jobReachBelowHolder(cycle, free, toolDiameter);
    if (step <= reach.length) return;
    if (cycle->sourceIsCfg == 1) key = jobCfgName(cycle, key);
    const std::string what =
        reach.bands.empty()
            ? ", the tool's free length (" + freeKey + (given ? "" : ", its default") + ")"
            : ", the tool's reach below its holder (" + freeKey + (given ? "" : ", its default") +
                  " with " + reach.bands + ", no wider than the cutter)";
    jobFault(kMsgJobFault, (jobWhereKeyValue(key, jobNumberText(step)) + ": must be at most " +
                            jobRoundText(reach.length) + what +
                            ": a deeper step puts the holder into the stock on its level's first "
                            "cut")
                               .c_str());
  } catch (...) {
  }
}
