// Several jobs in one process: a host in C (fixtures/repeat_host.c, through qdmill/qdmill.h and
// dlopen) runs a roughing job, a configuration-source job, a job that fails, a job stopped by the
// user and the first job again. Each job's records and POF file must equal those of the same job
// run by a fresh process, apart from times and job ids.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/mesh_gen.h"
#include "support/temp_dir.h"

using qdtest::TempDirTest;

namespace {

struct Job {
  const char* job;   // the repeat host's job argument
  const char* file;  // the POF file the job names
};
// The jobs of the sequence, in order; the first comes again at the end.
const Job kJobs[] = {
    {"-Srough", "rough.pof"},     {"-Ssphere.CFG", "sphere_cfg.pof"},
    {"-Smissing", "missing.pof"}, {"break=7:-Sstopped", "stopped.pof"},
    {"-Srough", "rough.pof"},
};

const char kRough[] =
    "polySource := part.stl\ntoolType := endMill\ntoolDiameter := 10\nallowance := 0.5\n"
    "surface := 21\ndepth := 16\ninfeedDepth := 5\nclearancePlane := 40\n"
    "strategy := contourParallel\n";

// The job files in folder: the box on its plate roughed with a flat end mill (rough, and a copy
// that the host stops), the generated sphere on its plate as a configuration source with the
// keys of the sphere example but for its step-down (five levels of its thirteen), and a job whose
// part is missing.
void writeJobs(const std::string& folder) {
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string at = folder + "/";
  qdtest::gen::Mesh box;
  box.name = "box on plate";
  qdtest::gen::detail::box(box, {0, 0, 0}, {60, 50, 5});
  qdtest::gen::detail::box(box, {20, 15, 5}, {40, 35, 20});
  ASSERT_TRUE(qdtest::gen::writeStl(at + "part.stl", box, qdtest::gen::Encoding::kBinary));
  ASSERT_TRUE(qdtest::gen::writeStl(at + "sphere.stl", qdtest::gen::sphereOnPlate(),
                                    qdtest::gen::Encoding::kBinary));
  qdtest::writeFile(at + "qdRpx5.def", "SystemLanguage := english\n");
  qdtest::writeFile(at + "rough.pcf", std::string(kRough) + "pofFilename := rough.pof\n");
  qdtest::writeFile(at + "stopped.pcf", std::string(kRough) + "pofFilename := stopped.pof\n");
  qdtest::writeFile(at + "missing.pcf",
                    "polySource := nowhere.stl\ntoolDiameter := 6\npofFilename := missing.pof\n");
  std::string cfg =
      qdtest::readFile(std::string(QDMILL_SOURCE_DIR) + "/examples/rough-sphere/job.CFG");
  cfg = std::regex_replace(cfg, std::regex(R"(\*APPROX[^\n]*)"), "*APPROX sphere.stl");
  cfg = std::regex_replace(cfg, std::regex(R"(\*APT[^\n]*)"), "*APT sphere_cfg.pof");
  cfg = std::regex_replace(cfg, std::regex(R"(\*VERTZUSTEL[^\n]*)"), "*VERTZUSTEL 6.5");
  qdtest::writeFile(at + "sphere.CFG", cfg);
}

// Runs the repeat host in folder with the jobs; its record files are <folder>/run<i>.txt.
void runRepeatHost(const std::string& folder, const std::vector<std::string>& jobs) {
  std::string cmd =
      "cd '" + folder + "' && '" + QDMILL_REPEAT_HOST_PATH + "' '" + QDMILL_LIBRARY_PATH + "' run";
  for (const std::string& j : jobs) cmd += " '" + j + "'";
  cmd += " >host-out.txt 2>host-err.txt";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << cmd << "\n"
      << qdtest::readFile(folder + "/host-err.txt");
}

// The cycles of a POF file, each from its "cycle" line on, with the lines that hold the time of
// day, the run time and the job id left out.
std::vector<std::string> pofCycles(const std::string& text) {
  std::vector<std::string> cycles;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("0: time(", 0) == 0 || line.rfind("0: elapsed(", 0) == 0 ||
        line.rfind("0: ucid(", 0) == 0) {
      continue;
    }
    if (cycles.empty() || line.rfind("10: tech(", 0) == 0) cycles.emplace_back();
    cycles.back() += line + "\n";
  }
  return cycles;
}

}  // namespace

// One process ran job after job: move numbers went on from the first job, and after one user
// break every later run stopped at once with empty output. Each job now starts as in a fresh
// process.
TEST_F(TempDirTest, HostRunsJobAfterJobAsFreshProcessesDo) {
  std::vector<std::string> sequence;
  for (const Job& j : kJobs) sequence.emplace_back(j.job);
  writeJobs("seq");
  runRepeatHost(tempPath() + "/seq", sequence);

  // The POF cycles the sequence appended to each file, in order.
  std::vector<std::string> seenFiles;
  std::vector<std::vector<std::string>> seenCycles;
  std::vector<std::size_t> taken;
  for (std::size_t i = 0; i < std::size(kJobs); ++i) {
    const Job& j = kJobs[i];
    // A fresh process runs each job once: a job that comes again compares with its first one's.
    std::size_t first = 0;
    while (std::string(kJobs[first].job) != j.job) ++first;
    const std::string fresh = "fresh" + std::to_string(first + 1);
    if (first == i) {
      writeJobs(fresh);
      runRepeatHost(tempPath() + "/" + fresh, {j.job});
    }
    const std::string records = qdtest::readFile(fresh + "/run1.txt");
    ASSERT_NE(records, "") << j.job;
    EXPECT_EQ(qdtest::readFile("seq/run" + std::to_string(i + 1) + ".txt"), records)
        << "job " << i + 1 << " (" << j.job << ") differs from a fresh process's";

    const std::vector<std::string> alone = pofCycles(qdtest::readFile(fresh + "/" + j.file));
    ASSERT_EQ(alone.size(), 1u) << j.job;
    std::size_t at = 0;
    for (; at < seenFiles.size() && seenFiles[at] != j.file; ++at) {
    }
    if (at == seenFiles.size()) {
      seenFiles.emplace_back(j.file);
      seenCycles.push_back(pofCycles(qdtest::readFile(std::string("seq/") + j.file)));
      taken.push_back(0);
    }
    ASSERT_LT(taken[at], seenCycles[at].size()) << j.file;
    EXPECT_EQ(seenCycles[at][taken[at]++], alone[0]) << "the POF text of job " << i + 1;
  }
  // What the jobs are: a run to its end, a failure, a break after 7 moves.
  EXPECT_NE(qdtest::readFile("seq/run1.txt").find("exec 1 status 0\n"), std::string::npos);
  EXPECT_NE(qdtest::readFile("seq/run2.txt").find("exec 1 status 0\n"), std::string::npos);
  EXPECT_NE(qdtest::readFile("seq/run3.txt").find("exec 1 status 1\n"), std::string::npos);
  EXPECT_NE(qdtest::readFile("seq/run4.txt").find("exec 1 status 100\n"), std::string::npos);
  EXPECT_NE(qdtest::readFile("seq/rough.pof").find("31: oM[1]("), std::string::npos);
}
