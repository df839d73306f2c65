// Full cuts of a run: the samples along the path, their classification against the scan over
// every earlier sample (the definition, tests/cycles/resample_scan.h) on a rectangular pocket
// cleared from the outside in and on random paths, the search of a full-cut sample in a move
// (none past the last sample), the move marks, the debug files, and the full-cut stretches rebuilt
// as trochoidal loops (checked by brute force against the pocket's walls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cycles/resample_path.h"
#include "cycles/rough5x_blend.h"
#include "cycles/run_reset.h"
#include "framework/global_params.h"
#include "framework/messages.h"
#include "geometry/geo_error.h"
#include "geometry/msg_capture.h"
#include "resample_scan.h"
#include "support/debug_switch.h"
#include "support/temp_dir.h"

namespace {

struct RecordGuard {
  ResampleRecord* r;
  ~RecordGuard() { resampleFree(r); }
};
struct PathGuard {
  PathList* p;
  ~PathGuard() { pathListFree(p); }
};

PathList* polyline(const std::vector<Point3D>& pts) {
  PathList* p = pathListNew(static_cast<int>(pts.size()) + 1, 1);
  const Point3D up{0, 0, 1};
  for (std::size_t i = 0; i < pts.size(); ++i)
    pathListInsert(p, static_cast<double>(i), pts[i], 1, &up, 0);
  p->sense = 1;
  return p;
}

std::vector<Point3D> samplesOf(const ResampleRecord* r) {
  return std::vector<Point3D>(r->samples, r->samples + r->count);
}
std::vector<Point3D> outlineOf(const ResampleRecord* r) {
  return r->outline == nullptr ? std::vector<Point3D>{}
                               : std::vector<Point3D>(r->outline, r->outline + r->outlineCount);
}
std::vector<int> flagsOf(const ResampleRecord* r) {
  return std::vector<int>(r->flags, r->flags + r->count);
}

// A rectangular pocket [0, w] x [0, h] cleared from the outside in: closed rectangles stepped in
// by s, each from its lower-left corner counter-clockwise, joined by a diagonal link. ringEnd[k]
// is the path length at the end of ring k.
struct RectPocket {
  std::vector<Point3D> pts;
  std::vector<double> ringEnd;
};
RectPocket rectPocket(double w, double h, double s, double z) {
  RectPocket r;
  double length = 0;
  for (int k = 0; 2 * k * s < std::min(w, h) - 2 * s; ++k) {
    const double x0 = k * s, y0 = k * s, x1 = w - k * s, y1 = h - k * s;
    const Point3D corners[] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}};
    for (const Point3D& c : corners) {
      if (!r.pts.empty()) length += vecDistance(r.pts.back(), c);
      r.pts.push_back(c);
    }
    r.ringEnd.push_back(length);
  }
  return r;
}

// On a link between passes, or at the start of a later pass where it comes off its link.
bool nearLink(const RectPocket& pocket, double t, double s, double limit) {
  for (std::size_t k = 0; k + 1 < pocket.ringEnd.size(); ++k) {
    if (t > pocket.ringEnd[k] && t < pocket.ringEnd[k] + s * std::sqrt(2.0) + limit) return true;
  }
  return false;
}

class ResampleTest : public ::testing::Test {
 protected:
  void SetUp() override { cyc3dResetRunState(nullptr); }
  void TearDown() override { cyc3dResetRunState(nullptr); }
};

// The first pass around the pocket cuts at full width (but where it comes back to its start),
// every later pass has the earlier one beside it within 1.414 x stepover (the diagonal links
// between passes may cut at full width); the flags are those of the scan, bit for bit.
TEST_F(ResampleTest, RectangularPocketFirstPassOnly) {
  const double s = 6, limit = 1.414 * s;
  const RectPocket pocket = rectPocket(100, 60, s, -4);
  PathGuard path{polyline(pocket.pts)};
  RecordGuard r{resamplePath(path.p, 1.0, nullptr)};
  ASSERT_NE(r.r, nullptr);
  const int flagged = resampleClassify(r.r, 10, limit / 20);
  const std::vector<int> flags = flagsOf(r.r);
  EXPECT_EQ(flags, qdtest::fullCutByScan(samplesOf(r.r), {}, limit));
  int expected = 0;
  for (int i = 0; i < r.r->count; ++i) {
    const double t = r.r->parameters[i];
    const Point3D& p = r.r->samples[i];
    expected += flags[i];
    if (nearLink(pocket, t, s, limit)) continue;
    if (t > pocket.ringEnd[0]) {
      EXPECT_EQ(flags[i], 0) << "later pass, t " << t;
    } else if (i > 0 && std::hypot(p.x, p.y) > limit + 0.5) {
      EXPECT_EQ(flags[i], 1) << "first pass, t " << t;
    } else if (t > pocket.ringEnd[0] / 2 && std::hypot(p.x, p.y) < limit - 0.5) {
      EXPECT_EQ(flags[i], 0) << "first pass back at its start, t " << t;
    }
  }
  EXPECT_EQ(flagged, expected);
  EXPECT_GT(flagged, 250);  // the first ring is 320 long

  // The moves, cut short as the emitter cuts them: the first ring's at the reduced feed, the later
  // rings' not; the last move of the path lies past the last sample and is no full cut.
  ASSERT_EQ(pathListDensify(path.p, 2.0), 1);
  ASSERT_EQ(resampleMarkGaps(path.p, r.r), 1);
  const int n = path.p->count;
  for (int i = 1; i < n; ++i) {
    const double t0 = path.p->params[i - 1], t1 = path.p->params[i];
    if (t1 <= pocket.ringEnd[0] - limit - 1 && t0 > limit + 1) {
      EXPECT_EQ(pathListKind(path.p, i), kPathKindReducedFeed) << t1;
    }
    if (t0 > pocket.ringEnd[0] && !nearLink(pocket, t0, s, limit) &&
        !nearLink(pocket, t1, s, limit)) {
      EXPECT_EQ(pathListKind(path.p, i), 1) << t1;
    }
  }
  EXPECT_EQ(pathListKind(path.p, n - 1), 1);
}

// Random walks that cross and revisit themselves, with and without a stock outline: the grid
// search gives the scan's flags.
TEST_F(ResampleTest, GridEqualsScanOnRandomPaths) {
  struct Case {
    unsigned seed;
    int points;
    double limit;
    bool outline;
  };
  const Case cases[] = {{1, 200, 8.5, false}, {2, 400, 3.0, false}, {3, 300, 14.0, true},
                        {4, 50, 40.0, true},  {5, 600, 1.5, false}, {6, 300, 8.5, true}};
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> turn(-1.2, 1.2), len(0.5, 6.0), coord(-20, 60);
    std::vector<Point3D> pts{{0, 0, -3}};
    double heading = 0;
    for (int k = 1; k < c.points; ++k) {
      heading += turn(rng);
      const double l = len(rng);
      Point3D next{pts.back().x + l * std::cos(heading), pts.back().y + l * std::sin(heading), -3};
      if (k % 37 == 0) next = Point3D{coord(rng), coord(rng), -3};  // a jump back over the walk
      pts.push_back(next);
    }
    Kont2D* region = nullptr;
    if (c.outline) {
      region = kontNew(nullptr, 8);
      const Seg2D sq[] = {{-5, -5, 40, -5}, {40, -5, 40, 40}, {40, 40, -5, 40}, {-5, 40, -5, -5}};
      for (const Seg2D& sg : sq) kontAppendSeg(region, &sg);
    }
    PathGuard path{polyline(pts)};
    RecordGuard r{resamplePath(path.p, 1.0, region)};
    ASSERT_NE(r.r, nullptr);
    if (c.outline) {
      EXPECT_EQ(r.r->outlineCount, 180);
      EXPECT_EQ(r.r->outline[5].z, -3.0);  // the outline stands at the run's level
    }
    const int flagged = resampleClassify(r.r, 1.0, c.limit / 2);
    const std::vector<int> expected =
        qdtest::fullCutByScan(samplesOf(r.r), outlineOf(r.r), c.limit);
    EXPECT_EQ(flagsOf(r.r), expected) << "seed " << c.seed;
    int n = 0;
    for (int f : expected) n += f;
    EXPECT_EQ(flagged, n) << "seed " << c.seed;
    EXPECT_GT(n, 0) << "seed " << c.seed;
    EXPECT_LT(n, r.r->count - 1) << "seed " << c.seed;
    kontFree(region);
  }
}

// Samples lie on the path every step of length, strictly before its end; an empty path or a
// step that is no length gives none.
TEST_F(ResampleTest, SamplesAlongThePath) {
  PathGuard path{polyline({{0, 0, 0}, {3, 4, 0}, {3, 4, 2.5}, {0, 4, 2.5}})};  // 5 + 2.5 + 3
  RecordGuard r{resamplePath(path.p, 2.0, nullptr)};
  ASSERT_NE(r.r, nullptr);
  EXPECT_EQ(r.r->capacity, 6);
  ASSERT_EQ(r.r->count, 6);  // 0, 2, .. 10
  const Point3D expected[] = {{0, 0, 0}, {1.2, 1.6, 0}, {2.4, 3.2, 0},
                              {3, 4, 1}, {2.5, 4, 2.5}, {0.5, 4, 2.5}};
  for (int i = 0; i < r.r->count; ++i) {
    EXPECT_DOUBLE_EQ(r.r->parameters[i], 2.0 * i);
    EXPECT_NEAR(vecDistance(r.r->samples[i], expected[i]), 0, 1e-12) << i;
    EXPECT_EQ(r.r->flags[i], 0);
  }
  EXPECT_EQ(r.r->outline, nullptr);
  PathGuard empty{pathListNew(4, 1)};
  EXPECT_EQ(resamplePath(empty.p, 1.0, nullptr), nullptr);
  EXPECT_EQ(resamplePath(path.p, 0.0, nullptr), nullptr);
  EXPECT_EQ(resamplePath(nullptr, 1.0, nullptr), nullptr);
  PathGuard one{polyline({{1, 1, 1}})};
  RecordGuard single{resamplePath(one.p, 1.0, nullptr)};
  ASSERT_NE(single.r, nullptr);
  EXPECT_EQ(single.r->count, 0);
  EXPECT_EQ(resampleClassify(single.r, 10, 1), 0);
  EXPECT_EQ(resamplePointAt(-1, 5, nullptr, nullptr, single.r, nullptr), -1);
}

// The first flagged sample in (s0, s1] (both ends widened by 0.00001), with its direction; when
// the samples run out before s1 there is none (a move past the last sample was taken as a full
// cut when the search gave back the sample it started from).
TEST_F(ResampleTest, PointAtSearchesOnlyTheMove) {
  PathGuard path{polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}})};
  RecordGuard r{resamplePath(path.p, 1.0, nullptr)};
  ASSERT_EQ(r.r->count, 20);
  for (int i : {3, 4, 10, 19}) r.r->flags[i] = 1;
  struct Case {
    double s0, s1;
    int index;
  };
  const Case cases[] = {
      {0, 2.5, -1},     {0, 3, 3},        {3, 3.5, -1},    {2.999999, 5, 4},
      {2.99998, 5, 3},  {4, 9.99998, -1}, {9, 10, 10},     {10, 18.5, -1},
      {18.5, 19.5, 19}, {19, 20, -1},     {19.5, 1e9, -1}, {-5, 0, -1},
  };
  for (const Case& c : cases) {
    Point3D dir{9, 9, 9}, at{};
    double t = -1;
    EXPECT_EQ(resamplePointAt(c.s0, c.s1, &dir, &t, r.r, &at), c.index) << c.s0 << " " << c.s1;
    if (c.index < 0) continue;
    EXPECT_EQ(t, c.index);
    EXPECT_EQ(at.x, r.r->samples[c.index].x);
    const Point3D expectedDir = c.index < 9 ? Point3D{1, 0, 0} : Point3D{0, 1, 0};
    EXPECT_NEAR(vecDistance(dir, expectedDir), 0, 1e-12) << c.index;
  }
  // No flag: every move of the path is a normal cut, the last one included.
  for (int i = 0; i < r.r->count; ++i) r.r->flags[i] = 0;
  ASSERT_EQ(resampleMarkGaps(path.p, r.r), 1);
  for (int i = 1; i < path.p->count; ++i) EXPECT_EQ(pathListKind(path.p, i), 1) << i;
  r.r->flags[15] = 1;
  ASSERT_EQ(resampleMarkGaps(path.p, r.r), 1);
  EXPECT_EQ(pathListKind(path.p, 1), 1);
  EXPECT_EQ(pathListKind(path.p, 2), kPathKindReducedFeed);
}

// "pnorm.qdx" and "pfull.qdx" are debug files: written only under the switch, into the run's
// folder (not "*TMP_DIR" as named, nor the current folder), the steps into full-cut samples in
// the second.
TEST_F(ResampleTest, SampleFilesOnlyUnderTheDebugSwitch) {
  qdtest::ScopedTempDir dir;
  ASSERT_EQ(std::system("mkdir work"), 0);
  std::snprintf(parGlobalBlock()->tmpDir, sizeof parGlobalBlock()->tmpDir, "%s", "work");
  qdtest::RunFolder folder;
  const RectPocket pocket = rectPocket(40, 30, 6, 0);
  PathGuard path{polyline(pocket.pts)};
  RecordGuard r{resamplePath(path.p, 1.0, nullptr)};
  resampleClassify(r.r, 10, 0.4242);
  for (const char* f : {"pnorm.qdx", "pfull.qdx"})
    EXPECT_FALSE(qdtest::fileExists(folder.file(f))) << f;
  rough5xSetDebugFiles(1);
  const int flagged = resampleClassify(r.r, 10, 0.4242);
  for (const char* f : {"pnorm.qdx", "work/pnorm.qdx"}) EXPECT_FALSE(qdtest::fileExists(f)) << f;
  const std::string full = qdtest::readFile(folder.file("pfull.qdx"));
  const std::string normal = qdtest::readFile(folder.file("pnorm.qdx"));
  auto lines = [](const std::string& text) {
    int k = 0;
    for (std::size_t at = text.find("  oL("); at != std::string::npos;
         at = text.find("  oL(", at + 1))
      ++k;
    return k;
  };
  EXPECT_EQ(lines(full), flagged);
  EXPECT_EQ(lines(normal), r.r->count - 1 - flagged);
  EXPECT_EQ(normal.rfind("qdmill exchange file\nqDX-Version: 1.0\ntemporary\nrsdrilhc\n", 0), 0u);
}

// ---- rebuilding full cuts as trochoidal loops ------------------------------------------------

// Loop settings as a job with a tool of radius 5 and the default "*DYT_..." keys gets them
// (scaled to tool radius 10), and the chord tolerance of its minimum model step.
constexpr double kMaxRad = 4, kMinRad = 0.4, kRadFac = 1.25, kMaxStep = 1, kMinStep = 0.2,
                 kStepFac = 1.25, kChordTol = 0.016;

int rebuild(PathList* path, const ResampleRecord* r, const std::vector<Seg2D>& walls) {
  return resampleRebuildRuns(path, r, kChordTol, kMaxRad, kMinRad, kRadFac, kMaxStep, kMinStep,
                             kStepFac, walls.empty() ? nullptr : walls.data(),
                             static_cast<int>(walls.size()));
}

// Closed contour through the corners, as Seg2D.
std::vector<Seg2D> contour(const std::vector<Point2D>& c) {
  std::vector<Seg2D> out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Point2D& p = c[i];
    const Point2D& q = c[(i + 1) % c.size()];
    out.push_back(Seg2D{p.x, p.y, q.x, q.y});
  }
  return out;
}

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Do the open segments pq and ab cross or touch?
bool segsMeet(const Point3D& p, const Point3D& q, const Seg2D& s) {
  const double d1 = cross2(q.x - p.x, q.y - p.y, s.x1 - p.x, s.y1 - p.y);
  const double d2 = cross2(q.x - p.x, q.y - p.y, s.x2 - p.x, s.y2 - p.y);
  const double d3 = cross2(s.x2 - s.x1, s.y2 - s.y1, p.x - s.x1, p.y - s.y1);
  const double d4 = cross2(s.x2 - s.x1, s.y2 - s.y1, q.x - s.x1, q.y - s.y1);
  return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) &&
         ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
}

// Plan distance of p from the polyline pts[first .. last].
double distToChain(const Point3D& p, const PathList* path, int first, int last) {
  double best = 1e300;
  for (int k = first; k < last; ++k) {
    const Point3D& a = path->positions[k];
    const Point3D& b = path->positions[k + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy));
  }
  return best;
}

// The stretches of kind-100 moves of a marked path: first .. last point indices.
std::vector<std::pair<int, int>> markedStretches(const PathList* p) {
  std::vector<std::pair<int, int>> out;
  for (int k = 1; k < p->count; ++k) {
    if (pathListKind(p, k) != kPathKindReducedFeed) continue;
    if (!out.empty() && out.back().second == k - 1)
      out.back().second = k;
    else
      out.emplace_back(k - 1, k);
  }
  return out;
}

bool samePoint(const Point3D& a, const Point3D& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The pocket of RectPocket (40 x 30, stepover 6) with a small island 2 above its lower wall,
// walked counter-clockwise with sense +1 or, mirrored, clockwise with sense -1: the loops lie on
// the pocket's side of the first pass either way. The rebuilt path keeps every point outside the
// full-cut stretches, each stretch starts and ends where it did, every point stays inside the
// pocket and off the island (brute force against the walls), the loops reach across twice their
// radius, and the reduced feed is left only on straight moves along the old stretch.
TEST_F(ResampleTest, RebuildLoopsInsideThePocket) {
  for (const int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    const double w = 40, h = 30;
    RectPocket pocket = rectPocket(w, h, 6, -4);
    auto place = [&](double x, double y) { return Point2D{x, sense == 1 ? y : h - y}; };
    if (sense == -1) {
      for (Point3D& p : pocket.pts) p.y = h - p.y;
    }
    std::vector<Seg2D> walls = contour({place(0, 0), place(w, 0), place(w, h), place(0, h)});
    const std::vector<Seg2D> island =
        contour({place(18, 2), place(18, 4), place(22, 4), place(22, 2)});
    walls.insert(walls.end(), island.begin(), island.end());

    PathGuard path{polyline(pocket.pts)};
    path.p->sense = sense;
    ASSERT_EQ(pathListDensify(path.p, 1.0), 1);
    RecordGuard r{resamplePath(path.p, 1.0, nullptr)};
    ASSERT_GT(resampleClassify(r.r, 10, 1.414 * 6 / 20), 0);
    PathGuard old{pathListNew(path.p->count, 1)};
    ASSERT_EQ(pathListCopy(old.p, path.p), 1);
    ASSERT_EQ(resampleMarkGaps(old.p, r.r), 1);
    const std::vector<std::pair<int, int>> stretches = markedStretches(old.p);
    ASSERT_FALSE(stretches.empty());

    ASSERT_EQ(rebuild(path.p, r.r, walls), 1);
    const PathList* p = path.p;
    EXPECT_GT(p->count, 10 * old.p->count);
    EXPECT_EQ(p->sense, sense);

    // Outside the stretches the points are the old ones; each stretch ends where it did.
    int at = 0, prevLast = -1;
    for (const auto& [first, last] : stretches) {
      for (int k = prevLast + 1; k <= first; ++k, ++at) {
        ASSERT_LT(at, p->count);
        ASSERT_TRUE(samePoint(p->positions[at], old.p->positions[k])) << k;
        if (k < first) {
          EXPECT_EQ(p->codes[at], old.p->codes[k]) << k;
        }
      }
      const int start = at - 1;  // the stretch's first point
      while (at < p->count && !samePoint(p->positions[at], old.p->positions[last])) ++at;
      ASSERT_LT(at, p->count) << "stretch " << first << ".." << last << " does not end there";
      double reach = 0;
      for (int k = start + 1; k <= at; ++k) {
        const Point3D& q = p->positions[k];
        EXPECT_EQ(q.z, -4.0);
        reach = std::max(reach, distToChain(q, old.p, first, last));
        if (pathListKind(p, k) == kPathKindReducedFeed) {
          EXPECT_LT(distToChain(p->positions[k - 1], old.p, first, last), 1e-9) << k;
          EXPECT_LT(distToChain(q, old.p, first, last), 1e-9) << k;
        }
      }
      if (last - first > 20) {  // a long stretch loops: its loops reach across 2R
        EXPECT_GT(reach, 2 * kMaxRad - 0.05) << first;
      }
      EXPECT_LE(reach, 2 * kMaxRad + 1e-9) << first;
      ++at;
      prevLast = last;
    }
    for (int k = prevLast + 1; k < old.p->count; ++k, ++at) {
      ASSERT_LT(at, p->count);
      EXPECT_TRUE(samePoint(p->positions[at], old.p->positions[k])) << k;
    }
    EXPECT_EQ(at, p->count);

    // Inside the pocket, never across the island; parameters are the lengths walked.
    for (int k = 0; k < p->count; ++k) {
      const Point3D& q = p->positions[k];
      EXPECT_TRUE(q.x >= -1e-9 && q.x <= w + 1e-9 && q.y >= -1e-9 && q.y <= h + 1e-9) << k;
      if (k == 0) continue;
      for (const Seg2D& s : island) EXPECT_FALSE(segsMeet(p->positions[k - 1], q, s)) << k;
      EXPECT_NEAR(p->params[k] - p->params[k - 1], vecDistance(p->positions[k - 1], q), 1e-9);
    }
  }
}

// The rebuilt stretch alone: from the stretch's first point (its code kept) to its last, loops
// of made points only where nothing is in the way; a stretch too short for a loop goes straight
// at the reduced feed.
TEST_F(ResampleTest, RebuildRunStartsAndEndsOnTheStretch) {
  PathGuard path{polyline({{0, 0, 2}, {30, 0, 2}, {30, 0.005, 2}})};
  path.p->codes[0] = static_cast<std::uint16_t>(0x0200 | 1);
  const ResampleTrochoid t{kMaxRad, kMinRad, kRadFac, kMaxStep, kMinStep, kStepFac, kChordTol};
  PathGuard out{pathListNew(16, 1)};
  ASSERT_EQ(resampleRebuildRun(0, path.p, out.p, &t, nullptr, 0, 1), 1);
  ASSERT_GT(out.p->count, 30 * 10);
  EXPECT_EQ(pathListClass(out.p, 0), 2);
  EXPECT_TRUE(samePoint(out.p->positions[0], path.p->positions[0]));
  EXPECT_TRUE(samePoint(out.p->positions[out.p->count - 1], path.p->positions[1]));
  double top = 0;
  for (int k = 1; k < out.p->count; ++k) {
    EXPECT_EQ(pathListKind(out.p, k), kPathKindMade) << k;
    EXPECT_GE(out.p->positions[k].y, -1e-12) << k;  // sense +1: left of the way along x
    top = std::max(top, out.p->positions[k].y);
  }
  EXPECT_NEAR(top, 2 * kMaxRad, 0.02);
  // A wall 0.5 above the way leaves no room for the smallest loop: straight at the reduced feed.
  out.p->count = 0;
  const Seg2D wall{-5, 0.5, 35, 0.5};
  ASSERT_EQ(resampleRebuildRun(0, path.p, out.p, &t, &wall, 1, 1), 1);
  ASSERT_GE(out.p->count, 2);
  for (int k = 1; k < out.p->count; ++k) {
    EXPECT_EQ(pathListKind(out.p, k), kPathKindReducedFeed) << k;
    EXPECT_EQ(out.p->positions[k].y, 0.0) << k;
  }
  EXPECT_TRUE(samePoint(out.p->positions[out.p->count - 1], path.p->positions[1]));
  // The last move is shorter than a piece may be: the stretch 1 .. 2 ends where it did.
  out.p->count = 0;
  ASSERT_EQ(resampleRebuildRun(1, path.p, out.p, &t, nullptr, 0, 2), 1);
  ASSERT_EQ(out.p->count, 2);
  EXPECT_TRUE(samePoint(out.p->positions[1], path.p->positions[2]));
  EXPECT_EQ(pathListKind(out.p, 1), kPathKindReducedFeed);
}

// Failures: bad loop settings fail the rebuilding with message 3003 and the builder's code in the
// error record, a stop asked for by the host ends it quietly with kResampleBreak; the path stays
// as it was either way. Without walls the full cuts stay marked for the reduced feed.
TEST_F(ResampleTest, RebuildFailuresKeepThePath) {
  const RectPocket pocket = rectPocket(40, 30, 6, 0);
  PathGuard path{polyline(pocket.pts)};
  RecordGuard r{resamplePath(path.p, 1.0, nullptr)};
  const std::vector<Seg2D> walls = contour({{0, 0}, {40, 0}, {40, 30}, {0, 30}});
  const int count = path.p->count;
  EXPECT_EQ(rebuild(path.p, r.r, walls), 1);  // nothing classified yet: no full cut
  EXPECT_EQ(path.p->count, count);
  resampleClassify(r.r, 10, 0.4242);
  {
    qdtest::MessageCapture capture;
    EXPECT_EQ(resampleRebuildRuns(path.p, r.r, kChordTol, kMaxRad, kMinRad, 1.0, kMaxStep, kMinStep,
                                  kStepFac, walls.data(), 4),
              -1);
    EXPECT_EQ(geoErrCode(), -20);
    EXPECT_EQ(resampleRebuildRuns(path.p, r.r, 1.0, kMaxRad, kMinRad, kRadFac, kMaxStep, kMinStep,
                                  kStepFac, walls.data(), 4),
              -1);  // a chord tolerance above twice the smallest radius
    EXPECT_EQ(path.p->count, count);
    // each with its cause: the loop builder refused a setting
    const std::vector<std::string>& sent = qdtest::capturedMessages();
    ASSERT_EQ(sent.size(), 2u);
    for (const std::string& m : sent) {
      EXPECT_EQ(m.rfind("3003,the trochoidal loops (engine code -20): a value is out of ", 0), 0u)
          << m;
    }
  }
  {
    qdtest::MessageCapture capture;
    out3dSetBreakCheck([] { return 1; });
    EXPECT_EQ(rebuild(path.p, r.r, walls), kResampleBreak);
    out3dSetBreakCheck(nullptr);
    EXPECT_EQ(path.p->count, count);
    EXPECT_TRUE(qdtest::capturedMessages().empty());
  }
  ASSERT_EQ(rebuild(path.p, r.r, {}), 1);
  EXPECT_EQ(path.p->count, count);
  EXPECT_EQ(pathListKind(path.p, 2), kPathKindReducedFeed);
  EXPECT_EQ(rebuild(nullptr, r.r, walls), -20);
  EXPECT_EQ(rebuild(path.p, nullptr, walls), -20);
}

// The outline of a region as a path: its vertices and the end of its last segment, with plan
// lengths as parameters.
TEST(RoughRegionToPath, VerticesWithPlanLengths) {
  Kont2D* k = kontNew(nullptr, 8);
  const Seg2D sq[] = {{0, 0, 10, 0}, {10, 0, 10, 5}, {10, 5, 0, 5}, {0, 5, 0, 0}};
  for (const Seg2D& s : sq) kontAppendSeg(k, &s);
  PathGuard p{pathListNew(2, 0)};
  pathListInsert(p.p, 0, {7, 7, 7}, 1, nullptr, 0);
  ASSERT_EQ(roughRegionToPath(k, p.p), 1);
  ASSERT_EQ(p.p->count, 5);
  const double t[] = {0, 10, 15, 25, 30};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.p->params[i], t[i]);
  EXPECT_EQ(p.p->positions[4].x, 0.0);
  EXPECT_EQ(p.p->positions[2].y, 5.0);
  EXPECT_EQ(roughRegionToPath(nullptr, p.p), -1);
  kontFree(k);
}

}  // namespace
