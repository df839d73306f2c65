// The readers of named files against paths that name no regular file: a FIFO without a writer
// (whose plain open waits for ever), a folder, an endless device (/dev/zero) and a link to a FIFO.
// Every reader refuses each at once with its own "cannot be opened" answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/global_params.h"
#include "framework/messages.h"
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
#include "support/mesh_gen.h"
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
      {"guideReadProfiles",
       [](const char* p) { return guideReadProfiles(p, nullptr, 0.01, 0, 0) == nullptr; }},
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
    named = named || t == std::string("1001,fifo: ").append(kPlatNotRegularWhy);
  }
  EXPECT_TRUE(named);
}

// The interrupt check of the tests below: counts its calls, answers `answer`.
int breakAnswer = 0;
int breakCalls = 0;
int countingBreak() {
  ++breakCalls;
  return breakAnswer;
}

// A boundary of one closed contour of n points on a circle of radius 50.
void writeLargeBoundary(const char* file, int n) {
  std::FILE* f = std::fopen(file, "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "**BND 1\n");
  for (int i = 0; i <= n; ++i) {
    const double a = 2 * M_PI * (i % n) / n;
    std::fprintf(f, "X%.6f Y%.6f Z0\n", 50 * std::cos(a), 50 * std::sin(a));
  }
  std::fprintf(f, "**END\n");
  std::fclose(f);
}

// A read of a large named file went on to its end whatever was asked meanwhile. Each reader now
// polls the interrupt check while it reads (more than once in a file of some MB: the read that
// is let run asks it again and again and still reads the whole file), and a stop asked ends the
// read at its first poll as a failed read that reports nothing of the file (the caller ends the
// run as stopped).
TEST_F(NamedFileReaders, LargeReadsPollTheStopRequest) {
  writeLargeBoundary("large.bnd", 150000);
  const qdtest::gen::Mesh terrain =
      qdtest::gen::terrain(150);  // some 45,000 triangles: 11 MB of text
  ASSERT_TRUE(qdtest::gen::writeStl("large.stl", terrain, qdtest::gen::Encoding::kText));
  ASSERT_TRUE(qdtest::gen::writeStl("large-bin.stl", terrain, qdtest::gen::Encoding::kBinary));
  struct Case {
    const char* what;
    // Reads the file; true when it read it whole (answer 0) or refused it as stopped (answer 1).
    std::function<bool(bool stopped)> read;
  };
  const int facets = static_cast<int>(terrain.tris.size());
  const auto stl = [facets](const char* file) {
    return [file, facets](bool stopped) {
      Tri3List* list = nullptr;
      const char* why = nullptr;
      const int r = stlReadFile(file, &list, &why);
      const bool whole = r == 1 && list != nullptr && list->count == facets;
      const bool refused = r == -2 && list == nullptr && std::string(why) == kStlStoppedWhy;
      lstBox3Free(list);
      return stopped ? refused : whole;
    };
  };
  const Case cases[] = {
      {"kontReadBnd",
       [](bool stopped) {
         Kont2D* k = kontReadBnd("large.bnd", 1, 0);
         const bool whole = k != nullptr && k->count >= 1000;
         kontFree(k);
         return stopped ? k == nullptr : whole;
       }},
      {"text STL", stl("large.stl")},
      {"binary STL", stl("large-bin.stl")},
      {"guideReadProfiles",
       [](bool stopped) {
         GuideCurve* c = guideReadProfiles("large.bnd", nullptr, 0.01, 0, 0);
         const bool whole = c != nullptr && c->next == nullptr && c->count >= 150000;
         guideFree(c);
         return stopped ? c == nullptr : whole;
       }},
      {"geoFileCopy",
       [](bool stopped) {
         const int r = geoFileCopy("large.bnd", "copy.out");
         return stopped ? r == -1 : r == 1 && geoFileSize("copy.out") == geoFileSize("large.bnd");
       }},
  };
  qdtest::MessageCapture capture;
  for (const Case& c : cases) {
    for (const int answer : {0, 1}) {
      breakAnswer = answer;
      breakCalls = 0;
      out3dSetBreakCheck(countingBreak);
      const bool ok = c.read(answer == 1);
      out3dSetBreakCheck(nullptr);
      EXPECT_TRUE(ok) << c.what << (answer == 1 ? ": not stopped" : ": not read whole");
      EXPECT_GE(breakCalls, answer == 0 ? 2 : 1) << c.what << ": the read did not poll";
    }
  }
  EXPECT_TRUE(qdtest::capturedMessages().empty()) << qdtest::capturedMessages().front();
}

}  // namespace
