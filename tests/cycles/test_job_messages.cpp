// One fault, one true message: an allowance that leaves no cutter, or a tool beyond any the run
// takes, is refused naming its key, value, file and line and the limit, before any work; a value
// a check measures by another key's refused value is not refused again; the tool description's
// own ".CFG" numbers are refused as the keyword table's are; an allowance just short of the
// cutter's radius cuts, its narrowed cutter clear of the part. And the infeed radius reaches the
// pocket's parameter file with its sign and every decimal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../model/test_stl_writers.h"
#include "cycle_job.h"
#include "cycles/level_pocket.h"
#include "cycles/rpx5_record.h"
#include "framework/global_params.h"
#include "pof_errors.h"
#include "qdmill/qdmill.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

using qdtest::writeFile;

class JobMessagesRun : public qdtest::RoofPartJobTest {};

// The roof part under a tool the rows give (a parameter source's default is a ball; ".CFG" rows
// name their cutter).
constexpr const char* kPcfBase = "polySource := part.qdx\nsurface := 32\ndepth := 32\n";
constexpr const char* kCfgBase =
    "*APPROX part.qdx\n*OBERFL 10\n*TIEF 0\n*VERTZUSTEL 2\n*HORIZUSTEL 2\n*TILT_MODE 0\n";

using qdtest::errorsOf;

struct Row {
  bool cfg;
  const char* lines;    // after the base
  const char* message;  // the one message, without the place of its key's line
};

constexpr const char* kRadius3 =
    "must be from -2.9676 to 4997 (the cutter's radius 3 with the allowance must make a tool "
    "diameter from 0.001 to 10000 and keep 0.0108 of the radius)";
constexpr const char* kRadius5 =
    "must be from -4.946 to 4995 (the cutter's radius 5 with the allowance must make a tool "
    "diameter from 0.001 to 10000 and keep 0.0108 of the radius)";

}  // namespace

// A negative allowance of the cutter's radius failed as a bare "the computation failed" (3003),
// one beyond it as "allowance wrong" (330) and then "no free memory" (2001); a radial allowance
// of 6000 on a cutter of 10 named a tool diameter the job never gave; a refused top or tilt limit
// drew further faults reasoned from the value put in its place; the tool description's ".CFG"
// numbers took nan, inf and 1e308 without a word. Each is its one message now, before any move.
TEST_F(JobMessagesRun, EachFaultIsOneMessageNamingItsKey) {
  const std::string r3 = kRadius3;
  const std::string r5 = kRadius5;
  const Row rows[] = {
      // no cutter left: in either source, all round and on the walls
      {false, "toolDiameter := 6\nallowance := -3\n", "allowance := -3: "},
      {false, "toolDiameter := 6\nplaneAllowance := -3\n", "planeAllowance := -3: "},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS -3\n", "*AUFMASS -3: "},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS_HORI -3\n", "*AUFMASS_HORI -3: "},
      {false, "toolDiameter := 10\nallowance := -100\n", "allowance := -100: "},
      {false, "toolDiameter := 10\nallowance := -1000\n", "allowance := -1000: "},
      // a tool beyond any the run takes
      {false, "toolDiameter := 10\nplaneAllowance := 6000\n", "planeAllowance := 6000: "},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS_HORI 6000\n", "*AUFMASS_HORI 6000: "},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS 5000\n", "*AUFMASS 5000: "},
      // the allowance all round is measured on the radius the radial one made (3 + 2)
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS_HORI 2\n*AUFMASS -5\n", "*AUFMASS -5: "},
      // refused values are not reasoned from
      {false, "toolDiameter := 10\nsurface := -1e300\n",
       "surface := -1e+300: must be from -1e+08 to 1e+08 (beyond any machine's travel)"},
      {false, "toolDiameter := 10\nsurface := 1e300\nretractPlane := 5\n",
       "surface := 1e+300: must be from -1e+08 to 1e+08 (beyond any machine's travel)"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*OBERFL 1e300\n",
       "*OBERFL 1e+300: must be from -1e+08 to 1e+08 (beyond any machine's travel)"},
      {false, "toolDiameter := 10\ntiltAngle := 15\nmaxTiltAngle := nan\n",
       "maxTiltAngle := nan: not a number"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*TILT_MAX nan\n*TILT_ANGLE 15\n",
       "*TILT_MAX nan: not a number"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS_HORI -3\n*AUFMASS -1\n", "*AUFMASS_HORI -3: "},
      // the tool description's own numbers
      {true, "*FRTYP 2\n*FRRADIUS 3\n*DISC_HEIGHT nan\n", "*DISC_HEIGHT nan: not a number"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*TIP_ANGLE inf\n", "*TIP_ANGLE inf: not a number"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*TOOL_RADIUS_ALLOWANCE 1e308\n",
       "*TOOL_RADIUS_ALLOWANCE 1e+308: must be from -6000 to 6000 (the tool's size, 1000 tool "
       "diameters and at least 1000: no part the tool can cut needs more)"},
      {true, "*FRTYP 2\n*FRRADIUS 3\n*INITIAL_SPINDLE_SPEED 1e308\n",
       "*INITIAL_SPINDLE_SPEED 1e+308: must be from -1e+06 to 1e+06 revolutions per minute "
       "(beyond any machine's spindle)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    const std::string name = std::string("m").append(std::to_string(n++));
    const std::string file = name + (row.cfg ? ".CFG" : ".pcf");
    const std::string job = std::string(row.cfg ? kCfgBase : kPcfBase) + row.lines;
    writeFile(file, job);
    const int code = run(rpx5CycleRecord(), row.cfg ? file : name);
    const std::string out = pof();
    // a message that ends in ": " takes the allowance's range of its tool's radius
    std::string message = row.message;
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, ": ") == 0) {
      const bool five = job.find("toolDiameter := 10") != std::string::npos ||
                        job.find("*AUFMASS_HORI 2") != std::string::npos;
      message += five ? r5 : r3;
    }
    EXPECT_EQ(code, kRunReadParamsFailed);
    EXPECT_EQ(errorsOf(out), std::vector<std::string>{qdtest::placed(file, job, "1001," + message)})
        << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << "no move";
  }
}

namespace {

// A job on the roof part that cuts with an allowance just short of its cutter's radius: the
// cutter's shape and both allowances as the job gives them.
struct NarrowedRow {
  const char* name;
  bool cfg;
  const char* lines;  // after the base
  tpc::Tool cutter;   // the job's cutter, its points at the tip
  double radial;      // "planeAllowance", "*AUFMASS_HORI"
  double round;       // "allowance", "*AUFMASS"
};

// The cutter the part may not enter: the job's cutter narrowed by the radial allowance (a ball or
// torus keeps its corner radius) and then shrunk all round by a negative allowance, its tip that
// much above the real one. reference is how far the written points lie above the real tip.
tpc::Tool narrowedCutter(const NarrowedRow& row, double reference) {
  tpc::Tool t = row.cutter;
  t.radius = std::max(t.radius + row.radial, t.corner);
  t.radius += row.round;
  t.corner = std::max(0.0, t.corner + row.round);
  t.refAboveTip = reference + row.round;
  return t;
}

}  // namespace

// An allowance of -0.34 on a cutter of 0.6875 (0.00375 of its radius left) was reported to fail
// as a bare "the computation failed" (3003). It cuts, all round in a parameter source and radial
// in a ".CFG" source, and no point of the narrowed cutter enters the roof. Each job steps once,
// from 4 down to 2: a cutter this thin slices slowly under the sanitizers.
TEST_F(JobMessagesRun, AnAllowanceJustShortOfTheCuttersRadiusCuts) {
  writeFile("roof.stl", qdtest::asciiStl(qdtest::roofMesh()));
  tpc::Mesh roof;
  ASSERT_TRUE(tpc::passes(tpc::readStl("roof.stl", roof)));
  const tpc::Tool cutter = tpc::Tool::flat(0.34375);
  const NarrowedRow rows[] = {
      {"allowance", false,
       "toolType := endMill\ntoolDiameter := 0.6875\nallowance := -0.34\nsurface := 4\n"
       "depth := 2\ninfeedDepth := 2\ninfeedLength := 0.3\n",
       cutter, 0, -0.34},
      {"*AUFMASS_HORI", true,
       "*FRTYP 2\n*FRRADIUS 0.34375\n*AUFMASS_HORI -0.34\n*OBERFL 4\n*TIEF 2\n*HORIZUSTEL 0.3\n",
       cutter, -0.34, 0},
  };
  int n = 0;
  for (const NarrowedRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string("n").append(std::to_string(n++));
    const std::string file = name + (row.cfg ? ".CFG" : ".pcf");
    writeFile(file, std::string(row.cfg ? kCfgBase : kPcfBase) + row.lines);
    EXPECT_EQ(run(rpx5CycleRecord(), row.cfg ? file : name), kRunOk);
    const std::string out = pof();
    writeFile(name + ".pof", out);
    tpc::Tool placed;
    ASSERT_TRUE(tpc::passes(tpc::readPofReference(name + ".pof", row.cutter, placed)));
    tpc::Path path;
    ASSERT_TRUE(
        tpc::passes(tpc::readPofText(path, out, narrowedCutter(row, placed.refAboveTip), name)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, {3003})));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, roof, {.allowance = 0, .tol = 0.002})));
    EXPECT_GT(path.moves.size(), 50u);
  }
}

// Allowances just within their limits are taken: only the row's other fault is said (a switch
// out of its choices, which stops the run before any work).
TEST_F(JobMessagesRun, AllowancesWithinTheirLimitsPass) {
  const char* rows[] = {
      "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS -2.9676\n",
      "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS_HORI -2.9676\n",
      "*FRTYP 2\n*FRRADIUS 3\n*AUFMASS 4997\n",
      // a ball's radius stays its corner radius 3 whatever a radial allowance takes off
      "*FRTYP 1\n*FRRADIUS 3\n*AUFMASS_HORI -1\n*AUFMASS -2.9676\n",
      "*FRTYP 1\n*FRRADIUS 3\n*HORI_AUFMASS -3.5\n",
      "*FRTYP 1\n*FRRADIUS 3\n*AUFMASS_HORI -5\n",
      // and a torus' its corner radius 1
      "*FRTYP 3\n*FRRADIUS 5\n*FRBOGEN 1\n*AUFMASS_HORI -6\n",
      // a torus turned flat by the allowance keeps its radius (5 - 1.2)
      "*FRTYP 3\n*FRRADIUS 5\n*FRBOGEN 1\n*AUFMASS -1.2\n",
  };
  int n = 0;
  for (const char* lines : rows) {
    SCOPED_TRACE(lines);
    const std::string file = std::string("w").append(std::to_string(n++)).append(".CFG");
    const std::string job = std::string(kCfgBase) + lines + "*STEP_STRATEGY 2\n";
    writeFile(file, job);
    EXPECT_EQ(run(rpx5CycleRecord(), file), kRunReadParamsFailed);
    EXPECT_EQ(errorsOf(pof()),
              std::vector<std::string>{qdtest::placed(
                  file, job, "1001,*STEP_STRATEGY 2: must be 0 or 1 (0 z-level, 1 pocket)")});
  }
}

namespace {

// The meaning of a key as `qdmill -P` lists it (the parameters text of the demo, which the
// README's table is made from) or as `qdmill -P cfg` does (the library's rows).
std::string pcfMeaning(const std::string& key) {
  std::ifstream in(std::string(QDMILL_SOURCE_DIR) + "/examples/demo/qdRpx5_parameters.lng");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string colon, name, unit, value;
    if (!(words >> colon >> name >> unit >> value) || colon != ":" || name != key) continue;
    std::string meaning;
    std::getline(words, meaning);
    return meaning;
  }
  return "";
}
std::string cfgMeaning(const std::string& key) {
  for (int i = 0; const QdmillCfgKey* row = qdCSgetCfgKey(i); ++i) {
    if (row->key == key && row->meaning != nullptr) return row->meaning;
  }
  return "";
}

// The number before `after` in text (the first match of "<number> <after>"); nan without one.
double numberBefore(const std::string& text, const std::string& after) {
  const std::regex pattern("([0-9]+(\\.[0-9]+)?) " + after);
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nan("");
  return std::stod(m[1].str());
}

}  // namespace

// The key texts of both sources gave the least allowance as "0.0005 less than the cutter's
// radius" where the job check keeps 0.0108 of it. What each text says is what the check does: the
// share the allowance may take off and the share the cutter keeps make the radius, and the
// refusal of an allowance of the whole radius of a flat end mill of radius 3 names that least
// allowance and that share; the least itself is taken.
TEST_F(JobMessagesRun, TheKeyTextsTellTheLeastAllowanceTheCheckTakes) {
  struct Case {
    bool cfg;
    std::string key;
    std::string meaning;
    const char* tool;  // the flat end mill of radius 3 in the case's source
  };
  const Case cases[] = {
      {false, "allowance", pcfMeaning("allowance"), "toolType := endMill\ntoolDiameter := 6\n"},
      {false, "planeAllowance", pcfMeaning("planeAllowance"),
       "toolType := endMill\ntoolDiameter := 6\n"},
      {true, "*AUFMASS", cfgMeaning("*AUFMASS"), "*FRTYP 2\n*FRRADIUS 3\n"},
      {true, "*AUFMASS_HORI", cfgMeaning("*AUFMASS_HORI"), "*FRTYP 2\n*FRRADIUS 3\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + ": " + c.meaning);
    ASSERT_FALSE(c.meaning.empty());
    // "keeps 0.0108 of its radius" (all round), "leaves a flat end mill 0.0108 of its radius"
    const double kept = numberBefore(c.meaning, "of its radius");
    const double least = numberBefore(c.meaning, "of the cutter's radius");
    ASSERT_FALSE(std::isnan(kept));
    if (!std::isnan(least)) {
      EXPECT_NEAR(least + kept, 1.0, 1e-12);
    }
    const auto job = [&](const std::string& value) {
      const std::string line = c.cfg ? c.key + " " + value : c.key + " := " + value;
      return std::string(c.cfg ? kCfgBase : kPcfBase) + c.tool + line + "\n";
    };
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", -3.0 * (1.0 - kept));
    const std::string name = std::string("k").append(std::to_string(n++));
    const std::string file = name + (c.cfg ? ".CFG" : ".pcf");
    writeFile(file, job("-3"));
    EXPECT_EQ(run(rpx5CycleRecord(), c.cfg ? file : name), kRunReadParamsFailed);
    const std::vector<std::string> errors = errorsOf(pof());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(std::string("must be from ") + text + " to "), std::string::npos)
        << errors[0];
    std::snprintf(text, sizeof text, "keep %g of the radius", kept);
    EXPECT_NE(errors[0].find(text), std::string::npos) << errors[0];
    // The least, as the refusal prints it, is taken: the run stops, before any work, at another
    // fault of the same check alone (a lead angle above its limit).
    std::snprintf(text, sizeof text, "%.4f", -3.0 * (1.0 - kept));
    writeFile(file, job(text) + (c.cfg ? "*TILT_ANGLE 15\n*TILT_MAX 10\n"
                                       : "tiltAngle := 15\nmaxTiltAngle := 10\n"));
    EXPECT_EQ(run(rpx5CycleRecord(), c.cfg ? file : name), kRunReadParamsFailed);
    const std::vector<std::string> within = errorsOf(pof());
    ASSERT_EQ(within.size(), 1u);
    EXPECT_NE(within[0].find(c.cfg ? "*TILT_ANGLE 15: " : "tiltAngle := 15: "), std::string::npos)
        << within[0];
  }
}

namespace {

// The value of the "infeedRadius" line of a pocket parameter file; false when it has none.
bool infeedRadiusOf(const std::string& path, double* out) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t at = line.find("infeedRadius");
    if (at == std::string::npos) continue;
    const std::size_t value = line.find(":=", at);
    if (value == std::string::npos) return false;
    char* end = nullptr;
    *out = std::strtod(line.c_str() + value + 2, &end);
    return end != line.c_str() + value + 2;
  }
  return false;
}

}  // namespace

// A negative infeed radius was left out of the pocket's parameter file (the docs say its sign is
// kept) and a radius was written with three decimals: 0.0004 of an inch job as 0, 0.0125 as
// 0.013. The value read back from the file is the value set, its sign kept.
TEST_F(JobMessagesRun, TheInfeedRadiusReachesThePocketWithItsSignAndEveryDecimal) {
  struct Case {
    double radius;
    bool written;
  };
  const Case cases[] = {{-0.5, true},      {0.0004, true},     {0.0125, true},
                        {1.0 / 3.0, true}, {-1.0 / 7.0, true}, {2.5, true},
                        {0.0, false},      {5e-7, false},      {-5e-7, false}};
  GlobalParams* g = parGlobalBlock();
  const GlobalParams saved = *g;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    g->bearbeitricht = 3;  // contour-parallel: the pocket takes the radius
    g->infeedRadius = c.radius;
    ASSERT_EQ(levelPocketWritePcf("level.pcf", 5, 0, 0), 1);
    double read = 0.0;
    EXPECT_EQ(infeedRadiusOf("level.pcf", &read), c.written);
    if (c.written) {
      EXPECT_EQ(read, c.radius);
    }
  }
  // A radius the unit scaling left a last bit above the pocket's straight-link limit 0.01 (a
  // thousandth of a cutter's radius of 1.05) linked with arcs: it is written as the limit, with
  // its sign; one a little further above stays as set.
  const struct {
    double radius, written;
  } atLimit[] = {{0.010000000000000002, 0.01},
                 {-0.010000000000000002, -0.01},
                 {0.0100001, 0.0100001},
                 {0.01, 0.01}};
  for (const auto& c : atLimit) {
    SCOPED_TRACE(c.radius);
    g->bearbeitricht = 3;
    g->infeedRadius = c.radius;
    ASSERT_EQ(levelPocketWritePcf("level.pcf", 5, 0, 0), 1);
    double read = 0.0;
    ASSERT_TRUE(infeedRadiusOf("level.pcf", &read));
    EXPECT_EQ(read, c.written);
  }
  // along x or y the pocket takes none
  g->bearbeitricht = 1;
  g->infeedRadius = -0.5;
  ASSERT_EQ(levelPocketWritePcf("level.pcf", 5, 0, 0), 1);
  double read = 0.0;
  EXPECT_FALSE(infeedRadiusOf("level.pcf", &read));
  *g = saved;
}

// A job name (or any text of the job) longer than a POF record holds was cut in the POF's header
// and echo without a word. Now a warning names the key, the text's length and what the POF keeps;
// the run goes on with the whole value, and a text that fits says nothing.
TEST_F(JobMessagesRun, ATextLongerThanAPofRecordHoldsIsToldAndTheRunGoesOn) {
  struct TextRow {
    bool cfg;
    const char* key;
    std::size_t length;  // of the value
    std::size_t kept;    // what the echo keeps (0: no warning)
    const char* header;  // the header record that holds the value alone, or null
  };
  const TextRow rows[] = {
      {false, "jobName", 600, 506, "0: jobname("},
      // "frameComment" with ":=", the quotes: 501 characters fit the echo's 519
      {false, "frameComment", 501, 0, "0: frameComment("},
      {false, "frameComment", 502, 501, "0: frameComment("},
      {true, "*JOBNAME", 600, 510, "0: jobname("},
      {true, "*COMMENT", 4000, 510, nullptr},
  };
  int n = 0;
  for (const TextRow& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.length));
    const std::string name = std::string("t").append(std::to_string(n++));
    const std::string file = name + (row.cfg ? ".CFG" : ".pcf");
    std::string value;
    for (std::size_t i = 0; value.size() < row.length; ++i)
      value += static_cast<char>('a' + i % 26);
    const std::string base = std::string(row.cfg ? kCfgBase : kPcfBase) +
                             (row.cfg ? "*FRTYP 2\n*FRRADIUS 3\n" : "toolDiameter := 6\n");
    const std::string job = base + row.key + (row.cfg ? " " : " := ") + value + "\n";
    writeFile(file, job);
    const int code = run(rpx5CycleRecord(), row.cfg ? file : name);
    const std::string out = pof();
    ASSERT_EQ(code, kRunOk) << out.substr(0, 3000);
    const int line = static_cast<int>(std::count(base.begin(), base.end(), '\n')) + 1;
    std::string held =
        "the POF keeps its first " + std::to_string(row.kept) + " in its echo of the job";
    if (row.header != nullptr) {
      held = (row.length <= 519 ? std::string("the POF's header keeps it whole")
                                : std::string("the POF keeps its first 519 in its header")) +
             ", " + std::to_string(row.kept) + " in its echo of the job";
    }
    const std::string warning = "0: error(1100," + file + ":" + std::to_string(line) + ": " +
                                row.key + ": a text of " + std::to_string(row.length) +
                                " characters, more than a POF record holds: " + held + ")\n";
    const auto count = [&out](const std::string& what) {
      int k = 0;
      for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
        ++k;
      return k;
    };
    EXPECT_EQ(count(warning), row.kept != 0 ? 1 : 0) << out.substr(0, 6000);
    EXPECT_EQ(count(": a text of "), row.kept != 0 ? 1 : 0) << "only the overlong text is told";
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos);
    if (row.header != nullptr) {
      // the header holds what a record keeps of the text alone
      const std::string held = value.substr(0, std::min<std::size_t>(row.length, 519));
      EXPECT_NE(out.find(std::string(row.header) + held + ")\n"), std::string::npos);
    }
    EXPECT_NE(out.find("\n31: o"), std::string::npos) << "the run goes on";
  }
}
