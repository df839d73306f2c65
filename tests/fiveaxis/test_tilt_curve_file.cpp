// The tilt-curve and sync-line file readers: round trips through files the tests write, the line
// rules as tables of small files, pieces of long lines, the room a curve holds, allocation
// failure at every step, and the run's sync-line set.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cycles/run_reset.h"
#include "fiveaxis/sync_line_file.h"
#include "fiveaxis/tilt_curve_file.h"
#include "framework/memory.h"
#include "geometry/csys.h"
#include "geometry/msg_capture.h"
#include "support/temp_dir.h"

namespace {

using qdtest::writeFile;
using Points = std::vector<Point3D>;

std::string num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
std::string pointLine(const Point3D& p) {
  std::string s = "X";
  s.append(num(p.x)).append(" Y").append(num(p.y)).append(" Z").append(num(p.z));
  return s.append("\n");
}

// The curves of a list, in list order.
std::vector<Points> curvesOf(const TiltCurve* list) {
  std::vector<Points> out;
  for (const TiltCurve* c = list; c != nullptr; c = c->next) {
    EXPECT_LE(c->count, c->capacity);
    out.emplace_back(c->points, c->points + c->count);
  }
  return out;
}

struct ListDeleter {
  void operator()(TiltCurve* c) const { tiltCurveListFree(c); }
};
using CurvesPtr = std::unique_ptr<TiltCurve, ListDeleter>;

void expectSamePoints(const Points& got, const Points& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].x, want[i].x) << what << " point " << i;
    EXPECT_EQ(got[i].y, want[i].y) << what << " point " << i;
    EXPECT_EQ(got[i].z, want[i].z) << what << " point " << i;
  }
}

class TiltFiles : public qdtest::TempDirTest {
 protected:
  void SetUp() override { cyc3dResetRunState(nullptr); }
  void TearDown() override {
    memTestFailAt(0);
    cyc3dResetRunState(nullptr);
  }
};

// k boundary blocks written by the test come back as k curves with the same points, the block
// the file opens last first; a tool frame scaled by 2 doubles every coordinate.
TEST_F(TiltFiles, BoundaryBlocksRoundTripInReverseOrder) {
  std::mt19937 rng(73);
  std::uniform_real_distribution<double> coord(-500.0, 500.0);
  for (int k = 1; k <= 4; ++k) {
    std::vector<Points> blocks(k);
    std::string text;
    for (int b = 0; b < k; ++b) {
      text += "**BND\n";
      for (int i = 0; i < 1 + 3 * b; ++i) {
        blocks[b].push_back({coord(rng), coord(rng), coord(rng)});
        text += pointLine(blocks[b].back());
      }
      text += "**END\n";
    }
    writeFile("blocks.bnd", text);
    CurvesPtr list(tiltCurveRead("blocks.bnd"));
    const std::vector<Points> got = curvesOf(list.get());
    ASSERT_EQ(got.size(), static_cast<std::size_t>(k));
    for (int b = 0; b < k; ++b) {
      expectSamePoints(got[k - 1 - b], blocks[b], "k " + std::to_string(k));
    }
  }
  writeFile("scaled.bnd", "**BND\nX1.5 Y-2 Z3\n**END\n");
  ASSERT_EQ(csysMulScale(2.0), 1);
  CurvesPtr scaled(tiltCurveRead("scaled.bnd"));
  ASSERT_EQ(curvesOf(scaled.get()).size(), 1u);
  expectSamePoints(curvesOf(scaled.get())[0], {{3, -4, 6}}, "scaled");
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<Points> curves;  // in list order: the file's last curve first
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TiltCurveLines : public TiltFiles, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TiltCurveLines, ReadAsTheLineRulesSay) {
  const LineCase& c = GetParam();
  writeFile("c.tc", c.text);
  CurvesPtr list(tiltCurveRead("c.tc"));
  const std::vector<Points> got = curvesOf(list.get());
  ASSERT_EQ(got.size(), c.curves.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    expectSamePoints(got[i], c.curves[i], "curve " + std::to_string(i));
  }
}

const std::string kPad1023 = "X1 Y1 Z1" + std::string(1023 - 8, ' ');

INSTANTIATE_TEST_SUITE_P(
    Cases, TiltCurveLines,
    ::testing::Values(
        LineCase{"EndIsSkipped", "**BND\nX1 Y2 Z3\n**END\n", {{{1, 2, 3}}}},
        LineCase{"WordThatOnlyBeginsWithEndOpensACurve",
                 "**BND\nX1 Y1 Z1\n**ENDX\nX2 Y2 Z2\n",
                 {{{2, 2, 2}}, {{1, 1, 1}}}},
        LineCase{
            "AnyStarWordOpensACurve", "*\nX1\n  \t*curve two\nX2\n", {{{2, 0, 0}}, {{1, 0, 0}}}},
        LineCase{"MissingLetterKeepsThePreviousValue",
                 "**BND\nY2\nX1 Z5\nZ7\n",
                 {{{0, 2, 0}, {1, 2, 5}, {1, 2, 7}}}},
        LineCase{
            "EveryCurveStartsFromZero", "**BND\nX1 Y1 Z1\n**BND\nZ4\n", {{{0, 0, 4}}, {{1, 1, 1}}}},
        LineCase{"BlankLinesAreSkipped", "**BND\n\n   \nX1 Y1 Z1\n", {{{1, 1, 1}}}},
        LineCase{"ByteOrderMarkIsNoError", "\xef\xbb\xbf**BND\nX1 Y1 Z1\n", {{{1, 1, 1}}}},
        LineCase{"FirstOccurrenceOfALetterCounts", "**BND\nX1 X2 Y 3\n", {{{1, 3, 0}}}},
        LineCase{"CarriageReturns", "**BND\r\nX1 Y2 Z3\r\n**END\r\n", {{{1, 2, 3}}}},
        // A line is read whole, whatever its length: its first letters count.
        LineCase{"LongLineIsReadWhole", "**BND\n" + kPad1023 + "X5 Y6 Z7\n", {{{1, 1, 1}}}},
        LineCase{"LongLineEndingInAStarWordIsAPoint",
                 "**BND\n" + kPad1023 + "**BND\nX4\n",
                 {{{1, 1, 1}, {4, 1, 1}}}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// CR alone ends a line as LF does, in the count of pieces too: a file without one LF, of more
// points than a curve's first room, keeps every point.
TEST_F(TiltFiles, CarriageReturnsAloneKeepEveryPoint) {
  std::string text = "**BND\r";
  for (int i = 1; i <= 40; ++i) text.append("X").append(std::to_string(i)).append("\r");
  writeFile("cr.tc", text);
  EXPECT_GE(tiltCountLines("cr.tc"), 41);
  CurvesPtr list(tiltCurveRead("cr.tc"));
  const std::vector<Points> got = curvesOf(list.get());
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 40u);
  EXPECT_EQ(got[0].back().x, 40.0);
}

// A damaged file gives no list: each of these lines was once passed over, so that a file whose
// every point was unusable, or that ended in an empty curve, gave curves without points.
TEST_F(TiltFiles, DamagedFilesGiveNoList) {
  const std::string damaged[] = {
      "X9 Y9 Z9\n**BND\nX1 Y2 Z3\n",             // a point before the first curve
      "**BND\nremark\nX1 Y1 Z1\n",               // a line without a letter
      "**BND\nZ3 XA1 Y-2\n",                     // a letter followed by no number
      "**BND\nX-inf Y1\n",                       // not finite
      "**BND\nX nan\n",                          // not finite
      "**BND\nX1e9\n",                           // beyond any machine's travel
      "**BND\nX1,5 Y2 Z3\n",                     // a decimal comma
      "**BND\nX1 Y2 Z3\n**END\n**BND\n**END\n",  // the last curve without a point
      "**BND\n**END\n**BND\nX1\n**END\n",        // a curve without a point
      std::string("**BND\nX1 Y\0 Z3\n", 15),     // a NUL byte
  };
  for (const std::string& text : damaged) {
    writeFile("d.tc", text);
    EXPECT_EQ(tiltCurveRead("d.tc"), nullptr) << text;
  }
}

// No list for a file that gives no curve; the count of pieces says -1 for no file.
TEST_F(TiltFiles, NoListWithoutACurve) {
  writeFile("empty.tc", "");
  writeFile("points.tc", "X1 Y2 Z3\nX4 Y5 Z6\n");
  writeFile("blank.tc", "\n\n");
  for (const char* name : {static_cast<const char*>(nullptr), "", "missing.tc", "empty.tc",
                           "points.tc", "blank.tc", "."}) {
    EXPECT_EQ(tiltCurveRead(name), nullptr) << (name ? name : "null");
  }
  EXPECT_EQ(tiltCountLines(nullptr), -1);
  EXPECT_EQ(tiltCountLines(""), -1);
  EXPECT_EQ(tiltCountLines("missing.tc"), -1);
  EXPECT_EQ(tiltCountLines("."), -1);
}

// Lines are counted in pieces of at most 1023 characters.
TEST_F(TiltFiles, CountsPiecesOfLines) {
  const struct {
    std::string text;
    int pieces;
  } cases[] = {
      {"", 0},
      {"a\nb\n", 2},
      {"a\nb", 2},
      {std::string(1022, 'a') + "\n", 1},
      {std::string(1023, 'a') + "\n", 2},  // the line feed is a piece of its own
      {std::string(1024, 'a') + "\n", 2},
      {std::string(2046, 'a') + "\n", 3},
      {std::string(2047, 'a'), 3},
  };
  for (const auto& c : cases) {
    writeFile("n.tc", c.text);
    EXPECT_EQ(tiltCountLines("n.tc"), c.pieces) << c.text.size() << " characters";
  }
}

// Numbers are read as in the "C" locale whatever locale the host set.
TEST_F(TiltFiles, NumbersIgnoreTheHostLocale) {
  if (std::setlocale(LC_ALL, "de_DE.utf8") == nullptr &&
      std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no German locale here";
  }
  writeFile("c.tc", "**BND\nX1.5 Y-2.25 Z1e1\n");
  writeFile("s.syn", "*SYNC\nx0.5 y1.5 z0 X2.5 Y3.5 Z0\n");
  CurvesPtr list(tiltCurveRead("c.tc"));
  SyncLine line{};
  const int n = syncLineRead("s.syn", &line, 4);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(curvesOf(list.get()).size(), 1u);
  expectSamePoints(curvesOf(list.get())[0], {{1.5, -2.25, 10}}, "curve");
  ASSERT_EQ(n, 1);
  EXPECT_EQ(line.start.x, 0.5);
  EXPECT_EQ(line.end.y, 3.5);
}

// Every curve used to reserve room for the file's whole line count: 1,000 curves of a
// 12,000-line file held room for 12 million points. The room now follows the points.
TEST_F(TiltFiles, RoomFollowsThePoints) {
  std::string text;
  for (int c = 0; c < 1000; ++c) {
    text += "**BND\n";
    for (int i = 0; i < 10; ++i) text += pointLine({double(c), double(i), 0});
    text += "**END\n";
  }
  text += "**BND\n";
  for (int i = 0; i < 5000; ++i) text += pointLine({double(i), 0, 1});
  writeFile("many.bnd", text);
  CurvesPtr list(tiltCurveRead("many.bnd"));
  long points = 0, room = 0;
  int curves = 0;
  for (const TiltCurve* c = list.get(); c != nullptr; c = c->next) {
    ++curves;
    points += c->count;
    room += c->capacity;
    ASSERT_LE(c->count, c->capacity);
    EXPECT_LT(c->capacity, 2 * c->count + 16);
  }
  EXPECT_EQ(curves, 1001);
  EXPECT_EQ(points, 1000 * 10 + 5000);
  EXPECT_LT(room, 2 * points);
  EXPECT_EQ(list->count, 5000);
  EXPECT_EQ(list->points[4999].x, 4999.0);
}

// Memory running out at any allocation gives no list and leaks nothing (LeakSanitizer); the
// same for the run's sync-line set.
TEST_F(TiltFiles, AllocationFailureAtEveryStep) {
  std::string text;
  for (int c = 0; c < 3; ++c) {
    text += "**BND\n";
    for (int i = 0; i < 40; ++i) text += pointLine({double(c), double(i), 0});
  }
  writeFile("three.bnd", text);
  int n = 1;
  for (; n < 100; ++n) {
    memTestFailAt(n);
    TiltCurve* list = tiltCurveRead("three.bnd");
    memTestFailAt(0);
    if (list != nullptr) {
      EXPECT_EQ(curvesOf(list).size(), 3u);
      tiltCurveListFree(list);
      break;
    }
  }
  EXPECT_GT(n, 6) << "three curves and their growth each allocate";
  EXPECT_LT(n, 100);

  writeFile("s.syn", "*SYNC\nx0 X1\n");
  memTestFailAt(1);
  EXPECT_EQ(syncLinesKeep("s.syn", kSyncLineRoom), -1);
  EXPECT_EQ(syncLinesKept(nullptr), nullptr);
  EXPECT_EQ(syncLinesKeep("s.syn", kSyncLineRoom), 1);
}

// ---- sync lines ---------------------------------------------------------------------------------

std::string tableLine(const SyncLine& l) {
  std::string s = "x";
  s.append(num(l.start.x)).append(" y").append(num(l.start.y)).append(" z").append(num(l.start.z));
  s.append(" X").append(num(l.end.x)).append(" Y").append(num(l.end.y)).append(" Z");
  return s.append(num(l.end.z)).append("\n");
}
void expectSameLine(const SyncLine& got, const SyncLine& want, int i) {
  expectSamePoints({got.start, got.end}, {want.start, want.end}, "line " + std::to_string(i));
}

// A table of n lines read with room for n - 1, n and n + 1: the lines come back in order; the
// room filled sends warning 691, even when no line is left over.
TEST_F(TiltFiles, TableRoundTripAndItsRoom) {
  std::mt19937 rng(691);
  std::uniform_real_distribution<double> coord(-100.0, 100.0);
  constexpr int kLines = 7;
  std::vector<SyncLine> want(kLines);
  std::string text = "*SYNC\n";
  for (SyncLine& l : want) {
    l = {{coord(rng), coord(rng), coord(rng)}, {coord(rng), coord(rng), coord(rng)}};
    text += tableLine(l);
  }
  writeFile("t.syn", text);
  EXPECT_EQ(syncLineFileIsTable("t.syn"), 1);
  for (int room : {kLines - 1, kLines, kLines + 1}) {
    SCOPED_TRACE(room);
    qdtest::MessageCapture capture;
    std::vector<SyncLine> got(room);
    const int n = syncLineRead("t.syn", got.data(), room);
    ASSERT_EQ(n, room > kLines ? kLines : room);
    for (int i = 0; i < n; ++i) expectSameLine(got[i], want[i], i);
    EXPECT_EQ(qdtest::MessageCapture::sent(kSyncMsgRestricted), room <= kLines);
    if (room <= kLines) {
      EXPECT_EQ(qdtest::capturedMessages(),
                std::vector<std::string>{"691," + std::to_string(room)});
    }
  }
}

struct SyncCase {
  const char* name;
  std::string text;
  int room;
  std::vector<SyncLine> lines;  // expected, as many as the result
  bool warned;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class SyncLineFiles : public TiltFiles, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(SyncLineFiles, ReadAsTheLineRulesSay) {
  const SyncCase& c = GetParam();
  writeFile("s.syn", c.text);
  qdtest::MessageCapture capture;
  std::vector<SyncLine> got(c.room + 1, SyncLine{{-7, -7, -7}, {-7, -7, -7}});
  ASSERT_EQ(syncLineRead("s.syn", got.data(), c.room), static_cast<int>(c.lines.size()));
  for (std::size_t i = 0; i < c.lines.size(); ++i) expectSameLine(got[i], c.lines[i], int(i));
  EXPECT_EQ(qdtest::MessageCapture::sent(kSyncMsgRestricted), c.warned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncLineFiles,
    ::testing::Values(SyncCase{"SynInACommentSelectsTheTable",
                               "# see *SYN below\nx1 X2\n",
                               10,
                               {{{1, 0, 0}, {2, 0, 0}}},
                               false},
                      SyncCase{"TableSkipsStarWordsAndBlankLines",
                               "*SYNC\n\n  *note x5\nx1 y2 z3 X4 Y5 Z6\n   \n",
                               10,
                               {{{1, 2, 3}, {4, 5, 6}}},
                               false},
                      SyncCase{"TableKeepsThePreviousValues",
                               "*SYNC\nx1 y2 X3 Y4 Z9\nx5 Y8\n",
                               10,
                               {{{1, 2, 0}, {3, 4, 9}}, {{5, 2, 0}, {3, 8, 9}}},
                               false},
                      SyncCase{"BlockRunsFromItsFirstPointToItsLast",
                               "**BND\nX0 Y0 Z1\nX5 Y5 Z1\nX9 Y1 Z2\n**END\n",
                               10,
                               {{{0, 0, 1}, {9, 1, 2}}},
                               false},
                      SyncCase{"BlockOfOnePointGivesAZeroLengthLine",
                               "**BND\nX3 Y4 Z5\n**END\n",
                               10,
                               {{{3, 4, 5}, {3, 4, 5}}},
                               false},
                      SyncCase{"PointsBeforeTheFirstBlockBeginIt",
                               "X1 Y1\nX2 Y2\n**END\n**BND\nX7\n**END\n",
                               10,
                               {{{1, 1, 0}, {2, 2, 0}}, {{7, 0, 0}, {7, 0, 0}}},
                               false},
                      // A block without a point used to be stored with whatever its slot held.
                      SyncCase{"BlockWithoutPointsGivesNoLine",
                               "**BND\n**END\n**END\n**BND\nX1\n**END\n",
                               10,
                               {{{1, 0, 0}, {1, 0, 0}}},
                               false},
                      SyncCase{"BlocksBeyondTheRoomWarn",
                               "**BND\nX1\n**END\n**BND\nX2\n**END\n**BND\nX3\n**END\n",
                               2,
                               {{{1, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {2, 0, 0}}},
                               true},
                      SyncCase{"BlocksFillingTheRoomExactlyDoNotWarn",
                               "**BND\nX1\n**END\n**BND\nX2\n**END\n",
                               2,
                               {{{1, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {2, 0, 0}}},
                               false},
                      // A line is read whole, whatever its length: its first letters count.
                      SyncCase{"LongTableLineIsReadWhole",
                               "*SYNC\nx1 X2" + std::string(255 - 5, ' ') + "x3 X4\n",
                               10,
                               {{{1, 0, 0}, {2, 0, 0}}},
                               false},
                      SyncCase{"ByteOrderMarkIsNoError",
                               "\xef\xbb\xbf**BND\nX3 Y4 Z5\n**END\n",
                               10,
                               {{{3, 4, 5}, {3, 4, 5}}},
                               false},
                      SyncCase{"EmptyFile", "", 10, {}, false}),
    [](const ::testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// A damaged file is refused (kSyncFileDamaged), never read in part: a file of random bytes once
// gave no line, and the run went on without the splits it asked for.
TEST_F(TiltFiles, DamagedSyncFilesAreRefused) {
  const std::string damaged[] = {
      "**BND\nX1\n**END\n**BND\nX2\n",       // a block without its end
      "**BND\nX1\n**BND\nX2\n**END\n",       // a block opened inside another
      "**BND\nfrom here to there\n**END\n",  // a line without a letter
      "**BND\nXnan Y1\n**END\n",             // not finite
      "**BND\nX1,5 Y1\n**END\n",             // a decimal comma
      "*SYNC\nx1 X2\nfrom here to there\n",  // a table line without a letter
      "*SYNC\nx1 Xinf\n",                    // not finite
      std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\x10\x20\n", 11),  // bytes with a NUL
  };
  for (const std::string& text : damaged) {
    writeFile("d.syn", text);
    SyncLine lines[4]{};
    EXPECT_EQ(syncLineRead("d.syn", lines, 4), kSyncFileDamaged) << text;
    EXPECT_EQ(syncLinesKeep("d.syn", 4), 0) << text;
  }
}

TEST_F(TiltFiles, SyncFileErrors) {
  SyncLine line{};
  EXPECT_EQ(syncLineRead(nullptr, &line, 1), 0);
  EXPECT_EQ(syncLineRead("", &line, 1), 0);
  EXPECT_EQ(syncLineRead("missing.syn", &line, 1), -1);
  EXPECT_EQ(syncLineReadBnd("missing.syn", &line, 1), -1);
  EXPECT_EQ(syncLineFileIsTable("missing.syn"), 0);
  EXPECT_EQ(syncLineRead(".", &line, 1), -1) << "a folder is no file";
}

// The run's set: kept until dropped or until the next run starts.
TEST_F(TiltFiles, RunSetIsKeptUntilTheNextRun) {
  writeFile("s.bnd", "**BND\nX1 Y2 Z3\nX4 Y5 Z6\n**END\n");
  ASSERT_EQ(syncLinesKeep("s.bnd", kSyncLineRoom), 1);
  int count = 0;
  const SyncLine* lines = syncLinesKept(&count);
  ASSERT_NE(lines, nullptr);
  ASSERT_EQ(count, 1);
  expectSameLine(lines[0], {{1, 2, 3}, {4, 5, 6}}, 0);
  EXPECT_EQ(syncLinesKeep("missing.syn", kSyncLineRoom), 0);
  EXPECT_EQ(syncLinesKept(&count), nullptr) << "a new reading replaces the old set";
  ASSERT_EQ(syncLinesKeep("s.bnd", kSyncLineRoom), 1);
  cyc3dResetRunState(nullptr);
  EXPECT_EQ(syncLinesKept(&count), nullptr);
  EXPECT_EQ(count, 0);
}

}  // namespace
