// Tests of the finishing set-up's Z-boundary strategy ("*BOUND_STRATEGY" 1) with the stand-in
// Z-boundary library that the tests build (model/fake_ext/): the library gets the tool system's
// frame with the unit factor, the facet file, the offset (tool radius + 1.1) / unit factor and the
// boundary path in the work folder; its negative result fails the set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cycles/zfin_main.h"
#include "framework/global_params.h"
#include "framework/platform.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "model/ext_libs.h"
#include "support/temp_dir.h"
#include "zlevel/spiral.h"

namespace {

using qdtest::readFile;
using qdtest::writeFile;

void setText(char* field, const std::string& text) {
  std::snprintf(field, kParTextSize, "%s", text.c_str());
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class ZfinZBoundary : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    parRunReset();
    csysResetState();
    spiralResetState();
    zfinResetState();
    extLibResetState();
    unitFactor = 1.0;
    GlobalParams& g = *parGlobalBlock();
    g.frradius = 2.0;
    g.frbogen = 2.0;
    g.frtyp = 1;
    setText(g.approx, "part.stl");
    setText(g.tmpDir, tempPath());
    // The libraries come from the folder the host names, never from the job's "*DLL_DIR".
    setenv(kPlatExtLibDirVar, (std::string(QDMILL_FAKE_EXT_DIR) + "/full").c_str(), 1);
    setText(g.bound3df, "part.3df");
    g.boundStrategy = 1;
    g.wzkoO[0] = 1;
    g.wzkoO[1] = 2;
    g.wzkoO[2] = 3;
  }
  void TearDown() override {
    unsetenv(kPlatExtLibDirVar);
    parRunReset();
    zfinResetState();
    extLibResetState();
    unitFactor = 1.0;
  }
  static GlobalParams& g() { return *parGlobalBlock(); }
};

TEST_F(ZfinZBoundary, LibraryComputesTheBoundary) {
  writeFile("part.3df", "0\n");
  ASSERT_EQ(zfinReadConfig(nullptr), 0);
  ASSERT_EQ(unitFactor, 5.0);
  EXPECT_EQ(zfinInit(), 1);
  const std::string bound = tempPath() + "/bound.bnd";
  EXPECT_EQ(std::string(g().boundary), bound);
  const std::vector<std::string> got = lines(readFile(bound));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "ComputeZBoundary");
  EXPECT_EQ(got[1], "part.3df");
  EXPECT_DOUBLE_EQ(std::strtod(got[2].c_str(), nullptr), (10.0 + 1.1) / 5.0);  // radius 2 -> 10
  EXPECT_EQ(got[3], bound);
  EXPECT_EQ(got[4], "5 1 2 3 1 0 0 0 1 0 0 0 1");
  EXPECT_EQ(zfinEngine()->boundaryFlag, 1);
  EXPECT_EQ(g().multiPoly, 1);
  EXPECT_EQ(g().gridFactor, 0.1);
}

TEST_F(ZfinZBoundary, NegativeResultFailsTheSetUp) {
  writeFile("part.3df", "-2\n");
  ASSERT_EQ(zfinReadConfig(nullptr), 0);
  EXPECT_EQ(zfinInit(), -1);
  EXPECT_EQ(g().multiPoly, 0);
}

}  // namespace
