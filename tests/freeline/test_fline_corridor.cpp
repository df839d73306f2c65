// The corridor record: insertion and merging against a sorted-vector model, growth (a record of
// room 0 or 1 included), scaling to degrees and back, and the two dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "freeline/fline_corridor.h"
#include "support/temp_dir.h"

namespace {

// One corridor sample as plain values, so the record and the sorted-vector model can be compared
// field by field.
struct Entry {
  double para, lower, upper, out;
  int flag;
};

// Copies the first Count entries of the five parallel arrays. Entries between Count and MaxCount
// are never read.
std::vector<Entry> entries(const FreeLineCorridor* c) {
  std::vector<Entry> e;
  for (int i = 0; i < c->Count; ++i) {
    e.push_back({c->Para[i], c->Plower[i], c->Pupper[i], c->Pout[i], c->InsertedFlags[i]});
  }
  return e;
}

// The model: the sorted list with its own insertion rule, bounds by linear interpolation.
void modelInsert(std::vector<Entry>& m, double x, double y) {
  // If no entry lies clearly below x, pos stays 0 and the new point goes first.
  std::size_t pos = 0;
  // Scans from the back for the last entry more than 0.00001 below x. An equal parameter therefore
  // goes before its equal: with paras {0, 2, 4} and x = 2, entry 4 and entry 2 fail the test and
  // entry 0 passes, so pos is 1.
  for (std::size_t i = m.size(); i-- > 0;) {
    if (m[i].para < x - 0.00001) {
      pos = i + 1;
      break;
    }
  }
  // A model insertion always carries flag 1 and the given y as out. Its bounds are filled in
  // below.
  Entry e{x, 0.0, 0.0, y, 1};
  // Both end cases read m[0] or m.back(), so m must not be empty. Every caller here starts from a
  // non-empty record.
  if (pos == 0) {
    e.lower = m[0].lower;
    e.upper = m[0].upper;
  } else if (pos == m.size()) {
    e.lower = m.back().lower;
    e.upper = m.back().upper;
  } else {
    const Entry& a = m[pos - 1];
    const Entry& b = m[pos];
    // b.para is at least x - 0.00001 and a.para is below that, so the divisor is positive. For
    // a.para = 2, b.para = 4 and x = 3, t is 0.5 and the bounds lie midway.
    const double t = (x - a.para) / (b.para - a.para);
    e.lower = a.lower + t * (b.lower - a.lower);
    e.upper = a.upper + t * (b.upper - a.upper);
  }
  m.insert(m.begin() + static_cast<long>(pos), e);
}

// Paras run 0, 2, 4, …, lower bounds fall by 0.5 per sample, upper bounds are 3 + sin(i), and out
// is 1 throughout. Room comes from flineCorridorNew.
FreeLineCorridor* sampleRecord(int n) {
  FreeLineCorridor* c = flineCorridorNew(n);
  for (int i = 0; i < n; ++i) {
    c->Para[i] = 2.0 * i;
    c->Plower[i] = -1.0 - 0.5 * i;
    c->Pupper[i] = 3.0 + std::sin(i);
    c->Pout[i] = 1.0;
  }
  return c;
}

}  // namespace

TEST(FlineCorridor, NewHasRoomForFourTimesItsSamples) {
  FreeLineCorridor* c = flineCorridorNew(5);
  ASSERT_NE(c, nullptr);
  // Five samples give room 20.
  EXPECT_EQ(c->MaxCount, 20);
  EXPECT_EQ(c->Count, 5);
  EXPECT_EQ(c->Eps, 0.05);
  EXPECT_EQ(c->Inserted, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c->Para[i], 0.0);
    EXPECT_EQ(c->InsertedFlags[i], 0);
  }
  flineCorridorFree(c);
  // Freeing a null record is accepted.
  flineCorridorFree(nullptr);
  // A record of zero samples is refused.
  EXPECT_EQ(flineCorridorNew(0), nullptr);
  // Every allocation of the six may fail; none leaks.
  for (int k = 1; k <= 6; ++k) {
    // Makes the k-th allocation fail. For each of the six, New must return null.
    memTestFailAt(k);
    EXPECT_EQ(flineCorridorNew(3), nullptr) << k;
  }
  // Setting 0 ends the injected failures. The later calls that must succeed rely on this.
  memTestFailAt(0);
}

TEST(FlineCorridor, RandomInsertionsFollowTheSortedModel) {
  // A fixed seed keeps the sixty insertions identical from run to run.
  std::mt19937 rng(51);
  std::uniform_real_distribution<double> where(-5.0, 25.0);
  for (int trial = 0; trial < 20; ++trial) {
    FreeLineCorridor* c = sampleRecord(4);
    // Room equals Count, so the first insertion already has to grow the record.
    c->MaxCount = 4;  // full at once: every kind of growth is exercised
    std::vector<Entry> model = entries(c);
    for (int k = 0; k < 60; ++k) {
      // Now and then an existing parameter again, which goes before its equal.
      const double x = k % 7 == 3 ? model[rng() % model.size()].para : where(rng);
      ASSERT_EQ(flineCorridorInsert(c, x, 0.25 * k), 1);
      modelInsert(model, x, 0.25 * k);
    }
    const std::vector<Entry> got = entries(c);
    ASSERT_EQ(got.size(), model.size());
    int flags = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Parameters must match exactly. The interpolated bounds get a tolerance of 1e-12.
      EXPECT_EQ(got[i].para, model[i].para) << i;
      EXPECT_NEAR(got[i].lower, model[i].lower, 1e-12) << i;
      EXPECT_NEAR(got[i].upper, model[i].upper, 1e-12) << i;
      EXPECT_EQ(got[i].out, model[i].out) << i;
      EXPECT_EQ(got[i].flag, model[i].flag) << i;
      if (i > 0) {
        EXPECT_LE(got[i - 1].para, got[i].para);
      }
      flags += got[i].flag;
    }
    // The original samples start with flag 0, so Inserted must equal the number of insertions.
    EXPECT_EQ(c->Inserted, flags);
    EXPECT_GE(c->MaxCount, c->Count);
    flineCorridorFree(c);
  }
}

TEST(FlineCorridor, FullRecordGrowsByHalfAndTinyRecordsGrowAtAll) {
  struct Case {
    int room;
    int grown;
  } cases[] = {{8, 12}, {1, 4}, {0, 4}, {3, 4}, {4, 6}};
  for (const Case& k : cases) {
    FreeLineCorridor* c = sampleRecord(1);
    // Gives enough room for the filler insertions before MaxCount is overwritten.
    ASSERT_EQ(flineCorridorGrow(c, 8), 1);
    // Fills the record up to k.room entries at parameters 2, 4, ….
    for (int i = 1; i < k.room; ++i) flineCorridorInsert(c, 2.0 * i, 0.0);
    // Trims the count to the declared room, so the record is exactly full. For room 0 this leaves
    // it empty.
    c->Count = std::min(c->Count, k.room);
    c->MaxCount = k.room;  // the room a caller's record may come with
    // A parameter beyond all samples forces growth, and the new entry must land last.
    ASSERT_EQ(flineCorridorInsert(c, 100.0, 5.0), 1) << k.room;
    EXPECT_EQ(c->MaxCount, k.grown) << k.room;
    EXPECT_EQ(c->Para[c->Count - 1], 100.0);
    flineCorridorFree(c);
  }
  // A failed reallocation keeps the record usable at its old room.
  FreeLineCorridor* c = sampleRecord(2);
  c->MaxCount = 2;
  // The third allocation fails during growth. Insert returns -1 and leaves the room and count as
  // they were.
  memTestFailAt(3);
  EXPECT_EQ(flineCorridorInsert(c, 1.0, 0.0), -1);
  memTestFailAt(0);
  EXPECT_EQ(c->MaxCount, 2);
  EXPECT_EQ(c->Count, 2);
  EXPECT_EQ(flineCorridorInsert(c, 1.0, 0.0), 1);
  EXPECT_EQ(flineCorridorInsert(nullptr, 1.0, 0.0), -1);
  flineCorridorFree(c);
}

TEST(FlineCorridor, InsertAtTheEndsCopiesTheNeighboursBounds) {
  FreeLineCorridor* c = sampleRecord(3);
  ASSERT_EQ(flineCorridorInsert(c, -1.0, 7.0), 1);
  EXPECT_EQ(c->Para[0], -1.0);
  // A point before the first sample copies that sample's bounds instead of extrapolating.
  EXPECT_EQ(c->Plower[0], c->Plower[1]);
  EXPECT_EQ(c->Pupper[0], c->Pupper[1]);
  ASSERT_EQ(flineCorridorInsert(c, 50.0, 7.0), 1);
  // The same rule applies at the far end: index 4 copies index 3.
  EXPECT_EQ(c->Plower[4], c->Plower[3]);
  EXPECT_EQ(c->Inserted, 2);
  flineCorridorFree(c);
}

TEST(FlineCorridor, ScaleToDegreesAndBackKeepsEverything) {
  FreeLineCorridor* c = sampleRecord(9);
  const std::vector<Entry> before = entries(c);
  // Scaling returns the number of entries it touched.
  EXPECT_EQ(flineCorridorScale(c, kVecRadToDeg), 9);
  // The constant is 180 / pi, the radian-to-degree factor.
  EXPECT_NEAR(c->Plower[2], before[2].lower * 57.29577951308232, 1e-12);
  EXPECT_EQ(flineCorridorScale(c, kVecDegToRad), 9);
  const std::vector<Entry> after = entries(c);
  for (int i = 0; i < 9; ++i) {
    // Parameters pass through both scalings exactly unchanged.
    EXPECT_EQ(after[i].para, before[i].para);
    // The tolerance is relative, because the bounds grow with the sample index.
    EXPECT_NEAR(after[i].lower, before[i].lower, 1e-14 * (1 + std::fabs(before[i].lower)));
    EXPECT_NEAR(after[i].upper, before[i].upper, 1e-14 * (1 + std::fabs(before[i].upper)));
    EXPECT_NEAR(after[i].out, before[i].out, 1e-14);
  }
  flineCorridorFree(c);
}

namespace {

// The merge's model: walk samples and points in parameter order.
std::vector<Entry> modelMerge(const std::vector<Entry>& s, const std::vector<double>& pts,
                              double eps) {
  // Points come in triples. Only the first two values of each are read.
  const int n = static_cast<int>(pts.size() / 3);
  auto px = [&](int a) { return pts[3 * a]; };
  auto py = [&](int a) { return pts[3 * a + 1]; };
  // Out value at t on the point segment from a - 1 to a, by linear interpolation.
  auto on = [&](int a, double t) {
    return py(a - 1) + (py(a) - py(a - 1)) * (t - px(a - 1)) / (px(a) - px(a - 1));
  };
  // The first entry keeps sample 0's bounds and flag but takes the first point's y. The test
  // checks this as Pout[0] == pts[1].
  std::vector<Entry> m{{s[0].para, s[0].lower, s[0].upper, py(0), s[0].flag}};
  int a = 1;
  std::size_t i = 1;
  while (a < n && i < s.size()) {
    // Samples up to the current point get their out value from the segment ending at that point.
    for (; i < s.size() && s[i].para <= px(a); ++i) {
      m.push_back({s[i].para, s[i].lower, s[i].upper, on(a, s[i].para), s[i].flag});
    }
    int added = 0;
    for (; a < n && i < s.size() && px(a) <= s[i].para; ++a) {
      // Points closer than eps to the last entry are skipped, except the final point. Bounds for a
      // kept point are interpolated between the neighbouring samples.
      if (px(a) > m.back().para + eps || a == n - 1) {
        const double t = (px(a) - s[i - 1].para) / (s[i].para - s[i - 1].para);
        m.push_back({px(a), s[i - 1].lower + t * (s[i].lower - s[i - 1].lower),
                     s[i - 1].upper + t * (s[i].upper - s[i - 1].upper), py(a), 1});
        ++added;
      }
    }
    // A sample lying within eps after a just-added point replaces that point's entry. For example,
    // with eps 0.05, a point at 3.98 followed by a sample at 4.0 leaves only the sample, with its
    // own flag.
    if (added > 0 && a < n && i < s.size() && s[i].para - m.back().para < eps) {
      m.back() = {s[i].para, s[i].lower, s[i].upper, on(a, s[i].para), s[i].flag};
      ++i;
    }
  }
  return m;
}

}  // namespace

TEST(FlineCorridor, RandomMergesFollowTheModel) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int samples = 3 + trial % 20;
    FreeLineCorridor* c = sampleRecord(samples);
    // Room equals Count, so any point the merge keeps forces growth.
    c->MaxCount = samples;  // a merge that adds entries must grow the record
    const double last = c->Para[samples - 1];
    std::vector<double> pts;
    // Points start exactly at the first sample's parameter. The refusal test shows that a later
    // start is rejected.
    double x = 0.0;
    while (x < last) {
      pts.insert(pts.end(), {x, 10.0 * uni(rng), 99.0});
      // Every third trial spaces points 0.004 to 0.024 apart, closer than eps, which exercises the
      // skipping. Other trials space them 0.12 to 0.72 apart.
      x += (trial % 3 == 0 ? 0.02 : 0.6) * (0.2 + uni(rng));
    }
    // The last point lies just past the final sample, so the points cover the record's whole
    // range.
    pts.insert(pts.end(), {last + 0.0005, 3.0, 99.0});
    const std::vector<Entry> want = modelMerge(entries(c), pts, c->Eps);
    ASSERT_EQ(flineCorridorMergePoints(c, 0, pts.data(), static_cast<int>(pts.size() / 3)), 1);
    const std::vector<Entry> got = entries(c);
    ASSERT_EQ(got.size(), want.size()) << trial;
    int flags = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].para, want[i].para);
      EXPECT_NEAR(got[i].out, want[i].out, 1e-12);
      EXPECT_NEAR(got[i].lower, want[i].lower, 1e-12);
      EXPECT_EQ(got[i].flag, want[i].flag);
      if (i > 0) {
        EXPECT_LE(got[i - 1].para, got[i].para) << trial;
      }
      flags += got[i].flag;
    }
    EXPECT_EQ(c->Inserted, flags);
    EXPECT_EQ(c->Pout[0], pts[1]);
    flineCorridorFree(c);
  }
}

TEST(FlineCorridor, MergeRefusalsChangeNothing) {
  FreeLineCorridor* c = sampleRecord(5);
  const std::vector<Entry> before = entries(c);
  const double ok[] = {0.0, 1.0, 0.0, 8.0, 2.0, 0.0};
  const double shortEnd[] = {0.0, 1.0, 0.0, 7.99, 2.0, 0.0};
  const double lateStart[] = {0.002, 1.0, 0.0, 8.0, 2.0, 0.0};
  // Zero points is accepted as a merge that changes nothing.
  EXPECT_EQ(flineCorridorMergePoints(c, 0, ok, 0), 1);
  // Points ending at 7.99, short of the last sample at 8, are refused.
  EXPECT_EQ(flineCorridorMergePoints(c, 0, shortEnd, 2), -1);
  // Points starting at 0.002, after the first sample at 0, are refused.
  EXPECT_EQ(flineCorridorMergePoints(c, 0, lateStart, 2), -1);
  EXPECT_EQ(flineCorridorMergePoints(c, 0, nullptr, 2), -1);
  EXPECT_EQ(flineCorridorMergePoints(nullptr, 0, ok, 2), -1);
  const std::vector<Entry> after = entries(c);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].para, before[i].para);
    EXPECT_EQ(after[i].out, before[i].out);
  }
  EXPECT_EQ(c->Count, 5);
  flineCorridorFree(c);
}

class FlineCorridorDump : public qdtest::TempDirTest {};

TEST_F(FlineCorridorDump, ProblemDumpWritesBothFiles) {
  FreeLineCorridor* c = sampleRecord(2);
  const double svec[2] = {0.5, -0.25};
  EXPECT_EQ(flineCorridorDump(c, "prob", 1.5, -2.0, svec, 0.05, 0.125), 1);
  const std::string dashes(85, '-');
  // The header echoes the given end values, start vector, eps and minimum distance to six or three
  // decimals.
  EXPECT_EQ(qdtest::readFile("prob.txt"),
            dashes +
                "\nCALL:: FreeLineFillet2( Para, Plower, Pupper, Pout, Count, Mode, Ys, "
                "Svec, Ye, Evec )\n" +
                dashes +
                "\nMode = 1\tYs = 1.500000\t Ye = -2.000000\nSvec = (0.500000,-0.250000)\t Evec "
                "= (0.0,1.000)\nEps  = 0.050\nMindist = 0.125\n" +
                dashes + "\n");
  // The lower bounds, then the upper bounds, are written as two boundary polylines with the
  // parameter as X. The value 3.841471 is 3 + sin(1).
  EXPECT_EQ(qdtest::readFile("prob.bnd"),
            "**BND layer[ BREV_QDXBND ] color[ 3 ]\nX0.000000 Y-1.000000 Z0.000000\n"
            "X2.000000 Y-1.500000 Z0.000000\n**END\n"
            "**BND layer[ BREV_QDXBND ] color[ 3 ]\nX0.000000 Y3.000000 Z0.000000\n"
            "X2.000000 Y3.841471 Z0.000000\n**END\n");
  // A file that cannot be written: -1, and the other is still written.
  ASSERT_EQ(std::system("mkdir blocked.txt"), 0);
  EXPECT_EQ(flineCorridorDump(c, "blocked", 0, 0, nullptr, 0, 0), -1);
  EXPECT_TRUE(qdtest::fileExists("blocked.bnd"));
  flineCorridorFree(c);
}

TEST_F(FlineCorridorDump, PointDumpMarksOrSkipsInsertedEntries) {
  FreeLineCorridor* c = sampleRecord(2);
  // Inserted between samples 0 and 2. A record of two samples has room 8, so this does not grow
  // it.
  flineCorridorInsert(c, 1.0, 4.0);
  EXPECT_EQ(flineCorridorDumpPoints(c, "p.txt", "w", 0, 0, 1), 1);
  EXPECT_EQ(qdtest::readFile("p.txt"),
            "EPS  =0.050000\nCOUNT=3\nMAXCOUNT=8\nINSERTED=1\n"
            "X0.000000 Y1.000000 ,Z 0.0\nX1.000000 Y4.000000 ,Z 0.0 /*inserted*/ \n"
            "X2.000000 Y1.000000 ,Z 0.0\n");
  // The appended dump has no header, gives X only, and leaves out the inserted entry at 1.
  EXPECT_EQ(flineCorridorDumpPoints(c, "p.txt", "a", 1, 1, 0), 1);
  EXPECT_NE(qdtest::readFile("p.txt").find("X2.000000 Y1.000000 ,Z 0.0\nX0.000000\nX2.000000\n"),
            std::string::npos);
  // A null mode writes nothing and returns 0.
  EXPECT_EQ(flineCorridorDumpPoints(c, "p.txt", nullptr, 0, 0, 0), 0);
  // A path that cannot be opened returns -1.
  EXPECT_EQ(flineCorridorDumpPoints(c, "no/such/dir/p.txt", "w", 0, 0, 0), -1);
  flineCorridorFree(c);
}
