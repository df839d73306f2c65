// The link-order optimiser against brute force over every order of up to 8 paths, its tie and
// breadth rules, the ordering of outlines level by level (groups, outlines without segments,
// allocation failures), and the strategy-3 order against the reference order of the benchmark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "cycles/link_opt.h"
#include "framework/memory.h"
#include "geometry/kont2d.h"
#include "geometry/msg_capture.h"
#include "link_order_reference.h"

namespace {

struct P {
  double nx, ny, ex, ey;  // entry, exit
};

// Gates of strategy 3 against the reference order, calibrated on the instances below (measured:
// worst single instance 1.301, means per size 1.055 to 1.113).
constexpr double kWorstRatio = 1.35;
constexpr double kMeanRatio = 1.15;

// The link length of an order, measured here: exit to next entry, the start link not counted.
double lengthOf(const std::vector<P>& p, const std::vector<int>& order) {
  double sum = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    sum += std::hypot(p[order[k]].nx - p[order[k - 1]].ex, p[order[k]].ny - p[order[k - 1]].ey);
  }
  return sum;
}

double bruteForceOptimum(const std::vector<P>& p) {
  std::vector<int> order(p.size());
  std::iota(order.begin(), order.end(), 0);
  double best = lengthOf(p, order);
  while (std::next_permutation(order.begin(), order.end()))
    best = std::min(best, lengthOf(p, order));
  return best;
}

// The lower bound as defined: each path's shortest link to any other, summed, less the largest.
double lowerBoundOf(const std::vector<P>& p) {
  double sum = 0.0, largest = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    double m = 9.9e30;
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (j != i) m = std::min(m, std::hypot(p[j].nx - p[i].ex, p[j].ny - p[i].ey));
    }
    sum += m;
    largest = std::max(largest, m);
  }
  return sum - largest;
}

// An instance of the library's class holding the paths, with the strategy and a start point.
struct Inst {
  LinkOptInstance* inst;
  Inst(const std::vector<P>& p, int strategy, double sx = 0, double sy = 0) {
    inst = linkOptInstanceNew(linkOptStandardClass(), "test");
    inst->strategy = strategy;
    for (const P& q : p) linkOptInstanceAddPath(inst, q.ex, q.ey, 0, q.nx, q.ny, 0);
    linkOptInstanceSetStart(inst, sx, sy, 0);
  }
  ~Inst() { linkOptInstanceFree(inst); }
  Inst(const Inst&) = delete;
  Inst& operator=(const Inst&) = delete;
  std::vector<int> order() const { return {inst->order, inst->order + inst->count}; }
  double solve() {
    double len = -1;
    EXPECT_EQ(linkOptSolve(inst, &len), 1);
    return len;
  }
};

bool isPermutation(std::vector<int> order, std::size_t n) {
  if (order.size() != n) return false;
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i] != static_cast<int>(i)) return false;
  }
  return true;
}

std::vector<P> randomPaths(std::mt19937& rng, int n, double side = 100.0) {
  std::uniform_real_distribution<double> u(0.0, side), d(-0.2 * side, 0.2 * side);
  std::vector<P> p;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    p.push_back({x, y, x + d(rng), y + d(rng)});
  }
  return p;
}

}  // namespace

// Against every order of up to 8 paths: a permutation, and lower bound <= optimum <= strategy 3
// <= nearest neighbour. The share of instances at the optimum is reported, not gated.
TEST(LinkOpt, SmallInstancesAgainstEveryOrder) {
  std::mt19937 rng(65);
  int optimal = 0;
  const int instances = 1000;
  for (int t = 0; t < instances; ++t) {
    const int n = 2 + t % 7;
    const std::vector<P> p = randomPaths(rng, n);
    Inst s3(p, 3, 50, 50);
    const double len3 = s3.solve();
    ASSERT_TRUE(isPermutation(s3.order(), p.size()));
    EXPECT_NEAR(len3, lengthOf(p, s3.order()), 1e-9);
    Inst nn(p, 2, 50, 50);
    const double lenNN = nn.solve();
    ASSERT_TRUE(isPermutation(nn.order(), p.size()));
    const double opt = bruteForceOptimum(p);
    const double bound = lowerBoundOf(p);
    EXPECT_NEAR(linkOptStoredLowerBound(), bound, 1e-9);
    EXPECT_LE(bound, opt + 1e-9) << t;
    EXPECT_LE(opt, len3 + 1e-9) << t;
    EXPECT_LE(len3, lenNN + 1e-9) << t;
    if (len3 <= opt + 1e-9) ++optimal;
  }
  const double share = static_cast<double>(optimal) / instances;
  std::printf("strategy 3 reaches the optimum in %.1f %% of %d instances of 2 to 8 paths\n",
              100.0 * share, instances);
  RecordProperty("optimum_share_percent", static_cast<int>(std::lround(100.0 * share)));
}

TEST(LinkOpt, NearestNeighbourRules) {
  // A (0,0)->(10,0) and B (10,1)->(0,1) from (0,0): A, B with length 1.
  {
    Inst i({{0, 0, 10, 0}, {10, 1, 0, 1}}, 3);
    EXPECT_DOUBLE_EQ(i.solve(), 1.0);
    EXPECT_EQ(i.order(), (std::vector<int>{0, 1}));
  }
  struct Case {
    const char* what;
    std::vector<P> paths;
    std::vector<int> order;
    int kept;
  };
  const Case cases[] = {
      // three entries at distance 5 from the start: the first added wins
      {"first step: adding order", {{0, 5, 0, 5}, {5, 0, 5, 0}, {-5, 0, -5, 0}}, {0, 1, 2}, 1},
      {"first step: adding order, another first",
       {{5, 0, 5, 0}, {0, 5, 0, 5}, {-5, 0, -5, 0}},
       {0, 1, 2},
       1},
      // after A (1,0)->(2,0) the link ran along +x: of three entries at distance 3 from (2,0)
      // the one straight ahead wins, also when it lies up to 0.001 farther (the path added first,
      // entered near the last one's exit and left far away, makes the adding order the longer)
      {"along the previous link",
       {{2, -4, 100, 100}, {1, 0, 2, 0}, {2, 3, 2, 3}, {2, -3, 2, -3}, {5, 0, 5, 0}},
       {1, 4, 2, 3, 0},
       1},
      {"along the previous link within 0.001",
       {{2, -4, 100, 100}, {1, 0, 2, 0}, {2, 3, 2, 3}, {2, -3, 2, -3}, {5.0009, 0, 5.0009, 0}},
       {1, 4, 2, 3, 0},
       1},
      {"beyond 0.001 the nearest wins",
       {{2, -4, 100, 100}, {1, 0, 2, 0}, {2, 3, 2, 3}, {2, -3, 2, -3}, {5.002, 0, 5.002, 0}},
       {1, 2, 4, 3, 0},
       1},
      // B (0,0 exit) then A: adding order length 1; nearest neighbour A, B: 98 -> discarded
      {"a longer order is discarded", {{2, 0, 0, 0}, {1, 0, 100, 0}}, {0, 1}, 0},
  };
  for (const Case& c : cases) {
    Inst i(c.paths, 2);
    EXPECT_EQ(linkOptNearestNeighbour(i.inst), c.kept) << c.what;
    EXPECT_EQ(i.order(), c.order) << c.what;
  }
  // without a start point nothing happens
  Inst none({{0, 0, 1, 0}, {5, 5, 6, 6}}, 2);
  linkOptInstanceInvalidate(none.inst);
  EXPECT_EQ(none.inst->startSet, 0);
  EXPECT_EQ(linkOptNearestNeighbour(none.inst), 0);
}

TEST(LinkOpt, SearchBreadth) {
  const struct {
    int paths, breadth;
  } cases[] = {{1, 20}, {75, 20}, {76, 19}, {100, 15}, {750, 2}, {1000, 2}};
  std::mt19937 rng(1);
  for (const auto& c : cases) {
    Inst i(randomPaths(rng, c.paths), 4);
    i.solve();
    EXPECT_EQ(linkOptBreadth(), c.breadth) << c.paths;
    std::vector<int> adding(static_cast<std::size_t>(c.paths));
    std::iota(adding.begin(), adding.end(), 0);
    EXPECT_EQ(i.order(), adding) << "strategy 4 keeps the adding order";
  }
}

// The stretch reversal weighs only the two end links, so reversals could go round for ever; a pass
// is capped and the improvement keeps only a shorter order. Many random instances must end.
TEST(LinkOpt, ImprovementEndsAndNeverLengthens) {
  std::mt19937 rng(7);
  for (int t = 0; t < 200; ++t) {
    const std::vector<P> p = randomPaths(rng, 5 + t % 60, 10.0);
    Inst i(p, 4, 3, 3);
    const double before = lengthOf(p, i.order());
    linkOptImprove(i.inst);
    ASSERT_TRUE(isPermutation(i.order(), p.size()));
    EXPECT_LE(lengthOf(p, i.order()), before + 1e-9);
  }
}

// ---- ordering outlines --------------------------------------------------------------------------

namespace {

// A list of one-segment outlines (entry to exit) at their z, or without segments (count 0).
struct Outlines {
  std::vector<Kont2D*> all;
  Kont2D* head = nullptr;
  explicit Outlines(const std::vector<std::vector<double>>& rows) {
    Kont2D* prev = nullptr;
    for (const std::vector<double>& r : rows) {
      Kont2D* k = kontNew(nullptr, 3);
      k->z = r[0];
      if (r.size() == 5) {
        const Seg2D s{r[1], r[2], r[3], r[4]};
        kontAppendSeg(k, &s);
      }
      k->prev = prev;
      if (prev != nullptr) {
        prev->next = k;
      } else {
        head = k;
      }
      prev = k;
      all.push_back(k);
    }
  }
  ~Outlines() {
    for (Kont2D* k : all) {
      k->next = k->prev = nullptr;
      kontFree(k);
    }
  }
  // Indices (in creation order) along the list; checks the prev links on the way.
  std::vector<int> sequence() const {
    std::vector<int> s;
    const Kont2D* prev = nullptr;
    for (const Kont2D* k = head; k != nullptr && s.size() <= all.size(); k = k->next) {
      EXPECT_EQ(k->prev, prev);
      prev = k;
      s.push_back(static_cast<int>(std::find(all.begin(), all.end(), k) - all.begin()));
    }
    return s;
  }
};

}  // namespace

TEST(LinkOptOrderByLevel, GroupsAreMeasuredFromTheirFirstOutline) {
  qdtest::MessageCapture capture;
  // z 0 at x 10, z 0.3 at x 1, z 0.6 at x 20, z 1.0 at x 5: groups {0, 0.3} and {0.6, 1.0}, each
  // ordered from the start (0, 0). Measured from 0.3, the outline at 0.6 would join the first.
  Outlines o({{0, 10, 0, 11, 0}, {0.3, 1, 0, 2, 0}, {0.6, 20, 0, 21, 0}, {1.0, 5, 0, 6, 0}});
  EXPECT_EQ(linkOptOrderByLevel(&o.head, Point3D{0, 0, 0}), 1);
  EXPECT_EQ(o.sequence(), (std::vector<int>{1, 0, 3, 2}));
  EXPECT_TRUE(qdtest::MessageCapture::sent(1450));
  EXPECT_TRUE(qdtest::MessageCapture::sent(1451));
  Kont2D* empty = nullptr;
  EXPECT_EQ(linkOptOrderByLevel(&empty, Point3D{0, 0, 0}), -1);
  Outlines one({{0, 1, 1, 2, 2}});
  EXPECT_EQ(linkOptOrderByLevel(&one.head, Point3D{0, 0, 0}), 1);
  EXPECT_EQ(one.sequence(), std::vector<int>{0});
}

// Outlines without segments dropped out of the reordered group and were lost.
TEST(LinkOptOrderByLevel, OutlinesWithoutSegmentsFollowAtTheEndOfTheirGroup) {
  qdtest::MessageCapture capture;
  Outlines o({{0}, {0, 10, 0, 11, 0}, {0}, {0, 1, 0, 2, 0}, {5, 3, 3, 4, 4}});
  EXPECT_EQ(linkOptOrderByLevel(&o.head, Point3D{0, 0, 0}), 1);
  EXPECT_EQ(o.sequence(), (std::vector<int>{3, 1, 0, 2, 4}));
}

// Every allocation of the ordering failed in turn: each run gives -1 with the list as it was, or
// succeeds with every outline kept; LeakSanitizer finds nothing left over.
TEST(LinkOptOrderByLevel, AllocationFailureLeavesTheGroupUnchanged) {
  qdtest::MessageCapture capture;
  std::mt19937 rng(3);
  std::vector<std::vector<double>> rows;
  for (const P& p : randomPaths(rng, 20)) rows.push_back({0, p.nx, p.ny, p.ex, p.ey});
  std::vector<int> ordered;
  {
    Outlines o(rows);
    ASSERT_EQ(linkOptOrderByLevel(&o.head, Point3D{0, 0, 0}), 1);
    ordered = o.sequence();
  }
  int failures = 0;
  for (long n = 1; n < 40; ++n) {
    Outlines o(rows);
    const std::vector<int> before = o.sequence();
    memTestFailAt(n);
    const int r = linkOptOrderByLevel(&o.head, Point3D{0, 0, 0});
    memTestFailAt(0);
    if (r == -1) {
      ++failures;
      EXPECT_EQ(o.sequence(), before) << n;
    } else {
      EXPECT_EQ(r, 1);
      // a failure inside the optimisation keeps an order; nothing is lost
      EXPECT_TRUE(isPermutation(o.sequence(), rows.size())) << n;
    }
  }
  EXPECT_GE(failures, 4);  // handle, instance, name, arrays, user pointers, the relink array
  memResetState();
}

// ---- against the reference order of the benchmark ----------------------------------------------

// Strategy 3 against nearest neighbour with 2-opt and Or-opt on random and terraced instances of
// up to 200 paths, 20 of each kind per size. Its two sweeps of stretch reversal (weighing only the
// end links) and single-path relocation find less than 2-opt and Or-opt run to the end: the mean
// ratio per size lies between 1.05 and 1.12, a single instance of 10 paths reaches 1.30.
TEST(LinkOpt, Strategy3AgainstTheReference) {
  std::mt19937 rng(2026);
  double worst = 0.0;
  for (int n : {10, 20, 50, 100, 200}) {
    double sum = 0.0;
    int count = 0;
    for (int rep = 0; rep < 40; ++rep) {
      std::vector<P> p = randomPaths(rng, n);
      if (rep % 2 == 1) {
        // terraced: paths on a few rows, each row's paths running along it
        for (int i = 0; i < n; ++i) {
          const double y = 10.0 * (i % 7), x = 13.0 * (i / 7);
          p[static_cast<std::size_t>(i)] = {x, y, x + 8.0, y};
        }
        std::shuffle(p.begin(), p.end(), rng);
      }
      Inst s3(p, 3);
      const double len3 = s3.solve();
      std::vector<linkref::Path> rp;
      for (const P& q : p) rp.push_back({q.nx, q.ny, q.ex, q.ey});
      const double ref = linkref::length(rp, linkref::referenceOrder(rp, 0, 0));
      if (ref < 1e-9) continue;
      const double ratio = len3 / ref;
      worst = std::max(worst, ratio);
      sum += ratio;
      ++count;
      EXPECT_LE(ratio, kWorstRatio) << n << " " << rep;
    }
    const double mean = sum / count;
    std::printf("%d paths: mean strategy-3 / reference ratio %.3f\n", n, mean);
    EXPECT_LE(mean, kMeanRatio) << n;
  }
  std::printf("worst strategy-3 / reference ratio: %.3f\n", worst);
}
