// test_tpc_driver.cpp - the command-line driver as a user runs it: a cutter given after the
// last file is refused rather than leaving that file checked with the default cutter, and a part
// moved by --origin is turned into the tool frame with the path.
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

}  // namespace
