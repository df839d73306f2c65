// cycle_job.h - runs the library's 3D cycle records in the test process as a host would: a job
// file in a fresh folder, the options parsed and the phases run, the POF text collected in one
// file, and the global parameter block dumped with parCfgWriteAll and read back by a parser of
// its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../model/test_stl_writers.h"
#include "framework/global_params.h"
#include "framework/numtext.h"
#include "framework/phase_runner.h"
#include "framework/pof_writer.h"
#include "framework/run_folder.h"
#include "support/temp_dir.h"

namespace qdtest {

// The block as parCfgWriteAll writes it into path, read back: key -> value text.
inline std::map<std::string, std::string> blockDump(const std::string& path) {
  EXPECT_EQ(parCfgWriteAll(path.c_str()), 1);
  std::map<std::string, std::string> keys;
  std::istringstream in(readFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t end = line.find(' ');
    const std::string key = line.substr(0, end);
    std::string value = end == std::string::npos ? "" : line.substr(end);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    keys[key] = value;
  }
  return keys;
}

// A run's own temporary folder inside the folder "tmpd" that the jobs name, as a pattern.
inline const std::string kRunFolderPattern = "tmpd/qdmill-[0-9]+-[0-9]+";
inline bool isRunFolderPath(const std::string& path, const std::string& rest = "") {
  return std::regex_match(path, std::regex(kRunFolderPattern + rest));
}
// The entries of folder (names only).
inline std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// The line of job (a source's text) that sets key, counted from 1: the last line whose first word
// is key, in any letter case, for a ".CFG" key ('*' first); the last "key :=" line for a parameter
// name. 0 when no line sets it.
inline int jobLineOf(const std::string& job, const std::string& key) {
  const bool cfg = !key.empty() && key[0] == '*';
  const auto same = [&](const std::string& word) {
    if (word.size() != key.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const auto a = static_cast<unsigned char>(word[i]);
      const auto b = static_cast<unsigned char>(key[i]);
      if (cfg ? std::toupper(a) != std::toupper(b) : a != b) return false;
    }
    return true;
  };
  std::istringstream in(job);
  std::string line;
  int at = 0;
  int found = 0;
  while (std::getline(in, line)) {
    ++at;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (!cfg) first = first.substr(0, first.find(":="));
    if (same(first)) found = at;
  }
  return found;
}

// A job message "<code>,<key> <value>: ..." (or "<code>,<key> := <value>: ...", or one without
// the code) with the place of the line of job that sets its key put before the key, as the
// reading names it: "<code>,<file>:<line>: <key> ...". As it is when job sets no such key.
inline std::string placed(const std::string& file, const std::string& job,
                          const std::string& message) {
  const std::size_t comma = message.find(',');
  const std::size_t start =
      comma != std::string::npos && comma == message.find_first_not_of("0123456789") ? comma + 1
                                                                                     : 0;
  const std::size_t assign = message.find(" := ", start);
  const std::size_t end = message[start] == '*' ? message.find_first_of(" :", start) : assign;
  if (end == std::string::npos) return message;
  const int line = jobLineOf(job, message.substr(start, end - start));
  if (line == 0) return message;
  return message.substr(0, start) + file + ":" + std::to_string(line) + ": " +
         message.substr(start);
}

class CycleJobTest : public TempDirTest {
 protected:
  void SetUp() override {
    pofResetState();
    pofTestFixClock(1709647629250);
    pofTestFixUuid("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    static const std::time_t kDumpTime = 1709647629;
    parTestSetTime(&kDumpTime);
    ASSERT_EQ(::mkdir("tmpd", 0755), 0);
    ASSERT_EQ(::mkdir("dumps", 0755), 0);
    out_ = std::fopen("out.pof", "w");
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(pofSetOutput(out_), 1);
  }
  void TearDown() override {
    // A test that drove a run's phases itself, outside a host run, may leave its run folder open
    // inside this test's folder, which is about to go: the next test's run must not take it.
    runFolderResetState();
    pofResetState();
    parTestSetTime(nullptr);
    if (out_ != nullptr) std::fclose(out_);
  }

  // Runs cycle with "-S<source>" and the further arguments; returns the run code.
  static int run(CycleRecord* cycle, const std::string& source,
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args{"-S" + source};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    if (cycParseOptions(cycle, argv.data(), static_cast<int>(argv.size()), 0) != 1) return -1;
    return cycRun(cycle);
  }

  // The POF text written since the last call.
  std::string pof() {
    std::fflush(out_);
    const std::string all = readFile("out.pof");
    std::string s = all.substr(seen_);
    seen_ = all.size();
    return s;
  }

  // The global parameter block as parCfgWriteAll writes it, read back: key -> value text.
  static std::map<std::string, std::string> dump(const std::string& name) {
    return blockDump("dumps/" + name);
  }

  std::FILE* out_ = nullptr;
  std::size_t seen_ = 0;
};

// Runs on a small roof part ("part.qdx") in the test folder; the number format put back after.
class RoofPartJobTest : public CycleJobTest {
 protected:
  void SetUp() override {
    CycleJobTest::SetUp();
    writeFile("part.qdx", exchangePolyhedron(roofMesh()));
  }
  void TearDown() override {
    numResetState();
    CycleJobTest::TearDown();
  }
};

}  // namespace qdtest
