// Tests of the optional external libraries against stand-ins that the tests build (fake_ext/):
// the arguments arrive in order with the constant 100 and the result comes back, the stored frame
// reaches SetTransformation where the library has it, a missing library or entry gives -1, the
// library path rule, no call leaves a library loaded, the libraries come only from the host's
// folder (never a job's, never the loader's search path); and the machine position check with an
// injected entry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/platform.h"
#include "geometry/csys.h"
#include "geometry/msg_capture.h"
#include "model/ext_libs.h"
#include "support/temp_dir.h"

namespace {

using qdtest::fileExists;
using qdtest::readFile;
using qdtest::writeFile;

const std::string kFakeDir = QDMILL_FAKE_EXT_DIR;
const std::string kFull = kFakeDir + "/full";    // every entry
const std::string kPlain = kFakeDir + "/plain";  // a Z-boundary library without SetTransformation
const std::string kEmpty = kFakeDir + "/empty";  // both files, without their entries

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class ExtLibs : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    extLibResetState();
    csysResetState();
  }
  void TearDown() override {
    unsetenv(kPlatExtLibDirVar);
    extLibResetState();
    csysResetState();
  }
  // The folder the host names for the libraries (null: none named).
  static void hostFolder(const std::string* folder) {
    if (folder == nullptr) {
      unsetenv(kPlatExtLibDirVar);
    } else {
      setenv(kPlatExtLibDirVar, folder->c_str(), 1);
    }
  }
};

TEST_F(ExtLibs, PathRule) {
  struct Case {
    const char* dir;
    std::string want;
  };
  const std::string longDir(2000, 'd');  // no limit on the length
  const Case cases[] = {
      {nullptr, "qdZbnd.so"},
      {"", "qdZbnd.so"},
      {" /opt/libs", "qdZbnd.so"},  // a leading blank means no directory
      {"/opt/libs", "/opt/libs/qdZbnd.so"},
      {"/opt/libs/", "/opt/libs/qdZbnd.so"},
      {"C:\\libs\\", "C:\\libs\\qdZbnd.so"},
      {"rel", "rel/qdZbnd.so"},
      {longDir.c_str(), longDir + "/qdZbnd.so"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extLibPath(c.dir, kExtZbndLibName), c.want) << (c.dir ? c.dir : "(null)");
  }
}

TEST_F(ExtLibs, FacetConversionPassesItsArgumentsAndTheResult) {
  hostFolder(&kFull);
  for (const int result : {0, 7, -3}) {
    SCOPED_TRACE(result);
    writeFile("in.qdx", std::to_string(result) + "\n");
    EXPECT_EQ(facetConvertFile("in.qdx", "out.3df", nullptr, 0.0125), result);
    EXPECT_EQ(lines(readFile("out.3df")),
              (std::vector<std::string>{"facet_qdx_file", "in.qdx", "0.012500000000000001",
                                        "out.3df", "100"}));
  }
}

TEST_F(ExtLibs, ZBoundaryWithoutSetTransformationStillComputes) {
  hostFolder(&kPlain);
  writeFile("part.3df", "-4\n");
  zBoundarySetFrame(2.0, {1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_EQ(zBoundaryCompute("", "part.3df", 1.5, "bound.bnd"), -4);
  EXPECT_EQ(
      lines(readFile("bound.bnd")),
      (std::vector<std::string>{"ComputeZBoundary", "part.3df", "1.5", "bound.bnd", "no frame"}));
}

TEST_F(ExtLibs, ZBoundaryHandsTheStoredFrameToSetTransformation) {
  hostFolder(&kFull);
  writeFile("part.3df", "1\n");
  zBoundarySetFrame(2.5, {1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(zBoundaryCompute(nullptr, "part.3df", 0.25, "bound.bnd"), 1);
  EXPECT_EQ(lines(readFile("bound.bnd")),
            (std::vector<std::string>{"ComputeZBoundary", "part.3df", "0.25", "bound.bnd",
                                      "2.5 1 2 3 0 1 0 -1 0 0 0 0 1"}));
  // The run reset stores the unit frame again.
  extLibResetState();
  EXPECT_EQ(zBoundaryCompute(nullptr, "part.3df", 0.25, "bound.bnd"), 1);
  EXPECT_EQ(lines(readFile("bound.bnd")).back(), "1 0 0 0 1 0 0 0 1 0 0 0 1");
}

TEST_F(ExtLibs, MissingLibraryOrEntryGivesMinusOne) {
  writeFile("in", "5\n");
  const std::string nowhere = tempPath() + "/no-such-folder";
  for (const std::string& dir : {nowhere, kEmpty}) {
    SCOPED_TRACE(dir);
    hostFolder(&dir);
    qdtest::MessageCapture capture;
    EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), -1);
    EXPECT_EQ(zBoundaryCompute(nullptr, "in", 1.0, "bound.bnd"), -1);
    EXPECT_FALSE(fileExists("out.3df"));
    EXPECT_FALSE(fileExists("bound.bnd"));
    EXPECT_FALSE(qdtest::MessageCapture::sent(1100)) << "a missing library is no fault";
  }
}

TEST_F(ExtLibs, NoCallLeavesTheLibraryLoaded) {
  writeFile("in", "0\n");
  for (int i = 0; i < 1000; ++i) {
    hostFolder(&kFull);
    ASSERT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), 0);
    ASSERT_EQ(zBoundaryCompute(nullptr, "in", 1.0, "bound.bnd"), 0);
    hostFolder(&kEmpty);
    ASSERT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), -1);
    ASSERT_EQ(zBoundaryCompute(nullptr, "in", 1.0, "bound.bnd"), -1);
  }
  for (const std::string& lib : {kFull + "/qdx3dfdll.so", kFull + "/qdZbnd.so",
                                 kEmpty + "/qdx3dfdll.so", kEmpty + "/qdZbnd.so"}) {
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(h, nullptr) << lib;
    if (h != nullptr) dlclose(h);
  }
  // A library that the host itself holds stays loaded: the call took and gave back its own
  // reference only.
  void* held = dlopen((kFull + "/qdx3dfdll.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr);
  hostFolder(&kFull);
  EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), 0);
  void* still = dlopen((kFull + "/qdx3dfdll.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still != nullptr) dlclose(still);
  dlclose(held);
}

// A job's "*DLL_DIR" made the run load and execute a library from the folder the job names: "."
// was refused, but "/proc/self/cwd" or the job's absolute folder (the user's own, closed to
// others) ran the planted library's code. A job's folder is now never used, whatever it names:
// warning 1100 names the key and the host's option, and the run goes on with the host's folder.
TEST_F(ExtLibs, LibraryFolderOfTheJobIsNeverUsed) {
  std::filesystem::create_directory("libs");
  for (const char* name : {"qdx3dfdll.so", "qdZbnd.so"}) {
    std::filesystem::copy_file(kFull + "/" + name, name);
    std::filesystem::copy_file(kFull + "/" + name, std::string("libs/") + name);
  }
  writeFile("in", "4\n");
  const std::string dirs[] = {".",    "/proc/self/cwd",    tempPath(), tempPath() + "/",
                              "libs", tempPath() + "/libs"};
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    hostFolder(nullptr);  // the installed folder: no library there
    qdtest::MessageCapture capture;
    EXPECT_EQ(facetConvertFile("in", "out.3df", dir.c_str(), 0.01), -1);
    EXPECT_EQ(zBoundaryCompute(dir.c_str(), "in", 1.0, "bound.bnd"), -1);
    EXPECT_FALSE(fileExists("out.3df")) << "the library ran";
    EXPECT_FALSE(fileExists("bound.bnd")) << "the library ran";
    ASSERT_TRUE(qdtest::MessageCapture::sent(1100));
    EXPECT_EQ(qdtest::capturedMessages().front(), "1100,*DLL_DIR " + dir + kExtLibDirRefused);
  }
  // With the host's folder named, the job's folder is still refused and the host's is used.
  const std::string host = tempPath() + "/libs";
  hostFolder(&host);
  qdtest::MessageCapture capture;
  EXPECT_EQ(facetConvertFile("in", "out.3df", ".", 0.01), 4);
  EXPECT_TRUE(qdtest::MessageCapture::sent(1100));
}

// The host's folder is used only when it is absolute and it and the library belong to the user
// with no write permission for others; any other is refused with warning 1100 naming the
// library and the reason, and nothing of the library runs.
TEST_F(ExtLibs, HostFolderIsUsedOnlyWhenOwnedAbsoluteAndClosed) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::string dir;        // the folder the host names
    fs::perms folderPerms;  // given to the folder holding the copied library
    fs::perms filePerms;    // given to the library
    bool loads;
  };
  const fs::perms closed = fs::perms::owner_all;
  const fs::perms file = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
  const std::string abs = tempPath() + "/libs";
  const Case cases[] = {
      {"absolute, own, closed", abs, closed, file, true},
      {"absolute, own, readable by all", abs,
       closed | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec,
       file, true},
      {"relative", "libs", closed, file, false},
      {"folder writable by the group", abs, closed | fs::perms::group_write, file, false},
      {"folder writable by all", abs, fs::perms::all, file, false},
      {"library writable by others", abs, closed, file | fs::perms::others_write, false},
  };
  writeFile("in", "4\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("libs");
    std::filesystem::remove("out.3df");
    std::filesystem::remove("bound.bnd");
    fs::create_directory("libs");
    for (const char* name : {"qdx3dfdll.so", "qdZbnd.so"}) {
      const std::string lib = std::string("libs/") + name;
      fs::copy_file(kFull + "/" + name, lib);
      fs::permissions(lib, c.filePerms);
    }
    fs::permissions("libs", c.folderPerms);
    hostFolder(&c.dir);
    qdtest::MessageCapture capture;
    EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), c.loads ? 4 : -1);
    EXPECT_EQ(zBoundaryCompute(nullptr, "in", 1.0, "bound.bnd"), c.loads ? 4 : -1);
    EXPECT_EQ(fileExists("out.3df"), c.loads) << "the library ran";
    EXPECT_EQ(fileExists("bound.bnd"), c.loads) << "the library ran";
    EXPECT_EQ(qdtest::MessageCapture::sent(1100), !c.loads);
    if (!c.loads) {
      const std::string& text = qdtest::capturedMessages().front();
      EXPECT_EQ(text.rfind("1100," + c.dir + "/qdx3dfdll.so is not loaded: ", 0), 0u) << text;
    }
    fs::permissions("libs", closed);
  }
}

// The loader checked the library by its resolved path and then loaded the unresolved one: a file
// swapped in at the name between the check and the load ran inside the host. The checked file is
// now the one loaded: the swap (a rename over it, or a link put in its place) happens in the hook
// after every check, and the swapped-in library never runs while the checked one answers.
std::string swapFrom;  // the library the hook puts at the checked name
void swapLibrary(const char* path) {
  namespace fs = std::filesystem;
  if (swapFrom.front() == '@') {
    fs::remove(path);
    fs::create_symlink(swapFrom.substr(1), path);
  } else {
    fs::copy_file(swapFrom, std::string(path) + ".new");
    fs::rename(std::string(path) + ".new", path);
  }
}

TEST_F(ExtLibs, LibrarySwappedAfterTheChecksNeverRuns) {
  namespace fs = std::filesystem;
  const std::string planted = kFakeDir + "/planted/qdx3dfdll.so";
  const std::string swaps[] = {planted, "@" + planted};  // renamed over it; a link in its place
  writeFile("in", "4\n");
  for (const std::string& swap : swaps) {
    SCOPED_TRACE(swap);
    fs::remove_all("libs");
    fs::remove("out.3df");
    fs::create_directory("libs");
    fs::copy_file(kFull + "/qdx3dfdll.so", "libs/qdx3dfdll.so");
    const std::string host = tempPath() + "/libs";
    hostFolder(&host);
    swapFrom = swap;
    platLibSetCheckedHookForTest(swapLibrary);
    const int result = facetConvertFile("in", "out.3df", nullptr, 0.01);
    platLibSetCheckedHookForTest(nullptr);
    EXPECT_EQ(result, 4) << "the checked library answers";
    EXPECT_TRUE(fileExists("out.3df"));
    EXPECT_FALSE(fileExists("library-ran.marker")) << "the swapped-in library ran";
    EXPECT_EQ(readFile("libs/qdx3dfdll.so"), readFile(planted)) << "the swap took place";
  }
}

// Every folder from the library's up to the root is checked, not only its own: a folder above it
// that others may write (unless sticky) refuses the library, naming that folder; a library that
// is a link is refused; a link among the host's folders is followed to the folders it names,
// which are the ones checked.
TEST_F(ExtLibs, EveryFolderAboveTheLibraryIsChecked) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    fs::perms upPerms;    // of the folder above the library's
    bool libraryIsLink;   // the library file is a link to a good copy
    bool hostNamesALink;  // the host's folder is a link to the library's folder
    const char* refusal;  // the reason's start; null: loads
  };
  const fs::perms closed = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  const std::string up = fs::canonical(tempPath()).string() + "/up";
  const std::string above = "the folder " + up + " above it";
  const Case cases[] = {
      {"closed above", closed, false, false, nullptr},
      {"writable by all above", fs::perms::all, false, false, above.c_str()},
      {"writable by the group above", closed | fs::perms::group_write, false, false, above.c_str()},
      {"sticky and writable by all above", fs::perms::all | fs::perms::sticky_bit, false, false,
       nullptr},
      {"library is a link", closed, true, false, "a symbolic link"},
      {"host folder is a link", closed, false, true, nullptr},
      {"host folder is a link, writable by all above", fs::perms::all, false, true, above.c_str()},
  };
  writeFile("in", "4\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("up");
    fs::remove("via");
    fs::remove("out.3df");
    fs::create_directories("up/libs");
    fs::create_directory("good");
    fs::copy_file(kFull + "/qdx3dfdll.so", "good/qdx3dfdll.so", fs::copy_options::skip_existing);
    if (c.libraryIsLink) {
      fs::create_symlink(tempPath() + "/good/qdx3dfdll.so", "up/libs/qdx3dfdll.so");
    } else {
      fs::copy_file(kFull + "/qdx3dfdll.so", "up/libs/qdx3dfdll.so");
    }
    fs::permissions("up", c.upPerms);
    std::string host = tempPath() + "/up/libs";
    if (c.hostNamesALink) {
      fs::create_directory_symlink(host, "via");
      host = tempPath() + "/via";
    }
    hostFolder(&host);
    qdtest::MessageCapture capture;
    EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), c.refusal == nullptr ? 4 : -1);
    EXPECT_EQ(fileExists("out.3df"), c.refusal == nullptr) << "the library ran";
    ASSERT_EQ(qdtest::MessageCapture::sent(1100), c.refusal != nullptr);
    if (c.refusal != nullptr) {
      const std::string& text = qdtest::capturedMessages().front();
      EXPECT_EQ(text.rfind("1100," + host + "/qdx3dfdll.so is not loaded: " + c.refusal, 0), 0u)
          << text;
    }
    fs::permissions("up", fs::perms::owner_all);
  }
}

// The host's library folder named through a link that lies in a folder others may write: the
// check followed the link and examined only where it led, and another user could point it at a
// folder of his own once the checks were done. Such a link is refused, naming it and its folder
// (also where a link of the user's leads through it); a link in the user's own folders serves, and
// turned to the planted library right after the checks it still loads the checked one.
TEST_F(ExtLibs, ALinkOnTheWayToTheLibraryFolderIsJudgedWhereItLies) {
  namespace fs = std::filesystem;
  fs::create_directory("libs");
  fs::copy_file(kFull + "/qdx3dfdll.so", "libs/qdx3dfdll.so");
  fs::create_directory("open");
  fs::permissions("open", fs::perms::all);
  fs::create_directory_symlink(tempPath() + "/libs", "open/via");
  fs::create_directory_symlink(tempPath() + "/open/via", "mine-via-open");
  fs::create_directory_symlink(tempPath() + "/libs", "mine");
  const std::string refused = "the link " + tempPath() + "/open/via lies in the folder " +
                              tempPath() + "/open, which others may write and is not sticky: " +
                              "another user could point it at a library of his own";
  writeFile("in", "4\n");
  for (const char* named : {"open/via", "mine-via-open"}) {
    SCOPED_TRACE(named);
    const std::string host = tempPath() + "/" + named;
    hostFolder(&host);
    qdtest::MessageCapture capture;
    EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.01), -1);
    EXPECT_FALSE(fileExists("out.3df")) << "the library ran";
    ASSERT_TRUE(qdtest::MessageCapture::sent(1100));
    EXPECT_EQ(qdtest::capturedMessages().front(),
              "1100," + host + "/qdx3dfdll.so is not loaded: " + refused);
  }
  const std::string host = tempPath() + "/mine";
  hostFolder(&host);
  swapFrom = "@" + kFakeDir + "/planted";  // the link turned to the planted library's folder
  platLibSetCheckedHookForTest(+[](const char*) {
    fs::remove("mine");
    fs::create_directory_symlink(swapFrom.substr(1), "mine");
  });
  const int result = facetConvertFile("in", "out.3df", nullptr, 0.01);
  platLibSetCheckedHookForTest(nullptr);
  EXPECT_EQ(result, 4) << "the checked library answers";
  EXPECT_FALSE(fileExists("library-ran.marker")) << "the planted library ran";
  EXPECT_EQ(fs::read_symlink("mine").string(), kFakeDir + "/planted") << "the turn took place";
}

// Run by CTest with LD_LIBRARY_PATH naming the full fake folder and ending in an empty element,
// which the loader takes for the current folder (ExtLibLoaderPath.*); skipped in the plain run.
// A bare name found the library there and in the current folder; only the host's folder or the
// installed one is used now.
TEST(ExtLibLoaderPath, BareNameIsNeverLookedUpOnTheLoaderPath) {
  if (std::getenv("QDMILL_FAKE_EXT_ON_PATH") == nullptr) GTEST_SKIP() << "needs LD_LIBRARY_PATH";
  qdtest::ScopedTempDir dir;
  std::filesystem::copy_file(kFull + "/qdZbnd.so", "qdZbnd.so");
  writeFile("in", "6\n");
  unsetenv(kPlatExtLibDirVar);
  extLibResetState();
  EXPECT_EQ(zBoundaryCompute("", "in", 2.0, "bound.bnd"), -1);
  EXPECT_EQ(facetConvertFile("in", "out.3df", nullptr, 0.5), -1);
  EXPECT_FALSE(fileExists("bound.bnd"));
  EXPECT_FALSE(fileExists("out.3df"));
}

// ---- the machine position check ----------------------------------------------------------------

struct EntryCall {
  double args[7];
  int calls;
};
EntryCall lastCall{};

int acceptBelowTilt03(double x, double y, double z, double i, double j, double k, double value,
                      double* out) {
  lastCall = EntryCall{{x, y, z, i, j, k, value}, lastCall.calls + 1};
  if (out != nullptr) *out = 123.0;  // the entry may fill it; the check ignores it
  return std::acos(std::fmin(1.0, k)) < 0.3 ? 1 : 0;
}
int rejectAll(double, double, double, double, double, double, double, double*) { return 0; }

TEST_F(ExtLibs, MachineCheckWithoutEntryPutsNoLimit) {
  Point3D axis{std::sin(0.8), 0.0, std::cos(0.8)};
  const Point3D before = axis;
  EXPECT_EQ(machLimitCheck({1, 2, 3}, axis, 50.0), -1);
  EXPECT_EQ(machLimitAdjustAxis({1, 2, 3}, &axis, 50.0), -1);
  EXPECT_EQ(axis.x, before.x);
  EXPECT_EQ(axis.z, before.z);
  EXPECT_EQ(machLimitCheck({1, 2, 3}, {0, 0, 0}, 50.0), -1);  // no entry before the axis test
}

TEST_F(ExtLibs, MachineCheckAdjustsTheTiltToTheReachableLimit) {
  machLimitSetEntryForTest(acceptBelowTilt03);
  lastCall = EntryCall{};
  // The entry sees the point and unit axis in the NC frame (the identity here) and the value.
  EXPECT_EQ(machLimitCheck({1, 2, 3}, {0, 0, 2}, 42.0), 1);
  EXPECT_EQ(lastCall.calls, 1);
  const double want[7] = {1, 2, 3, 0, 0, 1, 42};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(lastCall.args[i], want[i]) << i;
  EXPECT_EQ(machLimitCheck({1, 2, 3}, {0, 0, 0}, 42.0), -2);

  struct Case {
    double tilt, azimuth;
    double wantTilt;
  };
  const Case cases[] = {{0.8, 0.0, 0.3}, {1.2, 2.0, 0.3}, {0.2, 1.0, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tilt);
    Point3D axis{std::sin(c.tilt) * std::cos(c.azimuth), std::sin(c.tilt) * std::sin(c.azimuth),
                 std::cos(c.tilt)};
    ASSERT_EQ(machLimitAdjustAxis({0, 0, 0}, &axis, 1.0), 1);
    const double tilt = std::acos(axis.z);
    EXPECT_NEAR(tilt, c.wantTilt, 0.001);
    EXPECT_LE(tilt, c.wantTilt + 1e-12);  // always a reachable axis
    EXPECT_NEAR(std::atan2(axis.y, axis.x), c.tilt > 0 ? c.azimuth : 0.0, 1e-9);  // same direction
    EXPECT_NEAR(std::hypot(std::hypot(axis.x, axis.y), axis.z), 1.0, 1e-12);
  }
  Point3D zero{0, 0, 0};
  EXPECT_EQ(machLimitAdjustAxis({0, 0, 0}, &zero, 1.0), -2);

  // Not even the vertical axis reachable: 0, the axis unchanged.
  machLimitSetEntryForTest(rejectAll);
  Point3D axis{0.6, 0.0, 0.8};
  EXPECT_EQ(machLimitAdjustAxis({0, 0, 0}, &axis, 1.0), 0);
  EXPECT_EQ(axis.x, 0.6);
  // The run reset removes the entry.
  extLibResetState();
  EXPECT_EQ(machLimitCheck({0, 0, 0}, {0, 0, 1}, 1.0), -1);
}

}  // namespace
