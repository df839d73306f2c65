// The files a roughing job names: each is read whole, or the run fails naming the key, the file,
// the line and what is wrong. A plate with a box, a clamp on its corner given as the extra model
// and an L-shaped boundary that keeps the tool out of the clamp's corner: whole inputs keep the
// clamp clear by the toolpath checker; damaged ones, which once gave another toolpath (into the
// clamp) or dropped the clamp without a word, fail before a move is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cycle_job.h"
#include "cycles/job_check.h"
#include "cycles/rpx5_record.h"
#include "framework/platform.h"
#include "model/surface_model.h"
#include "support/debug_switch.h"
#include "support/file_opens.h"
#include "support/mesh_gen.h"
#include "support/mid_read.h"
#include "support/pof_stamps.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

using qdtest::countFileOpen;
using qdtest::fileOpens;
using qdtest::opensOf;
using qdtest::writeFile;
namespace gen = qdtest::gen;

// The plate 60 x 40 (top 3.3) with a box 20 x 10 up to 9.2, and the clamp on the plate's corner
// at the origin, 12 x 12 and up to 14: above the stock's top 10.
void box(gen::Mesh& m, const gen::Vec& lo, const gen::Vec& hi) { gen::detail::box(m, lo, hi); }
gen::Mesh partMesh() {
  gen::Mesh m;
  box(m, {0, 0, 0}, {60, 40, 3.3});
  box(m, {20, 15, 3.3}, {40, 25, 9.2});
  return m;
}
gen::Mesh clampMesh() {
  gen::Mesh m;
  box(m, {0, 0, 3.3}, {12, 12, 14});
  return m;
}
// The clamp as exported without the face it stands on: open along its 4 bottom edges.
gen::Mesh openClampMesh() {
  gen::Mesh m = clampMesh();
  std::erase_if(m.tris,
                [](const gen::Tri& t) { return t.v[0].z < 4 && t.v[1].z < 4 && t.v[2].z < 4; });
  return m;
}

// The L boundary around the plate less the clamp's corner (x and y below 16), one point a line,
// the first repeated at the end.
const char* const kLPoints[] = {
    "X0.000 Y16.000 Z10.000", "X16.000 Y16.000 Z10.000", "X16.000 Y0.000 Z10.000",
    "X60.000 Y0.000 Z10.000", "X60.000 Y40.000 Z10.000", "X0.000 Y40.000 Z10.000",
    "X0.000 Y16.000 Z10.000",
};
// The boundary file with line `at` (1 the header) replaced by `line` (none for 0), cut after
// `keep` lines (all for -1).
std::string lBoundary(int at = 0, const std::string& line = "", int keep = -1) {
  std::vector<std::string> lines{"**BND 1"};
  for (const char* p : kLPoints) lines.emplace_back(p);
  lines.emplace_back("**END");
  if (at > 0) lines[static_cast<std::size_t>(at - 1)] = line;
  if (keep >= 0) lines.resize(static_cast<std::size_t>(keep));
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The same boundary as a geometry source (an exchange file of kind Geometry): lines from the
// boundary's points; `point` replaces the third line's end (`x[/..] y[/..]`), `cut` drops the
// closing brace.
std::string geoBoundary(const std::string& point = "x[/60] y[/0]", bool cut = false) {
  return std::string("qdmill exchange file\nqDX-Version: 1.0\nGeometry\ntester\n\n") +
         "{\nv3Dtype(boundary)\n"
         "oL( x[0/16] y[16/16] z[10/10] )\noL( x[/16] y[/0] )\noL( " +
         point + " )\noL( x[/60] y[/40] )\noL( x[/0] y[/40] )\noL( x[/0] y[/16] )\n" +
         (cut ? "" : "}\n");
}

class JobFilesRun : public qdtest::CycleJobTest {
 protected:
  void SetUp() override {
    CycleJobTest::SetUp();
    writeFile("qdRpx5.def", "SystemLanguage := english\n");
    ASSERT_TRUE(gen::writeStl("part.stl", partMesh(), gen::Encoding::kBinary));
    ASSERT_TRUE(gen::writeStl("clamp.stl", clampMesh(), gen::Encoding::kBinary));
    ASSERT_TRUE(gen::writeStl("open.stl", openClampMesh(), gen::Encoding::kBinary));
    gen::Mesh scene = partMesh();
    for (const gen::Tri& t : clampMesh().tris) scene.tris.push_back(t);
    ASSERT_TRUE(gen::writeStl("scene.stl", scene, gen::Encoding::kBinary));
  }
};

// A ".CFG" roughing of the scene: a flat end mill of diameter 10, allowance 0.5, from 10 down to
// 2 in steps of 2.5, stepover 6; `lines` add or replace keys.
std::string cfgJob(const std::string& lines) {
  return "*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 10\n*TIEF 2\n"
         "*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n*SICHEBENE 20\n*BEARBEITRICHT 3\n" +
         lines;
}

// The same job as a parameter source.
std::string pcfJob(const std::string& lines) {
  return "polySource := part.stl\nextraPolySource := clamp.stl\ntoolDiameter := 10\n"
         "surface := 10\ndepth := 8\ninfeedDepth := 2.5\n"
         "infeedLength := 6\nclearancePlane := 20\nallowance := 0.5\n" +
         lines;
}

// The run's moves, judged against the plate and the clamp: no gouge within the allowance, rapids
// clear of the stock and of both.
void expectClampClear(const std::string& out, const std::string& name) {
  ASSERT_NE(out.find("0: sigstat(0,0)"), std::string::npos) << name << out.substr(0, 3000);
  ASSERT_NE(out.find("\n31: o"), std::string::npos) << name << ": the plate is roughed";
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), name)));
  tpc::Mesh scene;
  ASSERT_TRUE(tpc::passes(tpc::readStl("scene.stl", scene)));
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path))) << name;
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, scene, {.allowance = 0.5, .tol = 0.01})))
      << name;
  EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, scene, {.surface = 10}, {.allowance = 0.5})))
      << name;
}

struct Row {
  const char* what;
  std::string file;     // the damaged file's name
  std::string content;  // its bytes
  std::string lines;    // the job's lines naming it
  std::string message;  // the message that names the key or file, and the line
};

}  // namespace

// Whole inputs, as a ".CFG" and as a parameter source: the clamp comes from the extra model
// whatever "*EXTRA_COUNT" says (a count of 1 once sent the clamp to the absent facet-conversion
// library and dropped it), the boundary may open with a UTF-8 byte-order mark, and the clamp
// stays clear. A clamp open where it stands on the plate is roughed with a warning giving its
// open edges, and a macro file named but not used is told of (both once passed without a word).
TEST_F(JobFilesRun, WholeInputsKeepTheClampClear) {
  writeFile("l.bnd", "\xef\xbb\xbf" + lBoundary());
  writeFile("geo.qdx", geoBoundary());
  writeFile("in.mac", "LINE(5)\n");
  struct Whole {
    const char* name;
    std::string source;
    std::vector<std::string> warnings;
  };
  const Whole jobs[] = {
      {"cfg.CFG",
       cfgJob("*EXTRA_3DF open.stl\n*EXTRA_COUNT 1\n*BOUNDARY l.bnd\n*MACRO_SNAME in.mac\n"),
       {"1100,open.stl: the surface is open: 4 edges belong to one facet only (a face is "
        "missing); the tool may go into the part through the hole",
        "1100,*MACRO_SNAME in.mac: not used: a macro file is read only with *MACRO_START 100 "
        "(this job gives 1)"}},
      {"pcf.pcf", pcfJob("geoSource := geo.qdx\n"), {}},
  };
  for (const Whole& job : jobs) {
    writeFile(job.name, job.source);
    run(rpx5CycleRecord(), job.name);
    const std::string out = pof();
    expectClampClear(out, job.name);
    for (const std::string& w : job.warnings) {
      EXPECT_NE(out.find("0: error(" + w + ")\n"), std::string::npos) << job.name << out;
    }
  }
}

// Open edges are the rim of a missing face: a sphere without its top cap has its 32 ring edges
// open; closed, it has none; a closed box none, without its bottom face 4.
TEST(OpenEdges, CountTheRimOfAMissingFace) {
  const auto count = [](const gen::Mesh& m) {
    std::vector<Tri3D> tris;
    for (const gen::Tri& t : m.tris) {
      Tri3D d;
      for (int k = 0; k < 3; ++k) d.v[k] = Point3D{t.v[k].x, t.v[k].y, t.v[k].z};
      tris.push_back(d);
    }
    Tri3List list{static_cast<std::int32_t>(tris.size()),
                  static_cast<std::int32_t>(tris.size()),
                  0,
                  0,
                  0,
                  0,
                  0,
                  0,
                  tris.data()};
    return modelOpenEdgeCount(&list);
  };
  const gen::Mesh sphere = gen::sphereOnPlate();
  gen::Mesh capless = sphere;
  const double top = 2 * 15.0;  // the sphere's top point
  std::erase_if(capless.tris, [&](const gen::Tri& t) {
    return t.v[0].z == top || t.v[1].z == top || t.v[2].z == top;
  });
  EXPECT_EQ(capless.tris.size(), sphere.tris.size() - 32);
  EXPECT_EQ(count(sphere), 0);
  EXPECT_EQ(count(capless), 32);
  EXPECT_EQ(count(clampMesh()), 0);
  EXPECT_EQ(count(openClampMesh()), 4);
  EXPECT_EQ(modelOpenEdgeCount(nullptr), 0);
}

// A table of damaged files: each fails the run before a move, with the message that names the
// key and the file, and the line where one can be named. Each of these once gave exit 0.
TEST_F(JobFilesRun, DamagedFilesFailNamingKeyFileAndLine) {
  const std::string nul = "X60.000 Y0.0" + std::string(1, '\0') + "00 Z10.000";
  const Row rows[] = {
      // the boundary: cut after its 5th point, an undefined or huge coordinate, decimal commas, a
      // NUL byte
      {"boundary cut", "cut.bnd", lBoundary(0, "", 6), "*BOUNDARY cut.bnd\n",
       "1001,*BOUNDARY cut.bnd:6: the block of line 1 has no **END (the file ends inside it)"},
      {"boundary nan", "nan.bnd", lBoundary(4, "Xnan Y0.000 Z10.000"), "*BOUNDARY nan.bnd\n",
       "1001,*BOUNDARY nan.bnd:4: Xnan: not a finite number"},
      {"boundary huge", "huge.bnd", lBoundary(4, "X1e308 Y0.000 Z10.000"), "*BOUNDARY huge.bnd\n",
       "1001,*BOUNDARY huge.bnd:4: a point beyond any machine's travel"},
      {"boundary comma", "comma.bnd", lBoundary(5, "X56,1340 Y0,000 Z10,000"),
       "*BOUNDARY comma.bnd\n",
       "1001,*BOUNDARY comma.bnd:5: X56,1340: a number with a decimal comma (write a decimal "
       "point)"},
      {"boundary NUL", "nul.bnd", lBoundary(5, nul), "*BOUNDARY nul.bnd\n",
       "1001,*BOUNDARY nul.bnd:5: a NUL byte inside the line"},
      // the extra model: a typo, a folder, garbage, a file without facets
      {"extra missing", "", "", "*EXTRA_3DF clamp_.stl\n",
       "1107,*EXTRA_3DF clamp_.stl: cannot open the file"},
      {"extra folder", "", "", "*EXTRA_3DF .\n",
       "1107,*EXTRA_3DF .: not a regular file (a folder, a FIFO or a device)"},
      {"extra garbage", "junk.stl", "this is no STL at all\n", "*EXTRA_3DF junk.stl\n",
       "1107,*EXTRA_3DF junk.stl: neither binary STL"},
      {"extra count and garbage", "junk.stl", "this is no STL at all\n",
       "*EXTRA_COUNT 1\n*EXTRA_3DF junk.stl\n", "1107,*EXTRA_3DF junk.stl: neither"},
      // the part: a binary STL with bytes after its facets
      {"part trailing bytes", "part.stl",
       gen::stlBytes(partMesh(), gen::Encoding::kBinary) + "junk", "",
       "1107,*APPROX part.stl: binary STL with 4 bytes after the 24 facets its count at byte 80 "
       "declares"},
      // tilt curves: every point unusable, a good curve followed by an empty one
      {"tilt nan", "nan.crv", "**BND\nXnan Y0 Z20\nX60 Y40 Z20\n**END\n",
       "*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE nan.crv\n",
       "1001,*TILT_CURVE nan.crv:2: Xnan: not a finite number"},
      {"tilt empty last", "two.crv", "**BND\nX0 Y0 Z20\nX60 Y40 Z20\n**END\n**BND\n**END\n",
       "*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE two.crv\n",
       "1001,*TILT_CURVE two.crv:5: the curve opened here has no point"},
      // sync lines: random bytes, a line of text
      {"sync bytes", "bytes.syn", std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\x10\x20", 10),
       "*SEG_SYNC_OK 1\n*SEG_SYNC bytes.syn\n",
       "1001,*SEG_SYNC bytes.syn:1: a NUL byte inside the line"},
      {"sync text", "text.syn", "**BND\nX0 Y0 Z5\nfrom here to there\n**END\n",
       "*SEG_SYNC_OK 1\n*SEG_SYNC text.syn\n",
       "1001,*SEG_SYNC text.syn:3: not a point line (no X, Y or Z)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    // (built in steps: "d" + a temporary string warns of a copy beyond any object's size under
    // g++ 12 at -O3, a known false alarm of its inlined insert)
    const std::string name = std::string("d").append(std::to_string(n++)).append(".CFG");
    if (!row.file.empty()) writeFile(row.file, row.content);
    writeFile(name, cfgJob("*EXTRA_3DF clamp.stl\n" + row.lines));
    run(rpx5CycleRecord(), name);
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + row.message), std::string::npos) << row.what << "\n" << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.what << ": no move";
    EXPECT_EQ(out.find("0: sigstat(0,0)"), std::string::npos) << row.what << ": the run fails";
    if (row.file == "part.stl") {
      ASSERT_TRUE(gen::writeStl("part.stl", partMesh(), gen::Encoding::kBinary));
    }
  }
}

// The boundary as a geometry source: cut before its closing brace, a coordinate "nan" or with a
// decimal comma; each was converted up to where it broke and roughed.
TEST_F(JobFilesRun, DamagedGeometrySourcesFailNamingTheLine) {
  const Row rows[] = {
      {"cut", "cut.qdx", geoBoundary("x[/60] y[/0]", true), "geoSource := cut.qdx\n",
       "1001,geoSource cut.qdx:6: the block opened here has no closing '}' (the file ends inside "
       "it)"},
      {"nan", "nan.qdx", geoBoundary("x[/nan] y[/0]"), "geoSource := nan.qdx\n",
       "1001,geoSource nan.qdx:10: L x 'nan': not a finite number"},
      {"comma", "comma.qdx", geoBoundary("x[/56,134] y[/0]"), "geoSource := comma.qdx\n",
       "1001,geoSource comma.qdx:10: L x '56,134': a number with a decimal comma (write a decimal "
       "point)"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "g" + std::to_string(n++) + ".pcf";
    writeFile(row.file, row.content);
    writeFile(name, pcfJob(row.lines));
    run(rpx5CycleRecord(), name);
    const std::string out = pof();
    EXPECT_NE(out.find("0: error(" + row.message + ")"), std::string::npos) << row.what << "\n"
                                                                            << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.what << ": no move";
  }
}

namespace {
// A geometry source of the header and `body`.
std::string geoSourceOf(const std::string& body) {
  return "qdmill exchange file\nqDX-Version: 1.0\nGeometry\ntester\n\n" + body;
}
// One block of the type with the points as "x[a/b] y[c/d]" line elements, the first of which
// gives z; `{` on line 6, the type on line 7.
std::string geoBlock(const std::string& type, const std::vector<std::string>& lines) {
  std::string text = "{\nv3Dtype(" + type + ")\n";
  for (const std::string& l : lines) text += "oL( " + l + " )\n";
  return text + "}\n";
}
// A boundary file of the blocks, each of the points given.
std::string bndFile(const std::vector<std::vector<std::string>>& blocks) {
  std::string text;
  int n = 0;
  for (const auto& b : blocks) {
    text += "**BND " + std::to_string(++n) + "\n";
    for (const std::string& p : b) text += p + "\n";
    text += "**END\n";
  }
  return text;
}
// Expects the run to fail before a move with the message.
void expectRefused(const std::string& out, const std::string& what, const std::string& message) {
  EXPECT_NE(out.find("0: error(" + message + ")"), std::string::npos) << what << "\n" << out;
  EXPECT_EQ(out.find("\n31: o"), std::string::npos) << what << ": no move";
  EXPECT_EQ(out.find("0: sigstat(0,0)"), std::string::npos) << what << ": the run fails";
  EXPECT_EQ(out.find("0: error(705,"), std::string::npos) << what << ": one fault, one message";
}
}  // namespace

// A geometry source that gives no usable boundary where the job asks for one: each ran without
// a word and roughed the whole plate, into the clamp the boundary was to keep the tool from;
// each now fails naming the key, the file, the line where there is one, and why. The boundary
// readers' refusals name the user's file and line, not the run's dump of it.
TEST_F(JobFilesRun, GeometrySourcesWithoutAUsableBoundaryFailNamingKeyFileAndWhy) {
  const std::vector<std::string> square = {"x[10/60] y[10/10] z[10/10]", "x[/60] y[/60]",
                                           "x[/10] y[/60]", "x[/10] y[/10]"};
  const Row rows[] = {
      {"header only", "header.qdx", geoSourceOf(""), "",
       "1001,geoSource header.qdx: no boundary: the file holds no contour or point after its "
       "header"},
      {"misspelt type", "typo.qdx", geoSourceOf(geoBlock("boundry", square)), "",
       "1001,geoSource typo.qdx:7: 3Dtype 'boundry': not one of boundary, profile, synch, point, "
       "inclination, segment; did you mean boundary?"},
      {"a profile in place of the boundary", "profile.qdx",
       geoSourceOf(geoBlock("profile", {"x[10/60] y[10/10] z[10/10]", "x[/60] y[/60]"})), "",
       "1001,geoSource profile.qdx: no boundary: its blocks are 1 profile; a boundary is a block "
       "with v3Dtype(boundary)"},
      {"self-crossing", "cross.qdx",
       geoSourceOf(geoBlock("boundary", {"x[10/60] y[10/10] z[10/10]", "x[/10] y[/60]",
                                         "x[/60] y[/60]", "x[/10] y[/10]"})),
       "", "1001,geoSource cross.qdx:7: the block's contour crosses itself"},
      {"empty block", "empty.qdx", geoSourceOf(geoBlock("boundary", {})), "",
       "1001,geoSource empty.qdx:7: the block has no point: a boundary needs 3 points that enclose "
       "an area"},
      {"two points", "two.qdx", geoSourceOf(geoBlock("boundary", {"x[10/60] y[10/10] z[10/10]"})),
       "",
       "1001,geoSource two.qdx:7: the block has 2 points: a boundary needs 3 points that enclose "
       "an area"},
      {"a good island beside an empty one", "island.qdx",
       geoSourceOf(geoBlock("boundary", square) + geoBlock("boundary", {})), "",
       "1001,geoSource island.qdx:14: the block has no point: a boundary needs 3 points that "
       "enclose an area"},
      {"beside the part", "beside.qdx",
       geoSourceOf(geoBlock("boundary", {"x[500/600] y[500/500] z[10/10]", "x[/600] y[/600]",
                                         "x[/500] y[/600]", "x[/500] y[/500]"})),
       "",
       "1001,geoSource beside.qdx: the boundary leaves nothing of the part: every facet of "
       "part.stl lies beyond it and the tool's reach around it"},
      {"a spike of no width", "spike.qdx",
       geoSourceOf(geoBlock("boundary", {"x[10/60] y[10/10] z[10/10]", "x[/60] y[/60]",
                                         "x[/35] y[/10]", "x[/10] y[/10]"})),
       "",
       "1001,geoSource spike.qdx:7: the block's contour runs back over itself: a spike of no "
       "width"},
      {"a point at 1e308", "huge.qdx",
       geoSourceOf(geoBlock("boundary", {"x[10/60] y[10/10] z[10/10]", "x[/60] y[/1e308]",
                                         "x[/10] y[/60]", "x[/10] y[/10]"})),
       "", "1001,geoSource huge.qdx:9: L y '1e308': a coordinate beyond any machine's travel"},
  };
  int n = 0;
  for (const Row& row : rows) {
    // (built in steps: "s" + a temporary string warns of a copy beyond any object's size under
    // g++ 12 at -O3, a known false alarm of its inlined insert)
    const std::string name = std::string("s").append(std::to_string(n++)).append(".pcf");
    writeFile(row.file, row.content);
    writeFile(name, pcfJob("geoSource := " + row.file + "\nboundaryMode := on\n"));
    run(rpx5CycleRecord(), name);
    expectRefused(pof(), row.what, row.message);
  }
}

// The same faults in a boundary file the job names, and blocks that cross one another: the
// block is named by its "**BND" line. Each ended with a bare 705 ("boundary cannot be read"), the
// part beside the boundary with 1107 "no facet in the file, the model is empty".
TEST_F(JobFilesRun, BoundaryFilesWithoutAnAreaFailNamingTheBlock) {
  const std::vector<std::string> square = {"X10 Y10 Z10", "X60 Y10 Z10", "X60 Y60 Z10",
                                           "X10 Y60 Z10"};
  const Row rows[] = {
      {"self-crossing", "cross.bnd",
       bndFile({{"X10 Y10 Z10", "X60 Y10 Z10", "X10 Y60 Z10", "X60 Y60 Z10"}}), "",
       "1001,*BOUNDARY cross.bnd:1: the block's contour crosses itself"},
      {"closing over the first segment", "spike.bnd",
       bndFile({{"X10 Y10 Z10", "X60 Y10 Z10", "X60 Y60 Z10", "X35 Y10 Z10"}}), "",
       "1001,*BOUNDARY spike.bnd:1: the block's contour runs back over itself: a spike of no "
       "width"},
      {"empty block", "empty.bnd", bndFile({square, {}}), "",
       "1001,*BOUNDARY empty.bnd:7: the block has no point: a boundary needs 3 points that "
       "enclose an area"},
      {"two points", "two.bnd", bndFile({{"X10 Y10 Z10", "X60 Y10 Z10"}}), "",
       "1001,*BOUNDARY two.bnd:1: the block has 2 points: a boundary needs 3 points that enclose "
       "an area"},
      {"points on one line", "line.bnd", bndFile({{"X10 Y10 Z10", "X30 Y10 Z10", "X60 Y10 Z10"}}),
       "", "1001,*BOUNDARY line.bnd:1: the block's points lie on one line: it encloses no area"},
      {"blocks that cross", "two-blocks.bnd",
       bndFile({square, {"X20 Y20 Z10", "X80 Y20 Z10", "X80 Y30 Z10", "X20 Y30 Z10"}}), "",
       "1001,*BOUNDARY two-blocks.bnd:1: the block's contour crosses that of the block of line 7"},
      {"beside the part", "beside.bnd",
       bndFile({{"X500 Y500 Z10", "X600 Y500 Z10", "X600 Y600 Z10", "X500 Y600 Z10"}}), "",
       "1001,*BOUNDARY beside.bnd: the boundary leaves nothing of the part: every facet of "
       "part.stl lies beyond it and the tool's reach around it"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "b" + std::to_string(n++) + ".CFG";
    writeFile(row.file, row.content);
    writeFile(name, cfgJob("*EXTRA_3DF clamp.stl\n*BOUNDARY " + row.file + "\n"));
    run(rpx5CycleRecord(), name);
    const std::string out = pof();
    expectRefused(out, row.what, row.message);
    EXPECT_EQ(out.find("the model is empty"), std::string::npos) << row.what;
  }
}

// A boundary star of 2,000 narrow spikes over a plate: the offsets of its pockets cross themselves
// past the pocket offset's limit, whose own message never reached the host: the run ended with a
// bare 3003. It names the boundary and what to change (once as the element limit, 1500; the cause
// is the density of the spikes, told as the offset's 1511).
TEST_F(JobFilesRun, BoundaryOfNarrowSpikesNamesThePocketLimit) {
  std::string star = "**BND 1\n";
  for (int i = 0; i < 2000; ++i) {
    const double a = 6.283185307179586 * i / 2000, r = i % 2 == 0 ? 14.0 : 10.0;
    star.append("X").append(std::to_string(30 + r * std::cos(a)));
    star.append(" Y").append(std::to_string(20 + r * std::sin(a))).append(" Z10\n");
  }
  writeFile("star.bnd", star + "**END\n");
  gen::Mesh plate;
  box(plate, {0, 0, 0}, {60, 40, 3.3});
  ASSERT_TRUE(gen::writeStl("plate.stl", plate, gen::Encoding::kBinary));
  writeFile("star.CFG", cfgJob("*APPROX plate.stl\n*BOUNDARY star.bnd\n"));
  run(rpx5CycleRecord(), "star.CFG");
  expectRefused(pof(), "star",
                "1511,clearing a level (engine code 3297): the pocket's offset cannot be traced "
                "round features closer than the tool: thin or widen them in *BOUNDARY star.bnd");
}

// Job sources and geometry sources saved with a UTF-8 byte-order mark run as without it: the
// mark once made the first key "<mark>polySource" ("not a parameter") and the geometry source
// no exchange file (1107). The same toolpath comes out, and it keeps the clamp clear.
TEST_F(JobFilesRun, SourcesWithAByteOrderMarkRunAsWithout) {
  const std::string mark = "\xef\xbb\xbf";
  writeFile("l.bnd", lBoundary());
  writeFile("geo.qdx", geoBoundary());
  writeFile("bom-geo.qdx", mark + geoBoundary());
  const struct {
    const char* plain;
    const char* marked;
    std::string source;
    std::string markedSource;
  } pairs[] = {
      {"plain.CFG", "marked.CFG", cfgJob("*EXTRA_3DF clamp.stl\n*BOUNDARY l.bnd\n"),
       mark + cfgJob("*EXTRA_3DF clamp.stl\n*BOUNDARY l.bnd\n")},
      {"plain.pcf", "marked.pcf", pcfJob("geoSource := geo.qdx\n"),
       mark + pcfJob("geoSource := bom-geo.qdx\n")},
  };
  // The moves of a run's POF text (layer 31) without their record numbers, which go on from run
  // to run of the process.
  const auto moves = [](const std::string& out) {
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("31: ", 0) == 0)
        kept += std::regex_replace(line, std::regex("\\[[0-9]+\\]"), "") + "\n";
    }
    return kept;
  };
  for (const auto& p : pairs) {
    writeFile(p.plain, p.source);
    writeFile(p.marked, p.markedSource);
    run(rpx5CycleRecord(), p.plain);
    const std::string plain = pof();
    run(rpx5CycleRecord(), p.marked);
    const std::string marked = pof();
    expectClampClear(marked, p.marked);
    EXPECT_TRUE(moves(marked) == moves(plain)) << p.marked << ": another toolpath";
    EXPECT_EQ(marked.find("error(1001"), std::string::npos) << marked.substr(0, 2000);
  }
}

namespace {
// A boundary that crosses itself and still runs one way round (the crossing check, not the
// orientation, refuses it): its second point's edge is cut by the edge down from (30, 35).
std::string crossingBoundary() {
  return bndFile({{"X10 Y10 Z10", "X50 Y10 Z10", "X50 Y35 Z10", "X30 Y35 Z10", "X30 Y5 Z10",
                   "X10 Y5 Z10", "X10 Y10 Z10"}});
}
const char* const kCrossingRefused =
    "1001,*BOUNDARY cross.bnd:1: the block's contour crosses itself";
}  // namespace

// A job run in a shared sticky folder where another user had put "wogdebug.info" ("DEBUG 1") and
// a "problem.bnd" open to all: the run refused the boundary that crosses itself, as it should, and
// appended the boundary's block to his file on his switch. The current folder's file is no switch,
// and the run writes no dump there: his files stay as they were, and the folder gets no file of
// the run's but its report.
TEST_F(JobFilesRun, AnotherUsersSwitchInASharedFolderIsNoSwitch) {
  qdtest::DebugSwitch own("no switch here\n");  // the user's own place, switched off
  ASSERT_EQ(::chmod(".", 01777), 0);            // shared, as /tmp is
  for (const char* planted : {"wogdebug.info", "problem.bnd"}) {
    writeFile(planted, std::string(planted) == "problem.bnd" ? "his\n" : "DEBUG 1\n");
    ASSERT_EQ(::chmod(planted, 0666), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(planted, 65534, 65534), 0);
    }
  }
  writeFile("cross.bnd", crossingBoundary());
  writeFile("cross.CFG", cfgJob("*BOUNDARY cross.bnd\n"));
  const std::vector<std::string> before = qdtest::folderNames();
  run(rpx5CycleRecord(), "cross.CFG");
  expectRefused(pof(), "a planted switch", kCrossingRefused);
  EXPECT_EQ(qdtest::readFile("problem.bnd"), "his\n");
  EXPECT_EQ(qdtest::readFile("wogdebug.info"), "DEBUG 1\n");
  for (const std::string& name : qdtest::folderNames()) {
    const bool known = std::find(before.begin(), before.end(), name) != before.end();
    EXPECT_TRUE(known || name == "rep.txt") << name << ": written by the run";
  }
}

// With the switch on in the user's own place, every dump of the run goes into its temporary
// folder, which stays when the run ends; the run says so and where, and writes none of them into
// the current folder.
TEST_F(JobFilesRun, TheDebugSwitchKeepsTheDumpsInTheRunFolder) {
  qdtest::DebugSwitch debug;
  writeFile("cross.bnd", crossingBoundary());
  writeFile("cross.CFG", cfgJob("*BOUNDARY cross.bnd\n"));
  run(rpx5CycleRecord(), "cross.CFG");
  const std::string out = pof();
  expectRefused(out, "the switch on", kCrossingRefused);
  const std::regex said("0: error\\(1100,the debug switch " + debug.file() +
                        " is on: the run's debug files go into its temporary folder "
                        "(\\./qdmill-[0-9]+-[0-9]+), which is kept when the run ends\\)");
  std::smatch where;
  ASSERT_TRUE(std::regex_search(out, where, said)) << out;
  const std::string folder = where[1];
  EXPECT_EQ(runFolderPath(), nullptr) << "the run is over";
  const std::string dump = qdtest::readFile(folder + "/problem.bnd");
  EXPECT_EQ(dump.rfind("**BND 1 **WZ\n", 0), 0u) << dump;
  EXPECT_NE(dump.find("**END"), std::string::npos) << dump;
  EXPECT_NE(qdtest::readFile(folder + "/wogerrno.txt").find("code = -41"), std::string::npos);
  for (const char* name : {"problem.bnd", "wogerrno.txt"})
    EXPECT_FALSE(qdtest::fileExists(name)) << name << " in the current folder";
}

namespace {
// The meshes as the facet-file and exchange-file writers take them.
std::vector<Tri3D> trisOf(const gen::Mesh& m) {
  std::vector<Tri3D> tris;
  for (const gen::Tri& t : m.tris) {
    Tri3D d;
    for (int k = 0; k < 3; ++k) d.v[k] = Point3D{t.v[k].x, t.v[k].y, t.v[k].z};
    tris.push_back(d);
  }
  return tris;
}

// A POF text as two runs of one job in this process share: no run stamps, no record numbers
// (they go on from run to run of the process).
std::string runText(const std::string& out) {
  return std::regex_replace(qdtest::withoutRunStamps(out), std::regex("\\[[0-9]+\\]"), "");
}

// The second version of the boundary: the plate's right part only (x from 30), saved over the
// first while the run reads it.
const char kRightBoundary[] = "**BND 1\nX30 Y0 Z10\nX60 Y0 Z10\nX60 Y40 Z10\nX30 Y40 Z10\n**END\n";
// Saves right.bnd over l.bnd (as an editor saves: a new file renamed over the name) right after
// the run first opens l.bnd.
void saveOverAfterFirstOpen(const char* path, const PlatFileId*) {
  const std::size_t n = std::strlen(path);
  if (n < 5 || std::strcmp(path + n - 5, "l.bnd") != 0) return;
  std::rename("right.bnd", "l.bnd");  // once: there is no right.bnd after
}
}  // namespace

// The boundary saved again while the run reads it: the run opened it three times (to check it,
// to count its blocks, to read them, and again as regions), and 10 runs in 60 wrote a toolpath of
// both versions at once, exit 0. Every reader now reads the first open: the run gives exactly the
// toolpath of the version it opened first, and it keeps the clamp clear.
TEST_F(JobFilesRun, ABoundarySavedDuringTheRunGivesTheToolpathOfOneVersion) {
  const std::string job = cfgJob("*EXTRA_3DF clamp.stl\n*BOUNDARY l.bnd\n");
  writeFile("job.CFG", job);
  writeFile("l.bnd", kRightBoundary);
  run(rpx5CycleRecord(), "job.CFG");
  const std::string second = runText(pof());
  writeFile("l.bnd", lBoundary());
  run(rpx5CycleRecord(), "job.CFG");
  const std::string out = pof();
  const std::string first = runText(out);
  expectClampClear(out, "the first version alone");
  ASSERT_TRUE(first != second) << "the two versions give two toolpaths";

  writeFile("right.bnd", kRightBoundary);
  platSetReadOpenHookForTest(saveOverAfterFirstOpen);
  run(rpx5CycleRecord(), "job.CFG");
  platSetReadOpenHookForTest(nullptr);
  const std::string saved = pof();
  EXPECT_FALSE(qdtest::fileExists("right.bnd")) << "the second version was saved over the first";
  EXPECT_EQ(qdtest::readFile("l.bnd"), kRightBoundary);
  EXPECT_NE(saved.find("0: sigstat(0,0)"), std::string::npos) << "exit 0";
  EXPECT_TRUE(runText(saved) == first) << "not the first version's toolpath";
}

// Each file a job names for reading is opened once in a run, however many of the run's readers
// read it: the job's source, the definition file, the part and the extra model (STL, facet file,
// exchange file), the boundary and the geometry source, the macro files, the sync lines, the
// tilt curves, the by-pass POF. A reader added later that opens a file by name again fails here.
TEST_F(JobFilesRun, EachFileAJobNamesIsOpenedOncePerRun) {
  writeFile("part.qdx", qdtest::exchangePolyhedron(trisOf(partMesh())));
  writeFile("clamp.3df", qdtest::facetFile(1.0f, qdtest::recordsOf(trisOf(clampMesh()))));
  writeFile("l.bnd", lBoundary());
  writeFile("geo.qdx", geoBoundary());
  writeFile("in.mac", "LINE(5)\n");
  writeFile("out.mac", "LINE(5)\n");
  writeFile("sync.syn", "**BND\nX30 Y-5 Z20\nX30 Y45 Z20\n**END\n");
  writeFile("tilt.crv", "**BND\nX0 Y20 Z30\nX60 Y20 Z30\n**END\n");
  writeFile("by.pof", "0: comment(by-pass)\n");
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> files;  // besides the source itself
  } jobs[] = {
      {"job.pcf",
       "polySource := part.stl\nextraPolySource := clamp.3df\ngeoSource := geo.qdx\n"
       "POFbypass := by.pof\ntoolDiameter := 10\nsurface := 10\ndepth := 8\n"
       "infeedDepth := 2.5\ninfeedLength := 6\nclearancePlane := 20\nallowance := 0.5\n",
       {"qdRpx5.def", "part.stl", "clamp.3df", "geo.qdx", "by.pof"}},
      {"job.CFG",
       cfgJob("*APPROX part.qdx\n*EXTRA_3DF clamp.stl\n*BOUNDARY l.bnd\n*MACRO_START 100\n"
              "*MACRO_SNAME in.mac\n*MACRO_END 100\n*MACRO_ENAME out.mac\n*SEG_SYNC_OK 1\n"
              "*SEG_SYNC sync.syn\n"),
       {"part.qdx", "clamp.stl", "l.bnd", "in.mac", "out.mac", "sync.syn"}},
      {"tilt.CFG",
       cfgJob("*EXTRA_3DF clamp.stl\n*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE tilt.crv\n"
              "*SEG_SYNC_OK 1\n*SEG_SYNC sync.syn\n"),
       {"part.stl", "clamp.stl", "tilt.crv", "sync.syn"}},
  };
  for (const auto& job : jobs) {
    writeFile(job.name, job.source);
    fileOpens().clear();
    platSetReadOpenHookForTest(countFileOpen);
    run(rpx5CycleRecord(), job.name);
    platSetReadOpenHookForTest(nullptr);
    const std::string out = pof();
    EXPECT_NE(out.find("0: sigstat(0,0)"), std::string::npos) << job.name << "\n" << out;
    EXPECT_EQ(opensOf(job.name), 1) << job.name;
    for (const std::string& file : job.files) {
      EXPECT_EQ(opensOf(file), 1) << job.name << ": " << file;
    }
  }
}

// A file a job names that is missing is told missing, with the key and the file, whatever its name
// ends in: a surface file named without ".stl" was told "cannot read the version word", one ending
// in ".qdx" "no polyhedron read from the exchange file", and a missing tilt-curve file or a folder
// in its place by a bare "tilt curve file cannot be opened" without the key or why. Each fails
// the run before a move.
TEST_F(JobFilesRun, AMissingFileIsToldMissingWhateverItsNameEndsIn) {
  const std::string missing = std::strerror(ENOENT);
  const std::string pcf =
      "toolDiameter := 10\nsurface := 10\ndepth := 8\ninfeedDepth := 2.5\n"
      "infeedLength := 6\nclearancePlane := 20\n";
  const struct {
    const char* job;
    std::string source;
    std::string message;
  } rows[] = {
      {"none.CFG", cfgJob("*APPROX none\n"),
       "0: error(1107,*APPROX none: cannot open the file: " + missing + ")"},
      {"none-3df.CFG", cfgJob("*APPROX none.3df\n"),
       "0: error(1107,*APPROX none.3df: cannot open the file: " + missing + ")"},
      {"none-qdx.CFG", cfgJob("*APPROX none.qdx\n"),
       "0: error(1107,*APPROX none.qdx: cannot open the file: " + missing + ")"},
      {"none-stl.CFG", cfgJob("*APPROX none.stl\n"),
       "0: error(1107,*APPROX none.stl: cannot open the file: " + missing + ")"},
      {"poly.pcf", "polySource := none.qdx\n" + pcf,
       "0: error(1107,polySource none.qdx: cannot open the file: " + missing + ")"},
      {"extra.pcf", "polySource := part.stl\nextraPolySource := none\n" + pcf,
       "0: error(1107,extraPolySource none: cannot open the file: " + missing + ")"},
      {"extra-3df.CFG", cfgJob("*EXTRA_3DF none.3df\n"),
       "0: error(1107,*EXTRA_3DF none.3df: cannot open the file: " + missing + ")"},
      {"extra-qdx.CFG", cfgJob("*EXTRA_COUNT 1\n*EXTRA_QDX none.qdx\n"),
       "0: error(1107,*EXTRA_QDX none.qdx: cannot open the file: " + missing + ")"},
      {"tilt.CFG", cfgJob("*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE none.crv\n"),
       "0: error(1001,*TILT_CURVE none.crv: " + missing + ")"},
      {"tilt-folder.CFG", cfgJob("*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE .\n"),
       std::string("0: error(1001,*TILT_CURVE .: ") + kPlatNotRegularWhy + ")"},
      {"boundary.CFG", cfgJob("*BOUNDARY none.bnd\n"),
       "0: error(705,*BOUNDARY none.bnd: " + missing + ")"},
      {"geo.pcf", "polySource := part.stl\ngeoSource := none.qdx\n" + pcf,
       "geoSource := none.qdx: " + missing + ")"},
      {"bypass.pcf", "polySource := part.stl\nPOFbypass := none.pof\n" + pcf,
       "0: error(1001,POFbypass none.pof: " + missing + ")"},
  };
  for (const auto& row : rows) {
    writeFile(row.job, row.source);
    run(rpx5CycleRecord(), row.job);
    const std::string out = pof();
    EXPECT_NE(out.find(row.message), std::string::npos) << row.job << "\n" << out;
    EXPECT_EQ(out.find("\n31: o"), std::string::npos) << row.job << ": no move";
    EXPECT_EQ(out.find("0: sigstat(0,0)"), std::string::npos) << row.job << ": the run fails";
  }
}

namespace {
// A relative folder of five names of 60 characters (304 characters with the slashes), made in the
// test's folder: a file in it is named by more than 300 characters.
std::string longFolder() {
  std::string path;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) path += "/";
    path += std::string(60, static_cast<char>('a' + i));
  }
  std::filesystem::create_directories(path);
  return path;
}
// A folder of `length` characters of names of 200 characters, made in the test's folder.
std::string folderOfLength(std::size_t length) {
  std::string path;
  while (path.size() + 201 < length) path += (path.empty() ? "" : "/") + std::string(200, 'f');
  path += "/" + std::string(length - path.size() - 1, 'g');
  std::filesystem::create_directories(path);
  return path;
}
}  // namespace

// A file key's value of 256 characters or more did not reach its reader whole: the parameter
// block held 255, and a part named by a longer path failed as "file cannot be read" (332), a
// ".CFG" part, extra model or boundary as unreadable (1107, 705), a temporary folder as unwritable
// (1108), though each file was fine. Every file and folder key of both job kinds now takes a path
// as long as the system takes. The whole runs name every file and folder, and the job's source
// itself ("-S<name>"), by more than 300 characters and keep the clamp clear; a file damaged on
// purpose is refused naming its whole name and line, which its reader can only do when it got the
// name whole.
TEST_F(JobFilesRun, FileKeysTakeNamesAsLongAsTheSystemTakes) {
  const std::string d = longFolder();
  ASSERT_TRUE(gen::writeStl(d + "/part.stl", partMesh(), gen::Encoding::kBinary));
  ASSERT_TRUE(gen::writeStl(d + "/clamp.stl", clampMesh(), gen::Encoding::kBinary));
  writeFile(d + "/l.bnd", lBoundary());
  writeFile(d + "/geo.qdx", geoBoundary());
  writeFile(d + "/in.mac", "LINE(5)\n");
  const std::string tool =
      "*FRTYP 2\n*FRRADIUS 5\n*AUFMASS 0.5\n*OBERFL 10\n*TIEF 2\n*VERTZUSTEL 2.5\n*HORIZUSTEL 6\n"
      "*SICHEBENE 20\n*BEARBEITRICHT 3\n";
  const std::string pcfTool =
      "toolDiameter := 10\nsurface := 10\ndepth := 8\ninfeedDepth := 2.5\ninfeedLength := 6\n"
      "clearancePlane := 20\nallowance := 0.5\n";
  struct Whole {
    std::string name;  // the job, run by this name ("-S<name>")
    std::string source;
    std::string pof;  // where the run's POF text goes
    std::string said;
  };
  const Whole whole[] = {
      {d + "/long.pcf",
       "polySource := " + d + "/part.stl\nextraPolySource := " + d + "/clamp.stl\ngeoSource := " +
           d + "/geo.qdx\ntempDirectory := " + d + "\npofFilename := " + d + "/p.pof\n" + pcfTool,
       d + "/p.pof", ""},
      {d + "/long.CFG",
       "*APPROX " + d + "/part.stl\n*EXTRA_3DF " + d + "/clamp.stl\n*BOUNDARY " + d +
           "/l.bnd\n*TMP_DIR " + d + "\n*APT " + d + "/c.pof\n*MACRO_SNAME " + d + "/in.mac\n" +
           tool,
       d + "/c.pof",
       "1100,*MACRO_SNAME " + d +
           "/in.mac: not used: a macro file is read only with *MACRO_START 100 (this job gives "
           "1)"},
  };
  for (const Whole& w : whole) {
    SCOPED_TRACE(w.name.substr(w.name.size() - 8));
    writeFile(w.name, w.source);
    run(rpx5CycleRecord(), w.name);
    pof();
    ASSERT_TRUE(qdtest::fileExists(w.pof));
    const std::string out = qdtest::readFile(w.pof);
    expectClampClear(out, w.name);
    if (!w.said.empty()) {
      EXPECT_NE(out.find("0: error(" + w.said + ")\n"), std::string::npos);
    }
    EXPECT_EQ(out.find("0: error(1001,"), std::string::npos) << out.substr(0, 2000);
  }

  // Files damaged on purpose, each refused by its reader with its whole name and its line.
  writeFile(d + "/nan.crv", "**BND\nXnan Y0 Z20\nX60 Y40 Z20\n**END\n");
  writeFile(d + "/text.syn", "**BND\nX0 Y0 Z5\nfrom here to there\n**END\n");
  writeFile(d + "/by.pof", "no POF text\n");
  struct Damaged {
    const char* name;
    std::string lines;
    std::vector<std::string> args;
    std::string message;
    std::string output;  // the exchange file of a -PCF run, which holds the message
  };
  const Damaged damaged[] = {
      {"tilt.CFG",
       "*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE " + d + "/nan.crv\n",
       {},
       "1001,*TILT_CURVE " + d + "/nan.crv:2: Xnan: not a finite number",
       ""},
      {"sync.CFG",
       "*SEG_SYNC_OK 1\n*SEG_SYNC " + d + "/text.syn\n",
       {},
       "1001,*SEG_SYNC " + d + "/text.syn:3: not a point line (no X, Y or Z)",
       ""},
      {"bypass.pcf",
       "POFbypass := " + d + "/by.pof\n",
       {},
       "1001,POFbypass " + d + "/by.pof: not POF text (line 1 is no \"<layer>: <text>\" line)",
       ""},
      {"exchange.pcf",
       "sourceGeometry := " + d + "/by.pof\ngeoOut := " + d + "/g.qdx\n",
       {"-PCF"},
       "1001,sourceGeometry " + d +
           "/by.pof:1: the first line is not \"qdmill exchange file\" but \"no POF text\"",
       d + "/g.qdx"},
  };
  for (const Damaged& c : damaged) {
    SCOPED_TRACE(c.name);
    const bool cfg = std::string(c.name).ends_with(".CFG");
    writeFile(c.name, cfg ? cfgJob("*EXTRA_3DF clamp.stl\n" + c.lines) : pcfJob(c.lines));
    run(rpx5CycleRecord(), c.name, c.args);
    const std::string out = c.output.empty() ? pof() : qdtest::readFile(c.output);
    if (c.output.empty()) {
      expectRefused(out, c.name, c.message);
    } else {
      EXPECT_NE(out.find("error(" + c.message + ")"), std::string::npos) << out.substr(0, 2000);
    }
  }

  // Past the system's limit: told with the key, the path's start and the limit.
  const std::string beyond = d + "/" + std::string(4000, 'z') + ".stl";
  const std::string folder = folderOfLength(kJobFolderLengthMax + 9);
  struct Limit {
    const char* name;
    std::string source;
    std::string message;
  };
  const Limit limits[] = {
      {"value.pcf", pcfJob("extraPolySource := " + beyond + "\n"),
       "1001,value.pcf:10: extraPolySource := " + beyond.substr(0, 40) +
           "...: a value longer than 4095 characters"},
      {"value.CFG", cfgJob("*EXTRA_3DF " + beyond + "\n"),
       "1001,value.CFG:11: *EXTRA_3DF " + beyond.substr(0, 29) +
           "...: a value longer than 4095 characters"},
      {"folder.pcf", pcfJob("tempDirectory := " + folder + "\n"),
       "1108,folder.pcf:10: tempDirectory := " + folder.substr(0, 39) + "..." +
           folder.substr(folder.size() - 78) + ": a folder of " + std::to_string(folder.size()) +
           " characters: the run's files in it would have paths longer than the system takes "
           "(4095 characters); a folder of at most 4031"},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.name);
    writeFile(l.name, l.source);
    run(rpx5CycleRecord(), l.name);
    expectRefused(pof(), l.name, l.message);
  }
}

// An exchange file whose header the reader refuses: a geometry source whose first line was not
// the banner (the page once called it the writer's choice) failed with "bnd.qdx: no exchange file
// of kind Geometry", the surface files' 1107 naming neither key nor line; an exchange-file part
// with "no polyhedron read". Each now names its key, the file, the line and what is wrong there:
// a geometry source by message 1001, a part by 1107, a tool profile by 1107 with its file.
TEST_F(JobFilesRun, ExchangeHeadersTheReaderRefusesNameKeyFileAndLine) {
  const std::string body =
      "{\nv3Dtype(boundary)\noL( x[0/60] y[0/0] z[10/10] )\n"
      "oL( x[/60] y[/40] )\noL( x[/0] y[/40] )\noL( x[/0] y[/0] )\n}\n";
  struct Header {
    const char* what;
    std::string header;
    std::string refusal;  // "<line>: <what is wrong>"
    bool part;            // a part's reader judges it too (a part's kind is not read)
  };
  const Header headers[] = {
      {"another banner", "robot boundary\nqDX-Version: 1.0\nGeometry\nrobot\n\n",
       "1: the first line is not \"qdmill exchange file\" but \"robot boundary\"", true},
      {"no version line", "qdmill exchange file\nGeometry\nrobot\n\n",
       "2: \"Geometry\" stands where the version line \"qDX-Version: 1.0\" belongs", true},
      {"a later version", "qdmill exchange file\n\nqDX-Version: 2.1\nGeometry\nrobot\n\n",
       "3: version 2.1: this reader takes versions up to 1.0", true},
      {"another kind", "qdmill exchange file\nqDX-Version: 1.0\ntemporary\nrobot\n\n",
       "3: the kind line is \"temporary\": a geometry source is an exchange file of kind "
       "\"Geometry\"",
       false},
  };
  int n = 0;
  for (const Header& h : headers) {
    SCOPED_TRACE(h.what);
    const std::string file = "h" + std::to_string(n++) + ".qdx";
    writeFile(file, h.header + body);
    writeFile("geo.pcf", pcfJob("geoSource := " + file + "\n"));
    run(rpx5CycleRecord(), "geo.pcf");
    expectRefused(pof(), "geoSource", "1001,geoSource " + file + ":" + h.refusal);
    if (!h.part) continue;
    writeFile("part.pcf", "polySource := " + file +
                              "\ntoolDiameter := 10\nsurface := 10\ndepth := 8\n"
                              "infeedDepth := 2.5\nclearancePlane := 20\n");
    run(rpx5CycleRecord(), "part.pcf");
    expectRefused(pof(), "polySource", "1107,polySource " + file + ":" + h.refusal);
    // a tool profile alike, its reason whole within the message's 127 characters
    writeFile("profile.CFG", cfgJob("*TOOL_CONTOUR " + file + "\n"));
    run(rpx5CycleRecord(), "profile.CFG");
    expectRefused(pof(), "*TOOL_CONTOUR", "1107,tool profile " + file + ":" + h.refusal);
  }
  // A long first line: the part's message (127 characters) keeps the banner it expected and cuts
  // the line it quotes.
  writeFile("h9.qdx", std::string(60, 'b') + "\nqDX-Version: 1.0\nGeometry\nrobot\n\n" + body);
  writeFile("part.pcf",
            "polySource := h9.qdx\ntoolDiameter := 10\nsurface := 10\ndepth := 8\n"
            "infeedDepth := 2.5\nclearancePlane := 20\n");
  run(rpx5CycleRecord(), "part.pcf");
  EXPECT_NE(pof().find("0: error(1107,polySource h9.qdx:1: the first line is not \"qdmill exchange "
                       "file\" but \"bbbbbbbbbb"),
            std::string::npos);
}

namespace {
// Each triangle split in four at the midpoints of its edges: the same surface (shared edges split
// alike), in four times the facets.
gen::Mesh split(const gen::Mesh& m) {
  gen::Mesh out = m;
  out.tris.clear();
  const auto mid = [](const gen::Vec& a, const gen::Vec& b) {
    return gen::Vec{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  };
  for (const gen::Tri& t : m.tris) {
    const gen::Vec ab = mid(t.v[0], t.v[1]), bc = mid(t.v[1], t.v[2]), ca = mid(t.v[2], t.v[0]);
    out.tris.push_back({{t.v[0], ab, ca}});
    out.tris.push_back({{ab, t.v[1], bc}});
    out.tris.push_back({{ca, bc, t.v[2]}});
    out.tris.push_back({{ab, bc, ca}});
  }
  return out;
}
// The part in 1,536 facets: its file, text or binary, is read in several pieces (a reader's
// stream reads kReadPiece bytes at a time), so that a write can fall between two of them.
gen::Mesh finePart() { return split(split(split(partMesh()))); }
constexpr long long kReadPiece = 65536;

// The bytes of an STL file with x and y of every normal and corner swapped: the part mirrored
// about the plane x = y, in a file of the same length.
std::string mirroredXY(const std::string& bytes) {
  std::string out = bytes;
  if (bytes.compare(0, 5, "solid") != 0) {
    for (std::size_t r = 84; r + 50 <= out.size(); r += 50) {
      for (std::size_t v = 0; v < 4; ++v) {
        std::swap_ranges(out.begin() + static_cast<long>(r + 12 * v),
                         out.begin() + static_cast<long>(r + 12 * v + 4),
                         out.begin() + static_cast<long>(r + 12 * v + 4));
      }
    }
    return out;
  }
  std::istringstream in(bytes);
  out.clear();
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find_first_not_of(' ');
    const bool numbers = line.compare(at, 6, "vertex") == 0 || line.compare(at, 6, "facet ") == 0;
    if (numbers) {  // "... <x> <y> <z>": the last three words, x and y swapped
      const std::size_t zAt = line.rfind(' ');
      const std::size_t yAt = line.rfind(' ', zAt - 1);
      const std::size_t xAt = line.rfind(' ', yAt - 1);
      std::string swapped = line.substr(0, xAt + 1);
      swapped.append(line, yAt + 1, zAt - yAt - 1).append(" ");
      swapped.append(line, xAt + 1, yAt - xAt - 1).append(line, zAt, std::string::npos);
      line = swapped;
    }
    out.append(line).append("\n");
  }
  return out;
}

// What another program does to a file the run reads, at a chosen byte of its reading
// (support/mid_read.h): written over in place, copied over, grown, replaced by a rename, or cut
// short to its first 1000 bytes.
using qdtest::deedCopyOver;
using qdtest::deedGrow;
using qdtest::deedRename;
using qdtest::deedWriteOver;
void cutShort(const std::string& path, const std::string&) {
  ASSERT_EQ(truncate(path.c_str(), 1000), 0);
}

const char kChangedWords[] =
    ": the file changed while the run read it (written again in place); run the job again)";
}  // namespace

// A file the run reads written over while its one reading goes: a part in text and in binary, as
// a ".CFG" job's and a ".pcf" job's, written over in place with bytes of the same length (the part
// mirrored), copied over, cut short or grown between two reads of its reader; a boundary, the job
// source, a geometry source, a by-pass POF, tilt curves and sync lines written over in place as
// their reader reaches their end.
// A part so written once gave a toolpath of neither version, exit 0. The run now fails before a
// move, with the change told under the key that named the file, not as what its reader made of
// the bytes before the change (a facet cut short, a file that seemed to end).
TEST_F(JobFilesRun, AFileWrittenOverWhileTheRunReadsItFailsTheRun) {
  const std::string text = gen::stlBytes(finePart(), gen::Encoding::kText);
  const std::string binary = gen::stlBytes(finePart(), gen::Encoding::kBinary);
  ASSERT_GT(static_cast<long long>(binary.size()), kReadPiece) << "read in several pieces";
  ASSERT_EQ(mirroredXY(text).size(), text.size());
  const std::string pcf =
      "polySource := part.stl\ntoolDiameter := 10\nsurface := 10\ndepth := 8\n"
      "infeedDepth := 2.5\ninfeedLength := 6\nclearancePlane := 20\nallowance := 0.5\n";
  std::string bnd = lBoundary();
  bnd[6] = '2';  // "**BND 2": another block number, the same length
  // Another text of the same length: every 0 a 1.
  const auto otherDigits = [](std::string t) {
    std::replace(t.begin(), t.end(), '0', '1');
    return t;
  };
  const std::string tilt = cfgJob(
      "*EXTRA_3DF clamp.stl\n*TILT_MODE 3\n*TILT_MAX 30\n*TILT_CURVE tilt.crv\n*SEG_SYNC_OK 1\n"
      "*SEG_SYNC sync.syn\n");
  const std::string crv = "**BND\nX0 Y20 Z30\nX60 Y20 Z30\n**END\n";
  const std::string syn = "**BND\nX30 Y-5 Z20\nX30 Y45 Z20\n**END\n";
  writeFile("tilt.crv", crv);
  writeFile("sync.syn", syn);
  writeFile("geo.qdx", geoBoundary());
  writeFile("by.pof", "0: comment(by-pass)\n");
  std::string pcfGeo = pcf;
  pcfGeo.append("geoSource := geo.qdx\n");
  std::string pcfBypass = pcf;
  pcfBypass.append("POFbypass := by.pof\n");
  const struct {
    const char* name;
    const char* job;
    std::string source;
    const char* file;
    std::string bytes;     // the file the run reads
    long long at;          // the byte at whose read the deed is done
    std::string newBytes;  // what the deed writes
    void (*deed)(const std::string& path, const std::string& bytes);
    const char* refusal;  // "<code>,<key> <file>"
  } rows[] = {
      {"text part written over in place", "job.CFG", cfgJob(""), "part.stl", text, kReadPiece,
       mirroredXY(text), deedWriteOver, "1107,*APPROX part.stl"},
      {"binary part written over in place", "job.CFG", cfgJob(""), "part.stl", binary, kReadPiece,
       mirroredXY(binary), deedWriteOver, "1107,*APPROX part.stl"},
      {"binary part copied over", "job.CFG", cfgJob(""), "part.stl", binary, kReadPiece,
       mirroredXY(binary), deedCopyOver, "1107,*APPROX part.stl"},
      {"text part cut short", "job.CFG", cfgJob(""), "part.stl", text, kReadPiece, "", cutShort,
       "1107,*APPROX part.stl"},
      {"binary part grown", "job.CFG", cfgJob(""), "part.stl", binary, kReadPiece,
       binary.substr(84, 50), deedGrow, "1107,*APPROX part.stl"},
      {"part of a .pcf job written over in place", "job.pcf", pcf, "part.stl", binary, kReadPiece,
       mirroredXY(binary), deedWriteOver, "1107,polySource part.stl"},
      {"boundary written over as its reader reaches its end", "job.CFG",
       cfgJob("*BOUNDARY l.bnd\n"), "l.bnd", lBoundary(), 100, bnd, deedWriteOver,
       "1001,*BOUNDARY l.bnd"},
      // the other files a job names, each written over as its reader reaches its end
      {"job source", "job.pcf", pcf, "job.pcf", pcf, 1, otherDigits(pcf), deedWriteOver,
       "1001,job.pcf"},
      {"geometry source", "job.pcf", pcfGeo, "geo.qdx", geoBoundary(), 1,
       otherDigits(geoBoundary()), deedWriteOver, "1001,geoSource geo.qdx"},
      {"by-pass POF", "job.pcf", pcfBypass, "by.pof", "0: comment(by-pass)\n", 1,
       "0: comment(BY-PASS)\n", deedWriteOver, "1001,POFbypass by.pof"},
      {"tilt curves", "tilt.CFG", tilt, "tilt.crv", crv, 1, otherDigits(crv), deedWriteOver,
       "1001,*TILT_CURVE tilt.crv"},
      {"sync lines", "tilt.CFG", tilt, "sync.syn", syn, 1, otherDigits(syn), deedWriteOver,
       "1001,*SEG_SYNC sync.syn"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    writeFile(row.job, row.source);
    writeFile(row.file, row.bytes);
    qdtest::midRead() = qdtest::MidRead{row.file, row.at, row.newBytes, row.deed};
    platSetInputReadHookForTest(qdtest::doAtByteOfReading);
    run(rpx5CycleRecord(), row.job);
    platSetInputReadHookForTest(nullptr);
    const std::string out = pof();
    EXPECT_TRUE(qdtest::midRead().done);
    std::string refusal = "0: error(";
    refusal.append(row.refusal).append(kChangedWords);
    EXPECT_NE(out.find(refusal), std::string::npos) << out;
    EXPECT_NE(out.find("0: sigstat(0,1)"), std::string::npos) << "failed";
    EXPECT_EQ(out.find("\n31: "), std::string::npos) << "a move written";
    EXPECT_EQ(out.find(" line "), std::string::npos) << "a fault of the bytes read told";
  }
}

// A part replaced by another file at its name while the run reads it (an editor's save: a new
// file renamed over the name) is read whole in the version the run opened: the run gives that
// version's toolpath, move for move, and the checker finds it clean against that version.
TEST_F(JobFilesRun, APartReplacedWhileTheRunReadsItGivesTheToolpathOfTheFirstVersion) {
  writeFile("job.CFG", cfgJob(""));
  for (const gen::Encoding encoding : {gen::Encoding::kText, gen::Encoding::kBinary}) {
    SCOPED_TRACE(gen::encodingName(encoding));
    const std::string first = gen::stlBytes(finePart(), encoding);
    writeFile("first.stl", first);
    writeFile("part.stl", first);
    run(rpx5CycleRecord(), "job.CFG");
    const std::string alone = runText(pof());
    writeFile("part.stl", first);
    qdtest::midRead() = qdtest::MidRead{"part.stl", kReadPiece, mirroredXY(first), deedRename};
    platSetInputReadHookForTest(qdtest::doAtByteOfReading);
    run(rpx5CycleRecord(), "job.CFG");
    platSetInputReadHookForTest(nullptr);
    const std::string out = pof();
    ASSERT_TRUE(qdtest::midRead().done);
    EXPECT_EQ(qdtest::readFile("part.stl"), mirroredXY(first)) << "the second version saved";
    ASSERT_NE(out.find("0: sigstat(0,0)"), std::string::npos) << out.substr(0, 3000);
    EXPECT_TRUE(runText(out) == alone) << "not the first version's toolpath";
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), "replaced")));
    tpc::Mesh part;
    ASSERT_TRUE(tpc::passes(tpc::readStl("first.stl", part)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5, .tol = 0.01})));
    EXPECT_TRUE(tpc::passes(tpc::checkLinks3D(path, part, {.surface = 10}, {.allowance = 0.5})));
  }
}

namespace {
// The framework message that comes after the computing phase, before the run's end: the part is
// written over in place there, once.
void writeOverAfterComputing(CycleRecord*, int code, void*) {
  if (code != kMsgFinishBegin || qdtest::midRead().done) return;
  qdtest::midRead().done = true;
  deedWriteOver(qdtest::midRead().path, qdtest::midRead().bytes);
}
}  // namespace

// A part written over in place after its readers were done, before the run reports its toolpath
// done: the run checks every file it read once more at its end, and fails (message 1001 naming the
// key and the file; the end records carry the failed status), its moves written.
TEST_F(JobFilesRun, AFileWrittenOverBeforeTheRunsEndFailsTheRun) {
  const std::string part = gen::stlBytes(finePart(), gen::Encoding::kBinary);
  const struct {
    const char* job;
    std::string source;
    const char* refusal;
  } rows[] = {
      {"job.CFG", cfgJob(""), "0: error(1001,*APPROX part.stl"},
      {"job.pcf",
       "polySource := part.stl\ntoolDiameter := 10\nsurface := 10\ndepth := 8\n"
       "infeedDepth := 2.5\ninfeedLength := 6\nclearancePlane := 20\nallowance := 0.5\n",
       "0: error(1001,polySource part.stl"},
  };
  writeFile("first.stl", part);
  tpc::Mesh first;
  ASSERT_TRUE(tpc::passes(tpc::readStl("first.stl", first)));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.job);
    writeFile(row.job, row.source);
    writeFile("part.stl", part);
    qdtest::midRead() = qdtest::MidRead{"part.stl", 0, mirroredXY(part), deedWriteOver};
    rpx5CycleRecord()->messageFn = writeOverAfterComputing;
    run(rpx5CycleRecord(), row.job);
    rpx5CycleRecord()->messageFn = nullptr;
    const std::string out = pof();
    EXPECT_TRUE(qdtest::midRead().done);
    EXPECT_NE(out.find("\n31: "), std::string::npos) << "the moves were written";
    std::string refusal = row.refusal;
    refusal.append(kChangedWords);
    EXPECT_NE(out.find(refusal), std::string::npos) << out;
    EXPECT_NE(out.find("0: sigstat(0,1)"), std::string::npos) << "failed";
    // the moves, made from the version read, are that version's
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(5), row.job)));
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, first, {.allowance = 0.5, .tol = 0.01})));
  }
}
