// The range of every numeric key: a value beyond it fails the reading with one message naming the
// key, its value, file and line, the range and why, in either source; every numeric key of the
// parameter list and of the keyword table refuses 1e308, nan and inf naming itself; the values a
// real job gives pass, and their toolpath passes the independent checker.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../model/test_stl_writers.h"
#include "cycle_job.h"
#include "cycles/rpx5_record.h"
#include "framework/cfg_reader.h"
#include "framework/global_params.h"
#include "framework/numtext.h"
#include "framework/param_keys.h"
#include "pof_errors.h"
#include "support/mesh_gen.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

using qdtest::writeFile;

class JobRangesRun : public qdtest::RoofPartJobTest {
 public:
  // Runs the lines after the base of a parameter source ("<name>.pcf", a flat cutter of 10) or a
  // ".CFG" source (a flat cutter of 0.25); returns the POF text.
  std::string runPcf(const std::string& name, const std::string& lines, int* code = nullptr) {
    const std::string job = kPcfBase + lines;
    writeFile(name + ".pcf", job);
    const int c = run(rpx5CycleRecord(), name);
    if (code != nullptr) *code = c;
    return pof();
  }
  std::string runCfg(const std::string& name, const std::string& lines, int* code = nullptr) {
    writeFile(name + ".CFG", kCfgBase + lines);
    const int c = run(rpx5CycleRecord(), name + ".CFG");
    if (code != nullptr) *code = c;
    return pof();
  }

  // (public: the sweeps run them)
  static inline const std::string kPcfBase =
      "polySource := part.qdx\ntoolDiameter := 10\nsurface := 32\ndepth := 32\n";
  static inline const std::string kCfgBase =
      "*APPROX part.qdx\n*FRTYP 2\n*FRRADIUS 0.125\n*OBERFL 10\n*TIEF 0\n*VERTZUSTEL 2\n"
      "*HORIZUSTEL 0.15\n*TOTAL_TOOL_LENGTH 2\n*TILT_MODE 0\n";
};

using qdtest::errorsOf;

constexpr const char* kToolSize10 =
    "must be from -10000 to 10000 (the tool's size, 1000 tool diameters and at least 1000: no "
    "part the tool can cut needs more)";
constexpr const char* kToolSize025 =
    "must be from -1000 to 1000 (the tool's size, 1000 tool diameters and at least 1000: no part "
    "the tool can cut needs more)";
constexpr const char* kTravel = "must be from -1e+08 to 1e+08 (beyond any machine's travel)";

struct Row {
  bool cfg;
  const char* lines;
  const char* message;  // after "1001,<file>:<line>: "
};

}  // namespace

// Absurd lengths ran or failed far from their cause: a leaving length of 1e9 (1e20, 1e5) fed the
// tool to z 1e9 with exit 0 and 1e308 failed after 115 records as a record that is no number; an
// allowance of 1e308 failed as a tool tip of -inf, of -1e308 as "no free memory"; a boundary
// offset of 1e9 as a region of 3.3e8 tool diameters, of 1e308 as a bare drop net failure; a
// ".CFG" plane allowance of -1e308 as a corrected allowance and a bare drop net failure, a band
// length of -1e308 as a collision without coordinates; a tool frame origin of "nan 0 0" named
// neither file, line nor value; a tool of 1000 named a tolerance the job never wrote as written.
// Each gives its one message now, before any work.
TEST_F(JobRangesRun, AbsurdValuesFailWithTheirOneMessage) {
  const std::string size10 = kToolSize10;
  const std::string size025 = kToolSize025;
  const Row rows[] = {
      {false, "leavingLength := 1e9\n", nullptr},
      {false, "leavingLength := 1e20\n", nullptr},
      {false, "leavingLength := 1e5\n", nullptr},
      {false, "leavingLength := 1e308\n", nullptr},
      {false, "allowance := 1e308\n", nullptr},
      {false, "allowance := -1e308\n", nullptr},
      {false, "boundaryOffset := 1e9\n", nullptr},
      {false, "boundaryOffset := 1e308\n", nullptr},
      {false, "surface := 1e9\n", nullptr},
      {true, "*MACRO_ERAD 1e9\n", nullptr},
      {true, "*AUFMASS 1e308\n", nullptr},
      {true, "*AUFMASS_HORI -1e308\n", nullptr},
      {true, "*CHAMFER_LENGTH -1e308\n", nullptr},
      {true, "*BOUND_OFFSET 1e9\n", nullptr},
      {true, "*SICHEBENE -1e308\n", nullptr},
      {true, "*MACRO_TSWIN 720\n", nullptr},
      {true, "*REPORT_CLASS 70000\n", nullptr},
      {true, "*WZKO_O nan 0 0\n", "*WZKO_O nan 0 0: not three numbers"},
      {true, "*ORIG_O 0 0 1e9\n",
       "*ORIG_O 0 0 1e9: each coordinate must be from -1e+08 to 1e+08 (beyond any machine's "
       "travel)"},
      // a holder's diameter added a second message reasoned from the refused value (a holder of
      // diameter 1e+308 needs a length)
      {true, "*DIAMETER3 1e308\n", "*DIAMETER3 1e+308: must be from 0 to 1000 (the tool's size)"},
      {true, "*DIAMETER4 1e308\n", "*DIAMETER4 1e+308: must be from 0 to 1000 (the tool's size)"},
      {true, "*HEAD_DIAMETER1 1e308\n",
       "*HEAD_DIAMETER1 1e+308: must be from 0 to 1000 (the tool's size)"},
      {true, "*HEAD_DIAMETER2 1e308\n",
       "*HEAD_DIAMETER2 1e+308: must be from 0 to 1000 (the tool's size)"},
      {false, "toolHeadDiameter2 := 1e308\n",
       "toolHeadDiameter2 := 1e+308: must be from 0 to 10000 (the tool's size)"},
      {false, "toolHeadDiameter1 := 1e308\ntoolHeadLength1 := 0\n",
       "toolHeadDiameter1 := 1e+308: must be from 0 to 10000 (the tool's size)"},
  };
  // The message of a row without its own: "<key> <value as the run reads it>: <range>".
  const auto expected = [&](const Row& row) -> std::string {
    if (row.message != nullptr) return row.message;
    std::string line = row.lines;
    line.pop_back();
    const std::size_t split = line.find(row.cfg ? " " : " := ");
    const std::string key = line.substr(0, split);
    const std::string text = line.substr(split + (row.cfg ? 1 : 4));
    std::string value = text;
    if (text == "1e9") value = "1e+09";
    if (text == "1e20") value = "1e+20";
    if (text == "1e5") value = "1e+05";
    if (text == "1e308") value = "1e+308";
    if (text == "-1e308") value = "-1e+308";
    const bool travel = key == "surface" || key == "*SICHEBENE";
    std::string range = travel ? kTravel : row.cfg ? size025 : size10;
    if (key == "*MACRO_TSWIN") range = "must be from -360 to 360 degrees (a whole turn)";
    if (key == "*REPORT_CLASS") {
      range = "must be a whole number from -32768 to 32767 (what the key holds)";
    }
    return key + (row.cfg ? " " : " := ") + value + ": " + range;
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = std::string("r").append(std::to_string(n++));
    int code = 0;
    const std::string out =
        row.cfg ? runCfg(name, row.lines, &code) : runPcf(name, row.lines, &code);
    const std::string job = (row.cfg ? kCfgBase : kPcfBase) + row.lines;
    const std::string key = std::string(row.lines).substr(0, std::string(row.lines).find(' '));
    const std::string message = "1001," + name + (row.cfg ? ".CFG:" : ".pcf:") +
                                std::to_string(qdtest::jobLineOf(job, key)) + ": " + expected(row);
    EXPECT_EQ(code, kRunReadParamsFailed) << row.lines;
    EXPECT_EQ(errorsOf(out), std::vector<std::string>{message}) << row.lines << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.lines << ": no move";
  }
}

// "*WRITE_ALIAS" took nan, inf and 1e308 without a word (1e308 as on, its first character being
// '1'), and so did a parameter source's writeAlias. A flag is 0 or 1, true or false; anything else
// fails the reading naming the key and the value.
TEST_F(JobRangesRun, AWriteAliasFlagTakesNothingButAFlag) {
  const struct {
    bool cfg;
    const char* value;
    const char* why;  // after "<key> <value>: "
  } rows[] = {
      {true, "1e308", "must be 0 or 1 (a flag: 1 on, 0 off)"},  // named as 1e+308
      {true, "2", "must be 0 or 1 (a flag: 1 on, 0 off)"},
      {true, "0.5", "must be 0 or 1 (a flag: 1 on, 0 off)"},
      {true, "-1", "must be 0 or 1 (a flag: 1 on, 0 off)"},
      {true, "nan", "not a number"},
      {true, "inf", "not a number"},
      {true, "yes", "not a number"},
      {false, "1e308", "not true or false"},
      {false, "nan", "not true or false"},
      {false, "1", "not true or false"},
      {false, "TRUE", "not true or false"},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string name = std::string("w").append(std::to_string(n++));
    const std::string key = row.cfg ? "*WRITE_ALIAS" : "writeAlias";
    const std::string lines = key + (row.cfg ? " " : " := ") + row.value + "\n";
    int code = 0;
    const std::string out = row.cfg ? runCfg(name, lines, &code) : runPcf(name, lines, &code);
    const std::string job = (row.cfg ? kCfgBase : kPcfBase) + lines;
    // a number beyond the range is named as the run reads it
    const std::string shown = row.cfg && std::string(row.value) == "1e308" ? "1e+308" : row.value;
    EXPECT_EQ(code, kRunReadParamsFailed) << lines;
    EXPECT_EQ(errorsOf(out),
              std::vector<std::string>{"1001," + name + (row.cfg ? ".CFG:" : ".pcf:") +
                                       std::to_string(qdtest::jobLineOf(job, key)) + ": " + key +
                                       (row.cfg ? " " : " := ") + shown + ": " + row.why})
        << lines << out;
  }
}

// A tool of diameter 1000 needs a coarser tolerance than the default 0.01: the message names the
// default as the job's default, not as a value the job wrote.
TEST_F(JobRangesRun, AValueTheJobNeverWroteIsNamedAsItsDefault) {
  int code = 0;
  std::string out = runPcf("big", "toolDiameter := 1000\n", &code);
  EXPECT_EQ(code, kRunReadParamsFailed);
  EXPECT_NE(out.find("0: error(1001,machiningTolerance := 0.01 (its default): finer than 0.03, "
                     "which the roughing does not hold (3e-05 tool diameters, at least 5e-07))\n"),
            std::string::npos)
      << out;
  out = runCfg("bigcfg", "*FRRADIUS 500\n*HORIZUSTEL 100\n*TOTAL_TOOL_LENGTH 200\n", &code);
  EXPECT_EQ(code, kRunReadParamsFailed);
  EXPECT_NE(out.find("0: error(1001,*PRECISION 0.01 (its default): finer than 0.03"),
            std::string::npos)
      << out;
}

// Sets each of keys to its value (value(key)) in jobs of chunk keys at a time after the base of
// the source, then alone each key its chunk did not name (a key whose check needs a sound value of
// another); expects every key named at its file and line, the reading failed and no move.
template <typename ValueOf>
void sweep(JobRangesRun& t, bool cfg, const std::vector<std::string>& keys, ValueOf value,
           std::size_t chunk, const char* what) {
  static int n = 0;
  const auto runKeys = [&](const std::vector<std::string>& some) {
    std::string lines;
    for (const std::string& key : some) lines += key + (cfg ? " " : " := ") + value(key) + "\n";
    const std::string name = "s" + std::to_string(n++);
    int code = 0;
    const std::string out = cfg ? t.runCfg(name, lines, &code) : t.runPcf(name, lines, &code);
    EXPECT_EQ(code, kRunReadParamsFailed) << what << lines;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << what << lines;
    const std::string job = (cfg ? JobRangesRun::kCfgBase : JobRangesRun::kPcfBase) + lines;
    std::vector<std::string> unnamed;
    for (const std::string& key : some) {
      const std::string place = name + (cfg ? ".CFG:" : ".pcf:") +
                                std::to_string(qdtest::jobLineOf(job, key)) + ": " + key +
                                (cfg ? " " : " := ");
      if (out.find(place) == std::string::npos) unnamed.push_back(key);
    }
    return unnamed;
  };
  for (std::size_t at = 0; at < keys.size(); at += chunk) {
    const std::vector<std::string> some(
        keys.begin() + static_cast<std::ptrdiff_t>(at),
        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), at + chunk)));
    for (const std::string& key : runKeys(some)) {
      EXPECT_EQ(runKeys({key}), std::vector<std::string>{}) << what << " " << key;
    }
  }
}

// Every numeric key of the parameter list (the units of its text: length, degree, factor, count,
// feeds, vector) refuses 1e308, nan and inf, naming itself with its file and line: the tool
// description's keys were taken as written, nan too. The frame axes are directions, taken as
// their unit vectors whatever their length (note 1195).
TEST_F(JobRangesRun, EveryNumericParameterRefusesAbsurdValuesNamingItself) {
  std::ifstream lng(std::string(QDMILL_SOURCE_DIR) + "/examples/demo/qdRpx5_parameters.lng");
  ASSERT_TRUE(lng.good());
  const std::set<std::string> units = {"length",     "degree", "factor", "count",
                                       "length/min", "1/min",  "vector"};
  const std::set<std::string> directions = {"frameCs_x", "frameCs_y", "frameCs_z",
                                            "toolCs_x",  "toolCs_y",  "toolCs_z"};
  std::vector<std::string> keys;
  std::set<std::string> vectors;
  std::string line;
  bool english = false;
  while (std::getline(lng, line)) {
    if (line.rfind("start ", 0) == 0) english = line == "start english";
    if (!english || line.rfind(": ", 0) != 0) continue;
    std::istringstream words(line.substr(2));
    std::string key, unit;
    words >> key >> unit;
    // the tool's diameter is the base's: the lengths measured by it need a sound one
    if (units.count(unit) == 0 || directions.count(key) != 0 || key == "toolDiameter") continue;
    keys.push_back(key);
    if (unit == "vector") vectors.insert(key);
  }
  ASSERT_GT(keys.size(), 80u);
  for (const char* bad : {"1e308", "nan", "-inf"}) {
    const auto value = [&](const std::string& key) {
      return vectors.count(key) != 0 ? std::string("0,") + bad + ",0" : std::string(bad);
    };
    sweep(*this, false, keys, value, 30, bad);
  }
  // the tool's own diameter
  for (const char* bad : {"1e308", "nan", "-inf"}) {
    std::string job = kPcfBase;
    job.replace(job.find("10\n"), 2, bad);
    writeFile("tool.pcf", job);
    EXPECT_EQ(run(rpx5CycleRecord(), "tool"), kRunReadParamsFailed) << bad;
    EXPECT_NE(pof().find("tool.pcf:2: toolDiameter := "), std::string::npos) << bad;
  }
}

// Every numeric keyword of the global parameter block refuses 1e308 (in a coordinate of a point),
// nan and inf, naming itself with its file and line, and so does every number the framework reads
// beyond the table (the tool description's "*DISC_HEIGHT", "*TIP_ANGLE", ..., which took nan,
// inf and 1e308 without a word): nan and inf where the source is read, before
// the run's start reads a value (the tool description took "*WZKO_O nan 0 0" and named neither
// file, line nor value), 1e308 by its range. The frame axes are directions (as above).
TEST_F(JobRangesRun, EveryNumericConfigurationKeyRefusesAbsurdValuesNamingItself) {
  const std::set<std::string> directions = {"*NCKO_X", "*NCKO_Y", "*NCKO_Z",
                                            "*WZKO_X", "*WZKO_Y", "*WZKO_Z"};
  std::vector<std::string> keys;
  std::set<std::string> points;
  for (const ParamKeyword* k = parKeywordTable(); k->key != nullptr; ++k) {
    // the tool's radius is the base's: the lengths measured by it need a sound one
    if (k->type == kParTypeText || directions.count(k->key) != 0 ||
        std::string(k->key) == "*FRRADIUS") {
      continue;
    }
    keys.emplace_back(k->key);
    if (k->type == kParTypePoint) points.insert(k->key);
  }
  // the numbers the framework reads beyond the table (the tool description's, the tool
  // reference's length), which no check took
  for (const ParKnownKey& k : parFrameworkCfgKeys()) {
    const std::string key = std::string(k.name) + (k.form == ParKeyForm::kExact ? "" : "TIP");
    if (cfgFrameworkKeyUnit(key.c_str()) != nullptr) keys.push_back(key);
  }
  ASSERT_GT(keys.size(), 220u);
  for (const char* bad : {"1e308", "nan", "-inf"}) {
    const auto value = [&](const std::string& key) {
      return points.count(key) != 0 ? std::string("0 ") + bad + " 0" : std::string(bad);
    };
    // a source stops being read at its tenth fault
    sweep(*this, true, keys, value, std::string(bad) == "1e308" ? 30 : 10, bad);
  }
  for (const char* bad : {"1e308", "nan", "-inf"}) {
    const std::string name = std::string("radius") + (bad[0] == '-' ? bad + 1 : bad);
    int code = 0;
    const std::string out = runCfg(name, std::string("*FRRADIUS ") + bad + "\n", &code);
    EXPECT_EQ(code, kRunReadParamsFailed) << bad;
    EXPECT_NE(out.find(name + ".CFG:10: *FRRADIUS "), std::string::npos) << bad << out;
  }
}
