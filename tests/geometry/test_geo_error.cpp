// Error record, debug switch, log and dump places, the work directory and the array functions.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "geometry/geo_error.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {
class GeoError : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    geoResetState();
    geoDebugResetState();
  }
  void TearDown() override {
    geoResetState();
    geoDebugResetState();
  }
};
}  // namespace

TEST_F(GeoError, RecordSetResetAndLog) {
  EXPECT_STREQ(geoErrRecord()->file, "EMPTY");
  geoErrSet(-34, "kont2d", 120);
  EXPECT_EQ(geoErrCode(), -34);
  EXPECT_EQ(geoErrRecord()->line, 120);
  EXPECT_STREQ(geoErrRecord()->file, "kont2d");
  EXPECT_EQ(geoErrLog("offset failed"), 0);
  EXPECT_EQ(geoErrCode(), -34) << "the code before the call stays";
  EXPECT_EQ(geoErrRecord()->line, 0);
  EXPECT_STREQ(geoErrRecord()->file, "offset failed");
  EXPECT_EQ(geoErrReset(), 0);
  EXPECT_EQ(geoErrCode(), 0);
  EXPECT_STREQ(geoErrRecord()->file, "EMPTY");
  const std::string longText(400, 'a');
  geoErrSet(-1, longText.c_str(), 1);
  EXPECT_EQ(std::strlen(geoErrRecord()->file), 263u) << "cut, never overrun";
  geoErrSet(-1, nullptr, 2);
  EXPECT_STREQ(geoErrRecord()->file, "");
  EXPECT_FALSE(qdtest::fileExists("wogerrno.txt")) << "no log without the switch";
}

TEST_F(GeoError, FailRecordsTheModuleAndTheCallersLine) {
  const int line = __LINE__ + 1;
  EXPECT_EQ(geoFail(-46, "zpath"), -46);
  EXPECT_EQ(geoErrCode(), -46);
  EXPECT_EQ(geoErrRecord()->line, line);
  EXPECT_STREQ(geoErrRecord()->file, "zpath");
}

// The log goes into the run's folder, negative codes only, and errno stays as the failure left it;
// outside a run nothing is written anywhere.
TEST_F(GeoError, DebugSwitchWritesOnlyNegativeCodesToTheRunFoldersLog) {
  qdtest::DebugSwitch debug("# switches\nDEBUG=1\n");
  ASSERT_EQ(geoDebugOn(), 1);
  geoErrSet(-7, "outside", 1);
  EXPECT_EQ(qdtest::folderNames(), (std::vector<std::string>{"home"})) << "no run: no log";
  {
    qdtest::RunFolder run;
    geoErrSet(0, "a", 1);
    geoErrSet(1, "b", 2);
    errno = ENOSPC;
    geoErrSet(-41, "kont2d", 77);
    EXPECT_EQ(errno, ENOSPC) << "the log's write leaves errno as the failure left it";
    geoErrSet(5, "c", 3);
    geoErrLog("a message");
    EXPECT_EQ(qdtest::readFile(run.file("wogerrno.txt")),
              "code = -41, line = 77, file = kont2d\ncode = -1, line = 0, file = a message\n");
    EXPECT_FALSE(qdtest::fileExists("wogerrno.txt"));
  }
}

TEST_F(GeoError, SwitchFileRules) {
  struct Case {
    std::string text;
    int on;
  } cases[] = {{"DEBUG=1\n", 1},
               {"DEBUG\n1\n", 0},
               {"debug 1\n", 0},
               {"xx DEBUG 1 yy", 1},
               {"DEBUG=0\n", 0},
               // "DEBUG" and "1" more than 49 characters apart fall into different pieces.
               {std::string("DEBUG").append(60, ' ').append("1\n"), 0}};
  for (const Case& c : cases) {
    qdtest::DebugSwitch debug(c.text);
    EXPECT_EQ(geoDebugOn(), c.on) << c.text;
    EXPECT_EQ(geoDebugRefused(), nullptr) << c.text;
  }
}

// A job run in a shared folder where another user put "wogdebug.info" had its dumps written there
// into files of his: the current folder's file is no switch. The one in the user's home folder is,
// read once: a file made or changed later, or a run's start, leaves the switch as decided.
TEST_F(GeoError, SwitchComesFromTheHomeFolderOnceNeverFromTheCurrentFolder) {
  qdtest::writeFile("wogdebug.info", "DEBUG 1\n");
  qdtest::DebugSwitch debug("nothing here\n");
  EXPECT_EQ(geoDebugOn(), 0);
  qdtest::writeFile(debug.file(), "DEBUG 1\n");
  EXPECT_EQ(geoDebugOn(), 0) << "changed after the first call: no effect";
  geoResetState();
  EXPECT_EQ(geoDebugOn(), 0) << "a run's start leaves the switch as decided";
  geoDebugResetState();
  ASSERT_EQ(geoDebugOn(), 1);
  EXPECT_EQ(geoDebugSwitchPath(), debug.file());
}

// A switch file that another user could have written or put there is not taken, and the run can
// say why; a missing one, or no home folder, is simply off. A second name (a hard link) of the
// user's switch file in a sticky folder was taken, where the named outputs refuse the same file.
TEST_F(GeoError, ASwitchOthersCouldChangeIsRefused) {
  qdtest::DebugSwitch debug;  // home/wogdebug.info, the user's, "DEBUG 1"
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(::mkdir("group", 0700), 0);
  ASSERT_EQ(::chmod("group", 0770), 0);
  ASSERT_EQ(::mkdir("sticky", 0700), 0);
  ASSERT_EQ(::chmod("sticky", 01777), 0);
  ASSERT_EQ(::mkdir("linked", 0700), 0);
  ASSERT_EQ(::mkdir("open", 0700), 0);
  ASSERT_EQ(::chmod("open", 0777), 0);
  ASSERT_EQ(::mkdir("planted", 0700), 0);
  ASSERT_EQ(::chmod("planted", 01777), 0);
  ASSERT_EQ(::mkdir("missing", 0700), 0);
  for (const char* folder : {"group", "sticky", "planted"}) {
    const std::string file = std::string(folder) + "/wogdebug.info";
    qdtest::writeFile(file, "DEBUG 1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }
  ASSERT_EQ(::symlink(debug.file().c_str(), "linked/wogdebug.info"), 0);
  // a second name of the user's own switch file, as another user may make one in a sticky folder
  // (the first name, in the closed home folder, stays a switch)
  ASSERT_EQ(::mkdir("stickylink", 0700), 0);
  ASSERT_EQ(::chmod("stickylink", 01777), 0);
  ASSERT_EQ(::link(debug.file().c_str(), "stickylink/wogdebug.info"), 0);
  ASSERT_EQ(::symlink("../home", "open/L"), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("planted/wogdebug.info", 65534, 65534), 0);
  }
  struct Case {
    std::string home;  // "-": unset
    int on;
    std::string why;  // empty: no refusal
    bool rootOnly = false;
  } cases[] = {
      {here + "/home", 1, ""},
      // a sticky folder such as /tmp: others may add names, never replace the user's
      {here + "/sticky", 1, ""},
      {here + "/group", 0, "the folder " + here + "/group"},
      {here + "/linked", 0, "a symbolic link"},
      {here + "/stickylink", 0, "the file has more than one name (a hard link)"},
      {here + "/open/L", 0, "the link " + here + "/open/L lies in the folder " + here + "/open,"},
      {here + "/planted", 0, "the file belongs to another user or others may write to it", true},
      {here + "/missing", 0, ""},
      {"home", 0, "not an absolute path"},
      {"-", 0, ""},
  };
  for (const Case& c : cases) {
    if (c.rootOnly && !root) continue;
    if (c.home == "-") {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", c.home.c_str(), 1);
    }
    geoDebugResetState();
    EXPECT_EQ(geoDebugOn(), c.on) << c.home;
    const char* why = geoDebugRefused();
    if (c.why.empty()) {
      EXPECT_EQ(why, nullptr) << c.home << ": " << (why != nullptr ? why : "");
    } else {
      ASSERT_NE(why, nullptr) << c.home;
      EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.home << ": " << why;
    }
  }
  ::setenv("HOME", (here + "/home").c_str(), 1);
  ASSERT_EQ(::chmod(debug.file().c_str(), 0620), 0);
  geoDebugResetState();
  EXPECT_EQ(geoDebugOn(), 0) << "a switch file others may write";
  ASSERT_NE(geoDebugRefused(), nullptr);
  EXPECT_STREQ(geoDebugRefused(), "the file belongs to another user or others may write to it");
}

// The work directory keeps the temporary files; a name too long for a file's path in it is
// refused and the directory stays.
TEST_F(GeoError, WorkDirectory) {
  EXPECT_STREQ(geoWorkDir(), "./");
  EXPECT_EQ(geoSetWorkDir("work"), 1);
  EXPECT_STREQ(geoWorkDir(), "work");
  EXPECT_EQ(geoSetWorkDir(std::string(kGeoWorkDirMax, 'd').c_str()), -20);
  EXPECT_EQ(geoSetWorkDir(nullptr), -20);
  EXPECT_STREQ(geoWorkDir(), "work");
  geoResetState();
  EXPECT_STREQ(geoWorkDir(), "./");
}

// Every dump's place is the run's folder; outside a run there is none.
TEST_F(GeoError, DumpPathsLieInTheRunFolder) {
  char path[kGeoDumpPathMax] = "x";
  EXPECT_EQ(geoDumpPath(path, sizeof path, "problem.bnd"), 0);
  EXPECT_STREQ(path, "");
  qdtest::RunFolder run;
  ASSERT_EQ(geoDumpPath(path, sizeof path, "problem.bnd"), 1);
  EXPECT_EQ(path, run.file("problem.bnd"));
  ASSERT_EQ(geoDumpNumberedPath(path, sizeof path, 123456789, ".pko"), 1);
  EXPECT_EQ(path, run.file("23456789.pko")) << "the last 8 digits";
  char small[8];
  EXPECT_EQ(geoDumpPath(small, sizeof small, "problem.bnd"), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(GeoError, ArrayFunctions) {
  int a = 1, b = 2;
  EXPECT_EQ(geoSwapInt(&a, &b), &a);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
  std::vector<int> v = {1, 2, 3, 4, 5};
  geoRotateArray(v.data(), v.data() + 3, v.data() + 5, sizeof(int));
  EXPECT_EQ(v, (std::vector<int>{4, 5, 1, 2, 3}));
  geoReverseArray(v.data(), v.data() + 5, sizeof(int));
  EXPECT_EQ(v, (std::vector<int>{3, 2, 1, 5, 4}));
  geoReverseArray(v.data(), v.data(), sizeof(int));
  EXPECT_EQ(v, (std::vector<int>{3, 2, 1, 5, 4}));
  double x[2] = {1.5, 2.5};
  geoSwapBytes(&x[0], &x[1], sizeof(double));
  EXPECT_EQ(x[0], 2.5);
}
