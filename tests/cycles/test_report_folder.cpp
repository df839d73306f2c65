// The run's report "rep.txt" in the folder the run works in: its way is judged before the run
// computes, as the other named outputs' are, and its own folder may be open to others' writes (the
// file in it is opened without following a link and refused when another user's).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cycle_job.h"
#include "cycles/rpx5_record.h"
#include "pof_errors.h"
#include "support/mesh_gen.h"
#include "toolpath_check.h"
#include "toolpath_check_gtest.h"

namespace {

// The failures of a POF text (a write refused, a computation failed); notes and warnings left out.
std::vector<std::string> failuresOf(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& e : qdtest::errorsOf(out)) {
    if (e.rfind("1108,", 0) == 0 || e.rfind("3003,", 0) == 0 || e.rfind("3020,", 0) == 0) {
      found.push_back(e);
    }
  }
  return found;
}

class ReportFolderRun : public qdtest::CycleJobTest {
 protected:
  // Runs the job in the folder `in` (made by the test) and comes back.
  int runIn(const std::string& in) {
    const std::string job =
        "polySource := " + tempPath() +
        "/part.stl\ntoolDiameter := 1\nallowance := 0.1\nsurface := 1\n"
        "depth := 1\ninfeedDepth := 0.5\nclearancePlane := 3\ntempDirectory := " +
        tempPath() + "/tmpd\n";
    qdtest::writeFile(in + "/job.pcf", job);
    if (chdir(in.c_str()) != 0) return -100;
    const int code = run(rpx5CycleRecord(), "job");
    if (chdir(tempPath().c_str()) != 0) return -101;
    return code;
  }
};

// Judged at the end, a report whose way another user could turn failed a run whose work was
// done (its moves written, the flat-plane pass of an optimised run never run); a report in a folder
// open to the group (a user's own folder under the common umask 002) failed a finished run for a
// folder swap that no one could make there.
TEST_F(ReportFolderRun, TheReportIsJudgedBeforeTheRunComputesAndItsOwnFolderMayBeOpen) {
  ASSERT_TRUE(qdtest::gen::writeStl("part.stl", qdtest::gen::sphereOnPlate(6, 12, 0.8, 3),
                                    qdtest::gen::Encoding::kBinary));
  ASSERT_EQ(mkdir("open", 0755), 0);
  ASSERT_EQ(chmod("open", 0777), 0);
  ASSERT_EQ(mkdir("open/D", 0755), 0);
  // under the open folder: refused before any move, with the one message naming the report
  EXPECT_NE(runIn("open/D"), kRunOk);
  std::string out = pof();
  EXPECT_EQ(failuresOf(out),
            std::vector<std::string>{"1108,rep.txt: others may write to the folder " + tempPath() +
                                     "/open and it is not sticky: another user could put a folder "
                                     "of his own in place of the one the way takes in it"})
      << out;
  EXPECT_EQ(out.find("\n31: o"), std::string::npos) << "no move";
  EXPECT_FALSE(qdtest::fileExists("open/D/rep.txt"));
  // in the open folder itself: the run cuts and reports
  ASSERT_EQ(runIn("open"), kRunOk);
  out = pof();
  EXPECT_TRUE(failuresOf(out).empty()) << out;
  EXPECT_NE(qdtest::readFile("open/rep.txt").find("stopcode: 0\n"), std::string::npos);
  tpc::Mesh part;
  ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
  tpc::Path path;
  ASSERT_TRUE(tpc::passes(tpc::readPofText(path, out, tpc::Tool::flat(0.5), "job")));
  ASSERT_GT(path.moves.size(), 10u);
  EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
  EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.1, .tol = 0.01})));
}

}  // namespace
