// The pocket cycle on one level of a roughing run's nested pocketing: a round island (the tool
// centre's contour about a sphere's section, clockwise, 124 short lines with slight kinks) in a
// stock square, the tool centre on both contours (allowance -R), infeed length 0.6 D (rings 11.88
// apart). At one size the island's ring one step out could only be closed a little nearer than the
// step; that ring was dropped, and the square's rings then ran straight across the island. Judged
// by a point-in-polygon test of every floor move against the island and by the independent checker
// (no gouge, the area between square and island cleared), at that size and at the sizes around it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ccp_checked_support.h"
#include "framework/phase_runner.h"
#include "pocket/ccp_record.h"

using namespace ccpcheck;
using ccptest::pcf;
using qdtest::readFile;
using qdtest::writeFile;

namespace {

constexpr double kR = 10;          // tool radius
constexpr double kFloor = 42.005;  // the level's floor; its top lies 1 above
constexpr double kCentre = 76;     // the island's and the square's centre
constexpr double kSquare = 110.221;

// The island of the failing level, as the roughing run wrote it (x, y pairs).
constexpr double kIsland[] = {
    73.902,  37.627,  73.804,  37.646,  64.585,  39.480,  63.016,  39.795,  62.244,  39.999,
    61.490,  40.258,  60.756,  40.572,  60.048,  40.939,  59.368,  41.357,  50.721,  47.134,
    50.060,  47.584,  49.429,  48.074,  48.836,  48.608,  48.285,  49.184,  47.777,  49.800,
    47.315,  50.450,  41.537,  59.097,  41.102,  59.768,  40.714,  60.466,  40.378,  61.190,
    40.097,  61.936,  39.871,  62.701,  39.700,  63.481,  37.671,  73.681,  37.531,  74.468,
    37.447,  75.262,  37.422,  76.059,  37.456,  76.857,  37.548,  77.649,  37.694,  78.434,
    39.722,  88.634,  39.901,  89.413,  40.135,  90.176,  40.425,  90.920,  40.768,  91.640,
    41.164,  92.333,  41.602,  93.000,  46.491,  100.317, 47.380,  101.647, 47.850,  102.294,
    48.364,  102.904, 48.922,  103.474, 49.520,  104.002, 50.156,  104.484, 50.818,  104.931,
    58.135,  109.820, 59.466,  110.708, 60.151,  111.119, 60.864,  111.478, 61.601,  111.784,
    62.358,  112.035, 63.132,  112.230, 63.915,  112.387, 73.331,  114.260, 74.116,  114.413,
    74.907,  114.523, 75.703,  114.574, 76.501,  114.566, 77.296,  114.500, 78.084,  114.376,
    78.868,  114.220, 88.284,  112.347, 89.067,  112.186, 89.838,  111.976, 90.590,  111.711,
    91.321,  111.391, 92.027,  111.019, 92.703,  110.596, 101.350, 104.818, 102.010, 104.366,
    102.636, 103.871, 103.225, 103.332, 103.772, 102.751, 104.275, 102.132, 104.732, 101.478,
    110.510, 92.831,  110.942, 92.158,  111.325, 91.458,  111.654, 90.731,  111.930, 89.982,
    112.150, 89.216,  112.317, 88.435,  114.346, 78.235,  114.481, 77.447,  114.558, 76.653,
    114.577, 75.855,  114.537, 75.058,  114.439, 74.266,  114.290, 73.482,  112.261, 63.282,
    112.077, 62.504,  111.836, 61.743,  111.541, 61.002,  111.192, 60.285,  110.791, 59.595,
    110.350, 58.929,  105.461, 51.612,  104.572, 50.282,  104.097, 49.639,  103.578, 49.033,
    103.016, 48.467,  102.413, 47.944,  101.774, 47.467,  101.110, 47.022,  93.793,  42.133,
    92.462,  41.245,  91.774,  40.840,  91.059,  40.486,  90.319,  40.186,  89.560,  39.941,
    88.785,  39.753,  88.001,  39.597,  78.585,  37.724,  77.800,  37.572,  77.008,  37.469,
    76.211,  37.424,  75.414,  37.438,  75.214,  37.451,  75.015,  37.467,  74.816,  37.487,
    74.617,  37.511,  74.419,  37.538,  74.221,  37.569,  74.025,  37.603};

std::vector<Point2D> islandPoints(double scale) {
  std::vector<Point2D> p;
  for (std::size_t i = 0; i + 1 < std::size(kIsland); i += 2) {
    p.push_back(
        {kCentre + scale * (kIsland[i] - kCentre), kCentre + scale * (kIsland[i + 1] - kCentre)});
  }
  return p;
}

// Even-odd point-in-polygon, and the distance to the polygon's edges.
bool insidePolygon(const std::vector<Point2D>& p, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) &&
        x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
      in = !in;
    }
  }
  return in;
}
double edgeDistance(const std::vector<Point2D>& p, double x, double y) {
  double best = HUGE_VAL;
  for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((x - p[j].x) * dx + (y - p[j].y) * dy) / l2 : 0;
    t = std::fmin(1.0, std::fmax(0.0, t));
    best = std::fmin(best, std::hypot(x - p[j].x - t * dx, y - p[j].y - t * dy));
  }
  return best;
}

// The floor moves' points (every 0.25 along each move, arcs by their angle) that lie inside the
// island farther than tol from its contour: the tool centre there cuts into the island.
int pointsInsideIsland(const tpc::Path& path, const std::vector<Point2D>& island, double tol) {
  int inside = 0;
  for (const tpc::Move& m : path.moves) {
    if (m.kind != tpc::MoveKind::Feed || std::fabs(m.from.z - kFloor) > 1e-6 ||
        std::fabs(m.to.z - kFloor) > 1e-6) {
      continue;
    }
    double a0 = 0, sweep = 0, radius = 0;
    double length = std::hypot(m.to.x - m.from.x, m.to.y - m.from.y);
    if (m.turn != 0) {
      radius = std::hypot(m.from.x - m.cx, m.from.y - m.cy);
      a0 = std::atan2(m.from.y - m.cy, m.from.x - m.cx);
      sweep = std::atan2(m.to.y - m.cy, m.to.x - m.cx) - a0;
      if (m.turn > 0 && sweep <= 0) sweep += 2 * M_PI;
      if (m.turn < 0 && sweep >= 0) sweep -= 2 * M_PI;
      length = std::fabs(sweep) * radius;
    }
    const int steps = 1 + static_cast<int>(length / 0.25);
    for (int k = 0; k <= steps; ++k) {
      const double f = static_cast<double>(k) / steps;
      double x = m.from.x + f * (m.to.x - m.from.x), y = m.from.y + f * (m.to.y - m.from.y);
      if (m.turn != 0) {
        x = m.cx + radius * std::cos(a0 + f * sweep);
        y = m.cy + radius * std::sin(a0 + f * sweep);
      }
      if (insidePolygon(island, x, y) && edgeDistance(island, x, y) > tol) ++inside;
    }
  }
  return inside;
}

class CcpGrownIslandTest : public ccptest::CcpRunFixture {};

}  // namespace

// Scale 1 is the level that was pocketed inside its island; 0.912 the island of the level above
// (which was right), and two sizes between and beyond.
TEST_F(CcpGrownIslandTest, RingsKeepOutOfTheIsland) {
  for (double scale : {1.0, 0.912, 0.96, 1.02}) {
    const std::string label = "scale " + std::to_string(scale);
    const std::vector<Point2D> island = islandPoints(scale);
    char stock[1024];
    std::snprintf(stock, sizeof stock,
                  "oContour(id[stock]){\n  vstock(true)\n  vsideOfCompensation( leftOfContour )\n"
                  "vclip(true)\n"
                  "  oL[start]( x[%.3f/%.3f] y[%.3f/%.3f] )\n  oL( x[/%.3f] y[/%.3f] )\n"
                  "  oL( x[/%.3f] y[/%.3f] )\n  oL( x[/%.3f] y[/%.3f] )\nvclip(false)\n}\n",
                  kCentre - kSquare, kCentre + kSquare, kCentre - kSquare, kCentre - kSquare,
                  kCentre + kSquare, kCentre + kSquare, kCentre - kSquare, kCentre + kSquare,
                  kCentre - kSquare, kCentre - kSquare);
    writeFile("level.qdx",
              ccptest::xchgHeader() +
                  ccptest::lineContour(island, "  vsideOfCompensation( leftOfContour )\n") + stock);
    // The keys of the roughing run's nested pocket cycle.
    writeFile("job.pcf", pcf({{"geoSource", "level.qdx"},
                              {"completePocket", "true"},
                              {"clearancePlane", "10"},
                              {"clearanceDistance", "1"},
                              {"toolDiameter", "20"},
                              {"infeedLength", "12"},
                              {"surface", "43.005"},
                              {"infeedDepth", "1"},
                              {"depth", "1"},
                              {"epsilon", "0.001"},
                              {"toolType", "endMill"},
                              {"orientation", "counterClockwise"},
                              {"oriAutomatic", "full"},
                              {"planeAllowance", "-10"},
                              {"stock", "false"},
                              {"stockMovement", "contour"},
                              {"pofFilename", "out.pof"}}));
    std::remove("out.pof");  // the writer appends
    ASSERT_EQ(ccptest::runCycle(ccpCycleRecord(), "job"), kRunOk) << label;
    const tpc::Path path = readRun("out.pof", kR);
    ASSERT_GT(feedMovesAt(path, kFloor), 0) << label;
    EXPECT_EQ(pointsInsideIsland(path, island, 1e-3), 0) << label;

    std::vector<std::pair<double, double>> q;
    for (const Point2D& a : island) q.emplace_back(a.x, a.y);
    tpc::Pocket pocket;
    pocket.outer = tpc::rectangle(kCentre - kSquare, kCentre - kSquare, kCentre + kSquare,
                                  kCentre + kSquare, 0, kFloor + 1);
    pocket.islands.push_back(tpc::polygon(q, 0, kFloor + 1));
    pocket.centreContours = true;
    tpc::CoverOptions cover;
    cover.floorZ = kFloor;
    cover.step = 11.88;
    EXPECT_TRUE(tpc::passes(tpc::checkSanity(path, failureMessages()))) << label;
    EXPECT_TRUE(tpc::passes(tpc::checkNoGouge2D(path, pocket))) << label;
    EXPECT_TRUE(tpc::passes(tpc::checkCoverClear(path, pocket, cover))) << label;
  }
}
