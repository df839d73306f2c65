// test_tilt_monotony.cpp - a larger tilt limit never makes a job refuse earlier: the same job with
// "*TILT_MAX" 45 reaches at least as deep as with 30. The part is a block with a square pocket
// whose walls stand higher than the cutter's free length, and the holder is too wide to stand
// upright beside a wall: within 30 degrees of tilt no axis frees it in the pocket's corners (the
// run refuses at level 6); within 45 the axes that free it from the walls swing it over the stock
// left in the corners, so that run refuses there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "cycles/rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

// A block 40 x 40 from z 0 to 12 with a pocket 16 x 16 down to z 4.
void writePocketBlock(const std::string& file) {
  qdtest::gen::Mesh m;
  qdtest::gen::detail::box(m, {0, 0, 0}, {40, 40, 4});
  qdtest::gen::detail::box(m, {0, 0, 4}, {12, 40, 12});
  qdtest::gen::detail::box(m, {28, 0, 4}, {40, 40, 12});
  qdtest::gen::detail::box(m, {12, 0, 4}, {28, 12, 12});
  qdtest::gen::detail::box(m, {12, 28, 4}, {28, 40, 12});
  ASSERT_TRUE(qdtest::gen::writeStl(file, m, qdtest::gen::Encoding::kBinary));
}

// The job inside the pocket: a flat end mill of diameter 4 with free length 6 in a holder 10
// wide, levels every 2 from 12 down to the floor, automatic tilt within tiltMax.
void writePocketJob(const std::string& name, double tiltMax) {
  std::ostringstream job;
  job << "*APT " << name << ".pof\n*APPROX part.stl\n*FRTYP 2\n*FRRADIUS 2\n"
      << "*TOTAL_TOOL_LENGTH 6\n*DIAMETER2 4\n*LENGTH2 0\n*DIAMETER1 4\n*LENGTH1 0\n"
      << "*DIAMETER3 10\n*LENGTH3 0\n*DIAMETER4 10\n*LENGTH4 12\n*HOLDER_CLEARANCE 0.1\n"
      << "*HEAD_CLEARANCE 0.2\n*AUFMASS 0.1\n*OBERFL 12\n*TIEF 4\n*VERTZUSTEL 2\n*HORIZUSTEL 3\n"
      << "*STEP_MAX 1.5\n*SICHEBENE 40\n*SICHDIST 1\n*BEARBEITRICHT 3\n*TOOL_TIP 1\n"
      << "*COLL_CHECK_5AX 1\n*AVOID_COLL 1\n*AVOID_STRATEGY 3\n*TILT_MODE 0\n*TILT_MAX " << tiltMax
      << "\n";
  qdtest::writeFile(name + ".CFG", job.str());
}

// The lowest tip height of the feed moves written (the flat cutter's tip cuts at its level).
double deepestFeed(const tpc::Path& path) {
  double z = HUGE_VAL;
  for (const tpc::Move& m : path.moves) {
    if (m.kind == tpc::MoveKind::Feed) z = std::min({z, m.from.z, m.to.z});
  }
  return z;
}

TEST(TiltMonotony, LargerTiltLimitReachesAtLeastAsDeep) {
  qdtest::ScopedTempDir dir;
  writePocketBlock("part.stl");
  double deepest[2] = {0, 0};
  int status[2] = {0, 0};
  const double limits[2] = {30, 45};
  for (int k = 0; k < 2; ++k) {
    const std::string name = "tilt" + std::to_string(static_cast<int>(limits[k]));
    writePocketJob(name, limits[k]);
    status[k] = qdtest::runRoughJob(name);
    ASSERT_TRUE(status[k] == 0 || status[k] == 1) << name << " status " << status[k];
    tpc::Path path;
    ASSERT_TRUE(tpc::passes(tpc::readPof(path, name + ".pof", tpc::Tool::flat(2))));
    deepest[k] = deepestFeed(path);
  }
  EXPECT_LE(deepest[1], deepest[0] + 1e-6);
  if (status[1] != 0) {
    EXPECT_NE(status[0], 0) << "the 45 degree run refuses where 30 finishes";
  }
  // The larger limit once went deeper here, its holder swung over the stock the flat cutter
  // leaves in the pocket's corners (0.09 into it, without clearance): both runs now refuse at
  // the same level.
  EXPECT_NE(status[0], 0);
}

}  // namespace
