// test_tpc_driver.cpp - the command-line driver as a user runs it: a cutter given after the
// last file is refused rather than leaving that file checked with the default cutter, a part
// moved by --origin is turned into the tool frame with the path, and a refusal's text is judged,
// against the part and, given, the stock its run left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "toolpath_check.h"

namespace {

namespace fs = std::filesystem;

// An open-top square pocket: floor z -1 over [-0.5, 0.5]^2, four walls up to z 0 and a rim at
// z 0 out to [-1, 1]^2, each rim side two triangles whose plan boxes reach across the opening.
tpc::Mesh pocketMesh() {
  const double h = 0.5, o = 1;
  const tpc::Vec3 f[4] = {{-h, -h, -1}, {h, -h, -1}, {h, h, -1}, {-h, h, -1}};
  const tpc::Vec3 t[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  const tpc::Vec3 r[4] = {{-o, -o, 0}, {o, -o, 0}, {o, o, 0}, {-o, o, 0}};
  std::vector<tpc::Triangle> tris{{{f[0], f[1], f[2]}}, {{f[0], f[2], f[3]}}};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    tris.push_back({{f[i], t[i], t[j]}});
    tris.push_back({{f[i], t[j], f[j]}});
    tris.push_back({{r[i], r[j], t[j]}});
    tris.push_back({{r[i], t[j], t[i]}});
  }
  return tpc::makeMesh(std::move(tris));
}

// The driver, found beside this test's own executable (skipped where it is not).
class TpcDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    driver_ = fs::read_symlink("/proc/self/exe", ec).parent_path() / "pofcheck";
    if (ec || !fs::exists(driver_)) GTEST_SKIP() << "pofcheck not found beside the test";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("tpc_") + info->name() + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  // The wall of the refusal scenes, x = -3 facing +x: the file's path.
  std::string writeWall() {
    const double w = -3, big = 50;
    const tpc::Mesh wall = tpc::makeMesh({
        tpc::Triangle{{{w, -big, -1}, {w, big, big}, {w, -big, big}}},
        tpc::Triangle{{{w, -big, -1}, {w, big, -1}, {w, big, big}}},
    });
    return write("wall.stl", stl(wall, {0, 0, 0}));
  }
  // The tool of the refusal scenes (a flat cutter of radius 1 with 4 out of a holder of radius
  // 2.5) and the part, as arguments.
  static std::string wallTool(const std::string& part) {
    return " --tool flat:1 --free-length 4 --holder 2.5:4:10 --clearance 0.1 "
           "--allowance 0.02 --grid 0.5,2 --stl " +
           part;
  }
  // Runs the driver with the arguments; its exit code, and its output in `out`.
  int run(const std::string& args, std::string& out) {
    const fs::path log = dir_ / "out.txt";
    const std::string cmd = driver_.string() + " " + args + " >" + log.string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The mesh as text STL, each vertex moved by `by`.
  std::string stl(const tpc::Mesh& mesh, const tpc::Vec3& by) {
    std::string s = "solid t\n";
    char b[160];
    for (const tpc::Triangle& t : mesh.triangles) {
      s += "facet normal 0 0 0\nouter loop\n";
      for (const tpc::Vec3& v : t.v) {
        std::snprintf(b, sizeof b, "vertex %.17g %.17g %.17g\n", v.x + by.x, v.y + by.y,
                      v.z + by.z);
        s += b;
      }
      s += "endloop\nendfacet\n";
    }
    return s + "endsolid t\n";
  }

  fs::path driver_, dir_;
};

// A cutter given after the last file would leave it checked with the default ball: refused as a
// bad argument. Given before, the same run passes with the floor 0.09 clear.
TEST_F(TpcDriver, CutterAfterTheLastFileIsRefused) {
  const std::string pof = write("four.pof",
                                "31: oM[1]( x[/0] y[/0] z[/-0.9] )\n31: oL[2]( x[/0.01] )\n"
                                "31: oM[3]( z[/5] )\n0: cycleEnd(t)\n");
  const std::string part = write("box.stl", stl(pocketMesh(), {0, 0, 0}));
  const std::string common = " --stl " + part + " --allowance 0.01 --tol 0.001";
  std::string out;
  for (const char* late : {" --tool flat:0.125", " --ref 0"}) {
    EXPECT_EQ(run(pof + late + common, out), 2) << out;
    EXPECT_NE(out.find("follows the last POF file"), std::string::npos) << out;
  }
  ASSERT_EQ(run("--tool flat:0.125 " + pof + common, out), 0) << out;
  EXPECT_NE(out.find("G3 ok: penetration -0.09 "), std::string::npos) << out;
  // A cutter between two files cuts the second.
  EXPECT_EQ(run("--tool flat:0.125 " + pof + " --tool ball:3 " + pof + common, out), 1) << out;
}

// A part file whose POF zero lies at (10, 20, 0), checked in a tool frame that turns the POF's
// -y up: the part is moved to the POF's zero and then turned, like the path. The cutter stands
// 0.1 above the pocket's floor in the tool frame: the vertical measure reads that (the 3-D one
// measures no farther than R/2 along so short a path).
TEST_F(TpcDriver, PartMovedByTheOriginIsTurnedWithThePath) {
  // The pocket as the POF sees it turned back from the tool frame: a tool-frame point (x, y, z)
  // lies at (x, -z, y) in the POF and at that plus the origin in the part file.
  tpc::Mesh pocket = pocketMesh();
  for (tpc::Triangle& t : pocket.triangles) {
    for (tpc::Vec3& v : t.v) v = {v.x, -v.z, v.y};
  }
  const std::string part = write("box.stl", stl(pocket, {10, 20, 0}));
  // Tool-frame tip (0, 0, -0.9) at (0, 0.9, 0) in the POF; its axis is the frame's z.
  const std::string pof = write("turned.pof",
                                "31: oM[1]( x[/0] y[/0.9] z[/0] )\n31: oL[2]( x[/0.01] )\n"
                                "0: cycleEnd(t)\n");
  std::string out;
  ASSERT_EQ(run("--tool flat:0.125 --tool-frame 1,0,0,0,0,1,0,-1,0 --origin 10,20,0 --stl " + part +
                    " --allowance 0.01 " + pof,
                out),
            0)
      << out;
  EXPECT_NE(out.find("G3 ok: "), std::string::npos) << out;
  EXPECT_NE(out.find("vertical -0.09 at (0, 0, -0.9)"), std::string::npos) << out;
}

// The POF writes a frame's axes with eight decimals: a frame turned 30 degrees about z, as a POF
// gives it, was refused as not orthonormal. It is taken; axes a millionth off still are not.
TEST_F(TpcDriver, AToolFrameToThePofsEightDecimalsIsTaken) {
  const std::string pof = write("four.pof",
                                "31: oM[1]( x[/0] y[/0] z[/5] )\n31: oL[2]( x[/0.01] )\n"
                                "0: cycleEnd(t)\n");
  std::string out;
  EXPECT_EQ(run("--tool flat:0.125 --tool-frame "
                "0.86602540,0.50000000,0,-0.50000000,0.86602540,0,0,0,1,25000000,-40000000,0 " +
                    pof,
                out),
            0)
      << out;
  EXPECT_EQ(run("--tool flat:0.125 --tool-frame 0.866026,0.5,0,-0.5,0.866026,0,0,0,1 " + pof, out),
            2)
      << out;
  EXPECT_NE(out.find("three orthonormal axes"), std::string::npos) << out;
}

// A refusal beside a wall (a flat cutter of radius 1 with 4 out of a holder of radius 2.5, tip
// 5 from the z axis at -x, the wall 2 beyond it toward the axis): tilting away from the wall frees
// the holder from about 8.3 degrees. The radial C (180) and a C given as 180 confirm no refusal;
// a C range facing the wall does. Bad refusal texts are bad arguments.
TEST_F(TpcDriver, RefusalIsJudgedInTheJobsCRange) {
  const std::string part = writeWall();
  const std::string common = wallTool(part);
  const std::string refusal =
      " --refusal '-4.2,-5,0,0,holder,*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE'";
  std::string out;
  EXPECT_EQ(run(refusal + " --c-centre radial" + common, out), 1) << out;
  EXPECT_NE(out.find("A C 150..210: free axis exists at tilt 8.5, C 180 (clearance 0.018698)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("refusal NOT confirmed"), std::string::npos) << out;
  EXPECT_EQ(run(refusal + " --c-centre 180 --crange 10,10,20" + common, out), 1) << out;
  EXPECT_EQ(run(refusal + " --c-centre 0" + common, out), 0) << out;
  EXPECT_NE(out.find("A C -30..30: no free axis in the ranges (least depth 0.6 of the holder at "
                     "tilt 0, C 0)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("A every C: free axis exists at tilt 8.5"), std::string::npos) << out;
  EXPECT_NE(out.find("refusal confirmed: no free axis"), std::string::npos) << out;
  // Without a C range, every C is judged: a free axis.
  EXPECT_EQ(run(refusal + common, out), 1) << out;
  EXPECT_EQ(run(" --refusal -4.2,,,,tool" + common, out), 2) << out;
  EXPECT_EQ(run(refusal + " --tool flat:1 --stl " + part, out), 2) << out;
}

// A refusal that names the axis asked ("...,<keys>,<tilt>,<c>") is judged about that axis's C
// without --c-centre: asked leaning away from the wall (C 180) a free axis lies in the job's
// range; asked leaning toward it (C 0, where the holder is deeper than upright) none lies in the
// job's range nor within 90 degrees, only a turn of C frees it. An upright axis has no C: every C
// is judged. --c-centre still rules, --axis replaces the named axis, and the axis is read in the
// POF's coordinates: a tool frame turned a quarter about z judges the C 180 of the POF as 90.
TEST_F(TpcDriver, RefusalIsJudgedAboutTheAxisItNames) {
  const std::string part = writeWall();
  const std::string common = wallTool(part);
  const std::string place =
      " --refusal '-4.2,-5,0,0,holder,*CRANGE_POS/*CRANGE_NEG *TILT_MAX "
      "*HEAD_CLEARANCE,";
  std::string out;
  EXPECT_EQ(run(place + "5,180'" + common, out), 1) << out;
  EXPECT_NE(out.find("axis (-0.0871557, "), std::string::npos) << out;
  EXPECT_NE(out.find("0.996195): the holder is 0.2309"), std::string::npos) << out;
  EXPECT_NE(out.find("A C 150..210: free axis exists at tilt 8.5, C 180 (clearance 0.018698)"),
            std::string::npos)
      << out;
  EXPECT_EQ(run(place + "5,0'" + common, out), 0) << out;
  EXPECT_NE(out.find("axis (0.0871557, 0, 0.996195): the holder is 1.467"), std::string::npos)
      << out;
  EXPECT_NE(out.find("A C -30..30: no free axis in the ranges (least depth 0.6 of the holder at "
                     "tilt 0, C 0)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("A C -90..90: no free axis"), std::string::npos) << out;
  EXPECT_NE(out.find("A every C: free axis exists at tilt 8.5"), std::string::npos) << out;
  EXPECT_NE(out.find("refusal confirmed: no free axis"), std::string::npos) << out;
  // The job's own range, asked about C 0: 125 degrees either side reach a free axis.
  EXPECT_EQ(run(place + "5,0'" + " --crange 125,125,170" + common, out), 1) << out;
  EXPECT_NE(out.find("A C -125..125: free axis exists at tilt 15.5, C 123.109"), std::string::npos)
      << out;
  // Upright: no C, every C is judged (a free axis); a centre given judges about it.
  EXPECT_EQ(run(place + "0,0'" + common, out), 1) << out;
  EXPECT_NE(out.find("A the job's C range: not searched"), std::string::npos) << out;
  EXPECT_EQ(run(place + "0,0' --c-centre 0" + common, out), 0) << out;
  EXPECT_EQ(run(place + "5,180' --c-centre 0" + common, out), 0) << out;
  EXPECT_EQ(run(place + "5,180' --axis 0.1,0,1" + common, out), 0) << out;
  // The frame turned a quarter about z: the refusal names its tip and axis in the tool frame,
  // where the POF's (-5, 0, 0) is (0, 5, 0) and its C 180 is C 90; an axis given with --axis
  // stays in the POF's coordinates.
  const std::string placeTurned =
      " --refusal '-4.2,0,5,0,holder,*CRANGE_POS/*CRANGE_NEG *TILT_MAX "
      "*HEAD_CLEARANCE,";
  EXPECT_EQ(run(placeTurned + "5,90' --tool-frame 0,1,0,-1,0,0,0,0,1" + common, out), 1) << out;
  EXPECT_NE(out.find("A C 60..120: free axis exists at tilt 8.5, C 90"), std::string::npos) << out;
  EXPECT_EQ(run(placeTurned + "5,0' --axis -0.0871557,0,0.996195 --tool-frame 0,1,0,-1,0,0,0,0,1" +
                    common,
                out),
            1)
      << out;
  EXPECT_NE(out.find("A C 60..120: free axis exists at tilt 8.5, C 90"), std::string::npos) << out;
  // A named axis that is no pair of numbers, or more fields than the refusal has, is refused.
  EXPECT_EQ(run(place + "5,x'" + common, out), 2) << out;
  EXPECT_EQ(run(place + "5,0,1'" + common, out), 2) << out;
}

// A refusal that names the stock, beside the wall of the scenes above under a stock whose top (5)
// lies above the holder's lowest band (from 4, grown by 0.1): judged against the part alone, the
// axis tilted away from the wall is free (today's lines and exit code, the options absent); given
// the stock no move has cut, no axis clears part and stock; given a run whose feeds took the stock
// down to the tip's level, that axis is free again. The run's POF goes with --stock alone, and
// with a refusal alone.
TEST_F(TpcDriver, RefusalNamingTheStockIsJudgedWithIt) {
  const std::string part = writeWall();
  const std::string common = wallTool(part) + " --grid 1,5 --tilt-max 12 --margin 0.001";
  const std::string refusal =
      " --refusal '-4.2,-5,0,0,stock,*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE'"
      " --c-centre 180";
  std::string out;
  ASSERT_EQ(run(refusal + common, out), 1) << out;
  EXPECT_NE(out.find("named part stock, axis (0, 0, 1): the holder is 0.6"), std::string::npos)
      << out;
  EXPECT_NE(out.find("A C 150..210: free axis exists at tilt 9, C 180 (clearance "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nrefusal NOT confirmed: a free axis exists\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("stock"), out.find("stock, axis")) << out;  // no word of the stock's own
  const std::string stock = " --stock 5,-12,-8,-3,8";
  ASSERT_EQ(run(refusal + stock + common, out), 0) << out;
  EXPECT_NE(out.find("stock top 5: 0 feed moves cut it; at the axis asked the bands' depth in it "
                     "1.1"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("A C 150..210: no axis clears part and stock (least depth "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" of the holder in the stock at tilt "), std::string::npos) << out;
  EXPECT_NE(out.find("\nrefusal confirmed: no axis clears part and stock\n"), std::string::npos)
      << out;
  // Feeds 1 apart at the tip's level across the stock's box.
  std::string pof = "31: oM[1]( x[/-12] y[/-8] z[/0] )\n";
  for (int row = 0; row <= 16; ++row) {
    pof += "31: oL[" + std::to_string(2 * row + 2) + "]( x[/" + (row % 2 == 0 ? "-4" : "-12") +
           "] )\n";
    if (row < 16)
      pof += "31: oL[" + std::to_string(2 * row + 3) + "]( y[/" + std::to_string(row - 7) + "] )\n";
  }
  const std::string from = " --stock-from " + write("run.pof", pof + "0: cycleEnd(t)\n");
  ASSERT_EQ(run(refusal + stock + from + common, out), 1) << out;
  EXPECT_NE(out.find("stock top 5: 33 feed moves cut it"), std::string::npos) << out;
  EXPECT_NE(out.find("A C 150..210: free axis clears part and stock at tilt 9, C 180 (clearance "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nrefusal NOT confirmed: an axis clears part and stock\n"), std::string::npos)
      << out;
  EXPECT_EQ(run(refusal + from + common, out), 2) << out;
  EXPECT_NE(out.find("--stock-from needs --stock"), std::string::npos) << out;
  EXPECT_EQ(run(refusal + stock + " --stock-from " + (dir_ / "none.pof").string() + common, out), 2)
      << out;
  EXPECT_EQ(run(from + " --tool flat:1 " + write("run2.pof", pof), out), 2) << out;
  EXPECT_NE(out.find("--stock-from goes with --refusal"), std::string::npos) << out;
}

}  // namespace
