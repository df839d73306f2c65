// test_refusal_small_pockets.cpp - after a refusal the note on small pockets left uncut (1181)
// names only pockets on levels the run reached: the levels below the refused one were never cut,
// small pockets or not, and a note naming them would send the machinist looking for a skip that
// did not happen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cycles/rough5x_refusal.h"
#include "cycles/rough_control.h"
#include "geometry/csys.h"
#include "rough_job.h"
#include "support/mesh_gen.h"
#include "support/temp_dir.h"

namespace {

// The level the stand-in region step refuses at (the run's point height in the job's lengths).
double refuseAt = 0;

// A region step that refuses at once, as the emission does where the tool cannot be kept out of
// the part: message 6007 and the collision stop.
int refusingRegion(const RoughRegionInput*, MachiningParams*, SurfaceModel*) {
  // The run's points are in the computation's scaled lengths.
  const double scale = csysCurrent()->scale > 0 ? csysCurrent()->scale : 1.0;
  rough5xSendRefusal(refuseAt * scale, 0);
  return kRoughStopCollision;
}

// The count and the lowest level of the run's one 1181 note; count 0 without one.
struct SmallNote {
  int count = 0;
  double lowest = 0;
};
SmallNote smallNote(const tpc::Path& path) {
  SmallNote n;
  const std::vector<std::string> notes = qdtest::messagesOf(path, 1181);
  EXPECT_LE(notes.size(), 1u);
  if (notes.empty()) return n;
  const std::size_t at = notes[0].find("the lowest at level ");
  EXPECT_EQ(std::sscanf(notes[0].c_str(), "1181,%d small pocket", &n.count), 1) << notes[0];
  EXPECT_NE(at, std::string::npos) << notes[0];
  if (at != std::string::npos) n.lowest = std::atof(notes[0].c_str() + at + 20);
  return n;
}

class RefusalSmallPockets : public qdtest::TempDirTest {
 protected:
  void TearDown() override { roughSetRegionFn(nullptr); }
};

// A block with a bowl only a little wider than the tool: every level in it leaves a small pocket.
// Whole, the run names them all; refused at a level inside the bowl, only those at and above it;
// refused above the bowl, none.
TEST_F(RefusalSmallPockets, NoteNamesOnlyLevelsTheRunReached) {
  const qdtest::gen::Mesh m = qdtest::gen::boxWithHoles(1, 1, 10, 60, 40, 15, 12, 12);
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", m, qdtest::gen::Encoding::kBinary));
  qdtest::writeRoughJob("whole", 0, -15, 10);
  ASSERT_EQ(qdtest::runRoughJob("whole"), 0);
  const tpc::Path wholePath = qdtest::readRoughPof("whole");
  const SmallNote whole = smallNote(wholePath);
  // The bowl's levels: those cut round the block between the top and the bowl's floor plus the
  // allowance, ascending; each leaves a small pocket.
  std::vector<double> bowl;
  for (double z : qdtest::cutLevels(wholePath)) {
    if (z < 0 && z > -10 + 0.5 + 1e-3) bowl.push_back(z);
  }
  ASSERT_GE(bowl.size(), 3u);
  ASSERT_EQ(whole.count, static_cast<int>(bowl.size()));
  const std::size_t mid = bowl.size() / 2;
  refuseAt = bowl[mid];

  roughSetRegionFn(refusingRegion);
  qdtest::writeRoughJob("inside", 0, -15, 10);
  EXPECT_EQ(qdtest::runRoughJob("inside"), 1);
  const tpc::Path inside = qdtest::readRoughPof("inside");
  EXPECT_EQ(qdtest::messagesOf(inside, 6007).size(), 1u);
  const SmallNote reached = smallNote(inside);
  EXPECT_EQ(reached.count, static_cast<int>(bowl.size() - mid));
  EXPECT_NEAR(reached.lowest, refuseAt, 1e-4);

  refuseAt = 1;  // above the part
  qdtest::writeRoughJob("above", 0, -15, 10);
  EXPECT_EQ(qdtest::runRoughJob("above"), 1);
  EXPECT_EQ(smallNote(qdtest::readRoughPof("above")).count, 0);
}

}  // namespace
