// The roughing's 3003 and 1511 with their cause: every code the pocket and level engines report
// has a sentence in the roughing's tables (the codes listed from the engines' own sources, so
// that a code added later without a sentence fails here), a cause's text never cuts the file it
// names, and the host shows a failure of the pocket engine with its cause, never a bare
// "internal failure".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../geometry/msg_capture.h"
#include "cycles/rough_cause.h"
#include "cycles/rupp_calls.h"
#include "framework/cycle.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "pocket/engine_state.h"
#include "support/host_run.h"
#include "support/mesh_gen.h"
#include "support/real_meshes.h"
#include "support/temp_dir.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

namespace fs = std::filesystem;
using RoughCauseHost = qdtest::TempDirTest;

std::string readAll(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every number the pattern's first group matches in the lines holding needle of the sources
// (.h, .cpp) of folder, with the file it was first found in.
std::map<int, std::string> codesIn(const std::string& folder, const std::string& needle,
                                   const std::regex& pattern) {
  std::map<int, std::string> codes;
  for (const auto& entry : fs::directory_iterator(fs::path(QDMILL_SOURCE_DIR) / folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.find(needle) == std::string::npos) continue;
      for (std::sregex_iterator m(line.begin(), line.end(), pattern), end; m != end; ++m) {
        codes.emplace(std::stoi((*m)[1].str()), entry.path().filename().string());
      }
    }
  }
  return codes;
}

// The codes the pocket engine reports: its named codes, the literal codes handed to its reporting
// functions, the rows of its message map and the values its offset leaves for a retry's report.
std::map<int, std::string> pocketEngineCodes() {
  std::map<int, std::string> codes;
  const std::pair<const char*, std::regex> patterns[] = {
      {"Code", std::regex(R"(constexpr int k\w*Code\w* = (3\d{3});)")},
      {"pockMessage", std::regex(R"(pockMessage(?:Unexplained)?\((\d+)\))")},
      {"geoFail(", std::regex(R"(geoFail\((\d+)\))")},
      {"ccpFailed(", std::regex(R"(ccpFailed\((\d+)\))")},
      {"{3", std::regex(R"(\{(\d{4}), "\d{4}"\})")},
      {"offsetRetry", std::regex(R"(offsetRetry = ([1-9]\d*);)")},
  };
  for (const auto& [needle, p] : patterns) codes.merge(codesIn("src/pocket", needle, p));
  return codes;
}

// The negative codes the level engine's stages declare (slicing, walk, closing, flat areas).
std::map<int, std::string> levelEngineCodes() {
  const std::map<int, std::string> codes =
      codesIn("src/zlevel", "constexpr int", std::regex(R"(constexpr int k\w+ = -(\d+);)"));
  std::map<int, std::string> negative;
  for (const auto& [code, file] : codes) negative.emplace(-code, file);
  // the slicing's own codes, given in its contract, and the walker's stop
  for (int code : {-1, -2, -20}) negative.emplace(code, "level_slice.h");
  return negative;
}

// A code the engine reports without a sentence in the roughing's table would reach the user as a
// bare number again.
TEST(RoughCauseTables, EveryCodeAnEngineReportsHasASentence) {
  const std::map<int, std::string> pocket = pocketEngineCodes();
  // the scan finds the codes at all: the named failure codes are among them
  for (int known : {kPockCodeNoMemory, kPockCodeRingLimit, kPockCodeToolTooBig, 3297, 1}) {
    EXPECT_TRUE(pocket.count(known)) << known << " not found in the pocket engine's sources";
  }
  for (const auto& [code, file] : pocket) {
    if (pockMessageId(code) == nullptr) continue;  // a silent code sends nothing
    const RoughCodeSentence* row = roughPocketCodeRow(code);
    ASSERT_NE(row, nullptr) << "pocket engine code " << code << " (" << file << ") has no sentence";
    EXPECT_NE(std::string(row->sentence), "") << code;
  }
  const std::map<int, std::string> level = levelEngineCodes();
  EXPECT_TRUE(level.count(-45) && level.count(-28) && level.count(-202));
  for (const auto& [code, file] : level) {
    const RoughCodeSentence* row = roughLevelCodeRow(code);
    ASSERT_NE(row, nullptr) << "level engine code " << code << " (" << file << ") has no sentence";
    EXPECT_NE(std::string(row->sentence), "") << code;
  }
}

// A 3003's reason was cut at 127 characters in the middle of the boundary file's name. The text
// of a cause keeps the name whole, however long the words before it, and stays within what the
// record holds.
TEST(RoughCauseText, NamesTheStageTheCodeAndTheFileWhole) {
  const std::string longName = "*BOUNDARY /some/folder/" + std::string(200, 'b') + "_star_500.bnd";
  std::string longWords;
  for (int i = 0; i < 120; ++i) longWords += "word ";
  struct Case {
    const char* name;
    RoughCause cause;
    std::string start;  // the text's beginning
    std::string end;    // its end
  };
  const std::string cut = "*BOUNDARY m3_star_500_points_with_a_long_name.bnd";
  const Case cases[] = {
      {"a pocket code that blames the boundary",
       {RoughStage::kPocket, kPockCodeRingLimit, nullptr, nullptr, cut.c_str()},
       "clearing a level (engine code 3041): ",
       " in " + cut},
      {"a long name",
       {RoughStage::kPocket, 3297, nullptr, nullptr, longName.c_str()},
       "clearing a level (engine code 3297): ",
       " in " + longName},
      {"long words before a long name",
       {RoughStage::kSlice, -45, longWords.c_str(), nullptr, longName.c_str()},
       "slicing a level (engine code -45): word word",
       " in " + longName},
      {"a code that does not blame the boundary",
       {RoughStage::kPocket, kPockCodeToolTooBig, nullptr, nullptr, cut.c_str()},
       "clearing a level (engine code 3213): ",
       ": a smaller tool"},
      {"no code",
       {RoughStage::kReadBack, 0, "what failed", "what to change", nullptr},
       "reading back the levels' paths: what failed: what to change",
       "reading back the levels' paths: what failed: what to change"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = roughCauseText(c.cause);
    EXPECT_LE(text.size(), kCauseTextMax);
    EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    ASSERT_GE(text.size(), c.end.size());
    EXPECT_EQ(text.substr(text.size() - c.end.size()), c.end) << text;
  }
}

// The advice named "machiningTolerance", a parameter source's key, in a ".CFG" job that gives the
// tolerance as "*PRECISION": it names the key of the job's own form. A start contact that lies
// outside the region blames the boundary (its corners on the part's middle or edges) and names it.
TEST(RoughCauseText, AdviceNamesTheKeyOfTheJobsOwnForm) {
  const std::string where = "*BOUNDARY square.bnd";
  const RoughCause cause{RoughStage::kSlice, -60, nullptr, nullptr, where.c_str()};
  const std::string start =
      "slicing a level (engine code -60): a start contact lies outside the region or gouges the "
      "part: a boundary moved off the part's middle and edges, or another ";
  struct Form {
    int sourceIsCfg;
    const char* key;
  };
  for (const Form f : {Form{0, "machiningTolerance"}, Form{1, "*PRECISION"}}) {
    SCOPED_TRACE(f.key);
    CycleRecord cycle{};
    cycle.sourceIsCfg = f.sourceIsCfg;
    out3dSetCycle(&cycle);
    EXPECT_EQ(roughCauseText(cause), start + f.key + " in " + where);
    const std::string tracing =
        roughCauseText({RoughStage::kSlice, -30, nullptr, nullptr, nullptr});
    EXPECT_EQ(tracing, std::string("slicing a level (engine code -30): the tracing of the level "
                                   "made no progress: another ") +
                           f.key);
    out3dSetCycle(nullptr);
  }
  EXPECT_EQ(roughCauseText(cause).find("*PRECISION"), std::string::npos) << "no cycle: .pcf form";
}

// A pocket run that ended with the engine's own "1511" in its output (an axis-parallel pass whose
// chains cannot be joined, code 3051, on a spiral band of 10,000 points) was relayed as a bare
// "1511: internal failure". The relay now names the code the engine reported, what it means and
// what to change, and the boundary the code blames; muted, it sends nothing.
TEST_F(RoughCauseHost, TheRelayedEngineFailureNamesItsCode) {
  struct Case {
    const char* name;
    int code;
    const char* boundary;
    std::string start;
    std::string end;
  };
  const Case cases[] = {
      {"chains not joined, boundary", 3051, "spiral.bnd",
       "1511,clearing a level (engine code 3051): the axis-parallel passes cannot be joined",
       " in *BOUNDARY spiral.bnd"},
      {"doubtful offset, no boundary", 1, "",
       "1511,clearing a level (engine code 1): an offset of the level's contours stayed doubtful",
       "features closer than the tool"},
      {"no code reported", 0, "", "1511,clearing a level: the pocket engine failed without a code",
       "without a code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::snprintf(parGlobalBlock()->boundary, sizeof parGlobalBlock()->boundary, "%s", c.boundary);
    pockLastCodeReset();
    if (c.code != 0) pockMessage(c.code);
    {
      qdtest::MessageCapture capture;
      EXPECT_EQ(ruppReportError("1511"), -1);
      const std::vector<std::string>& sent = qdtest::capturedMessages();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].rfind(c.start, 0), 0u) << sent[0];
      ASSERT_GE(sent[0].size(), c.end.size());
      EXPECT_EQ(sent[0].substr(sent[0].size() - c.end.size()), c.end) << sent[0];
    }
    qdtest::MessageCapture capture;
    ruppMuteErrors(1);
    EXPECT_EQ(ruppReportError("1511"), -1);
    ruppMuteErrors(0);
    EXPECT_TRUE(qdtest::capturedMessages().empty());
  }
  parGlobalBlock()->boundary[0] = '\0';
}

// A comb of 40 teeth 1e-4 apart (a boundary whose pocket offset fails at every attempt), named by
// a file of 150 characters, run through the host: the run fails with message 1511 giving the
// stage, the engine's code, what to thin and the boundary's whole name; the host shows no
// "internal failure" and no bare 3003.
TEST_F(RoughCauseHost, ShowsAPocketFailureWithItsCause) {
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  const std::string bnd = "comb_" + std::string(141, 'c') + ".bnd";
  std::ostringstream b;
  b.precision(10);
  b << "**BND 1\nX5 Y5 Z0\nX95 Y5 Z0\nX95 Y95 Z0\n";
  for (int i = 0; i < 40; ++i) {
    const double x = 90 - 2e-4 * i;
    b << "X" << x << " Y95 Z0\nX" << x - 0.5e-4 << " Y80 Z0\nX" << x - 1e-4 << " Y95 Z0\n";
  }
  b << "X5 Y95 Z0\n**END\n";
  qdtest::writeFile(bnd, b.str());
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {35, 35, 0}, {65, 65, 10});
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile("comb.CFG",
                    "*APPROX part.stl\n*APT comb.pof\n*FRTYP 2\n*FRRADIUS 4\n*AUFMASS 0.5\n"
                    "*OBERFL 10\n*TIEF 5\n*VERTZUSTEL 3\n*HORIZUSTEL 5\n*SICHEBENE 20\n"
                    "*BEARBEITRICHT 3\n*BOUNDARY " +
                        bnd + "\n");
  EXPECT_EQ(qdtest::runHost({"-Scomb.CFG"}, "comb"), 1);
  const std::string err = qdtest::readFile("comb.err");
  const std::string shown = "qdmill: error 1511: clearing a level (engine code 3297): ";
  const std::size_t at = err.find(shown);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t line = err.find('\n', at);
  EXPECT_EQ(err.substr(line - bnd.size() - 14, bnd.size() + 14), " in *BOUNDARY " + bnd) << err;
  EXPECT_EQ(err.find("internal failure"), std::string::npos) << err;
  EXPECT_EQ(err.find("error 3003"), std::string::npos) << err;
}

// The shark's job of the real meshes (a contour-parallel end mill of 0.125 at allowance 0, the
// key's default) failed with a bare 3003 at its first level, where allowance 0.0001 cut: the
// island's reduced copy gave no loop at the first stepover while the island's own offset does
// not vanish. Its first level now cuts, through the host, and the path passes the checker.
TEST_F(RoughCauseHost, SharkAtAllowanceZeroCutsItsFirstLevel) {
  QDTEST_SKIP_WITHOUT_REAL_MESHES();
  if (!qdtest::hostBuilt()) GTEST_SKIP() << "host not built";
  const std::string stl = qdtest::dataPath("faults/mech-holes-shark.stl");
  std::istringstream job(readAll(qdtest::dataPath("faults/shark-end-allowance0.pcf")));
  std::string text;
  for (std::string line; std::getline(job, line);) {
    if (line.rfind("polySource", 0) == 0) line = "polySource := " + stl;
    if (line.rfind("depth", 0) == 0) line = "depth := 0.03125";  // its first level alone
    text += line + "\n";
  }
  ASSERT_NE(text.find("allowance := 0\n"), std::string::npos) << text;
  qdtest::writeFile("shark.pcf", text);
  qdtest::writeFile("qdRpx5.def", "SystemLanguage := english\n");
  ASSERT_EQ(fs::create_directory("work"), true);
  EXPECT_EQ(qdtest::runHost({"-Sshark"}, "shark"), 0) << qdtest::readFile("shark.err");
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPof(path, "out.pof", tpc::Tool::flat(0.0625))));
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl(stl, part)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.0, .tol = 0.01})));
  EXPECT_GT(path.moves.size(), 100u);
}

}  // namespace
