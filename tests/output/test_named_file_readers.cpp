// The readers of named files against paths that name no regular file: a FIFO without a writer
// (whose plain open waits for ever), a folder, an endless device (/dev/zero) and a link to a FIFO.
// Every reader refuses each at once with its own "cannot be opened" answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/global_params.h"
#include "framework/platform.h"
#include "geometry/dbl_list_ops.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/guide_curve.h"
#include "geometry/kont_files.h"
#include "geometry/lists.h"
#include "geometry/msg_capture.h"
#include "geometry/vec.h"
#include "model/stl_file.h"
#include "support/temp_dir.h"
#include "zlevel/bnd_merge.h"
#include "zlevel/drop_net.h"
#include "zlevel/zlevel_list.h"
#include "zlevel/zpath.h"
#include "zlevel/zpath_file.h"

namespace {

// One reader: true when it refused the path (its "cannot be opened" answer).
struct Reader {
  const char* name;
  std::function<bool(const char*)> refuses;
};

const std::vector<Reader>& readers() {
  static const std::vector<Reader> all = {
      {"kontReadBnd",
       [](const char* p) {
         Kont2D* k = kontReadBnd(p, 1, 0);
         const bool refused = k == nullptr && geoErrCode() == -29;
         kontFree(k);
         return refused;
       }},
      {"geoFileExists", [](const char* p) { return geoFileExists(p) == 0; }},
      {"geoFileCopy", [](const char* p) { return geoFileCopy(p, "copy.out") == -1; }},
      {"geoFileSize", [](const char* p) { return geoFileSize(p) == -1; }},
      {"g2dFileLineCount", [](const char* p) { return g2dFileLineCount(p) == -1; }},
      {"guideCountItems", [](const char* p) { return guideCountItems(p) == -1; }},
      {"stlReadFile",
       [](const char* p) {
         Tri3List* list = nullptr;
         const char* why = nullptr;
         const int r = stlReadFile(p, &list, &why);
         return r == -2 && list == nullptr && why != nullptr &&
                std::string(why) == kPlatNotRegularWhy;
       }},
      {"zpathListRead",
       [](const char* p) {
         ZPathList* l = zpathListRead(p);
         zpathListFree(l);
         return l == nullptr;
       }},
      {"zlevLoad",
       [](const char* p) {
         ZLevelList* l = zlevLoad(p);
         zlevFree(l);
         return l == nullptr;
       }},
      {"dropNetLoad",
       [](const char* p) {
         DropNet* n = dropNetLoad(p);
         dropNetFree(n);
         return n == nullptr;
       }},
      {"bndMergeFile", [](const char* p) { return bndMergeFile(p, 0, "merged.out") == 0; }},
      {"parCfgRead", [](const char* p) { return parCfgRead(p) == 0; }},
  };
  return all;
}

class NamedFileReaders : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    // A reader that waits on the FIFO or reads the device for ever ends the test here.
    alarm(60);
  }
  void TearDown() override { alarm(0); }
};

// A "*BOUNDARY" naming a FIFO blocked the run for ever in its open, /dev/zero spun for ever, and
// neither stopped on a signal. Every reader of a named file now opens only a regular file.
TEST_F(NamedFileReaders, RefuseWhatIsNoRegularFileAtOnce) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("folder", 0755), 0);
  ASSERT_EQ(symlink("fifo", "link-to-fifo"), 0);
  std::vector<std::string> paths = {"fifo", "folder", "link-to-fifo"};
  if (access("/dev/zero", R_OK) == 0) paths.emplace_back("/dev/zero");
  qdtest::MessageCapture capture;
  for (const std::string& path : paths) {
    for (const Reader& r : readers()) {
      EXPECT_TRUE(r.refuses(path.c_str())) << r.name << " read " << path;
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  }
  EXPECT_FALSE(qdtest::fileExists("copy.out")) << "a copy of no regular file was made";
  // The boundary reader names the file it refused.
  bool named = false;
  for (const std::string& t : qdtest::capturedMessages()) {
    named = named || t == std::string("1001,fifo: ") + kPlatNotRegularWhy;
  }
  EXPECT_TRUE(named);
}

}  // namespace
