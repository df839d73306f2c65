// The link-order optimiser's further strategies on random instances (a permutation never longer
// than the adding order), the exhaustive search for a few paths and its switch above 10, and the
// problem dump read back through the exchange reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cycles/level_pocket_xchg.h"
#include "cycles/link_opt_strategies.h"
#include "framework/xchg_file.h"
#include "support/temp_dir.h"

namespace {

// A path's entry point (nx, ny) and exit point (ex, ey) in the plane; lengthOf links each exit to
// the next path's entry.
struct P {
  double nx, ny, ex, ey;
};

// Sums the straight links from each path's exit to the next path's entry in the given order,
// without a link from the start point. For example, the order {0, 1} with exit (10, 0) and next
// entry (10, 1) gives 1.
double lengthOf(const std::vector<P>& p, const std::vector<int>& order) {
  double sum = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k) {
    sum += std::hypot(p[order[k]].nx - p[order[k - 1]].ex, p[order[k]].ny - p[order[k - 1]].ey);
  }
  return sum;
}

// Each entry lies uniformly in the square from 0 to 100, and its exit is offset from it by up to
// 20 on each axis. With a fixed seed, every run draws the same instances.
std::vector<P> randomPaths(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(0.0, 100.0), d(-20.0, 20.0);
  std::vector<P> p;
  for (int i = 0; i < n; ++i) {
    const double x = u(rng), y = u(rng);
    p.push_back({x, y, x + d(rng), y + d(rng)});
  }
  return p;
}

// Adds the paths in index order, so the adding order is 0, 1, ..., n-1 and matches iota below. The
// caller must release the instance with linkOptInstanceFree.
LinkOptInstance* makeInstance(const std::vector<P>& p, int strategy, const char* name = "test") {
  LinkOptInstance* inst = linkOptInstanceNew(linkOptStandardClass(), name);
  inst->strategy = strategy;
  for (const P& q : p) linkOptInstanceAddPath(inst, q.ex, q.ey, 0.5, q.nx, q.ny, 0.25);
  linkOptInstanceSetStart(inst, 1, 2, 3);
  return inst;
}

// Copies the first count entries of the instance's order array, which holds the order left by the
// last solve or strategy.
std::vector<int> orderOf(const LinkOptInstance* inst) {
  return {inst->order, inst->order + inst->count};
}

// Takes the order by value so the sort leaves the caller's vector untouched. After sorting, the
// order is a permutation only if position i holds i, so a repeat or a gap fails.
bool isPermutation(std::vector<int> order, std::size_t n) {
  if (order.size() != n) return false;
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i < n; ++i) {
    if (order[i] != static_cast<int>(i)) return false;
  }
  return true;
}

}  // namespace

// For 5 to 50 paths and each strategy, the solve must succeed. Its order must be a permutation and
// its reported length must match the recomputed one. That length must not exceed the adding
// order's, and strategy 4 must leave the adding order unchanged.
TEST(LinkOptStrategies, PermutationsNoLongerThanTheAddingOrder) {
  std::mt19937 rng(166);
  const int strategies[] = {2, 3, 4, 5, 7, 8, 101, 102, 103, 104};
  for (int n = 5; n <= 50; n += 5) {
    const std::vector<P> p = randomPaths(rng, n);
    std::vector<int> adding(static_cast<std::size_t>(n));
    std::iota(adding.begin(), adding.end(), 0);
    const double before = lengthOf(p, adding);
    for (int s : strategies) {
      LinkOptInstance* inst = makeInstance(p, s);
      double len = -1;
      // len starts at -1, so a solve that never writes it fails the EXPECT_NEAR below.
      ASSERT_EQ(linkOptSolve(inst, &len), 1);
      const std::vector<int> order = orderOf(inst);
      EXPECT_TRUE(isPermutation(order, p.size())) << "strategy " << s << ", " << n << " paths";
      EXPECT_NEAR(len, lengthOf(p, order), 1e-9);
      EXPECT_LE(len, before + 1e-9) << "strategy " << s << ", " << n << " paths";
      if (s == 4) {
        EXPECT_EQ(order, adding);
      }
      linkOptInstanceFree(inst);
    }
  }
}

// Strategy 103 is the plain nearest-neighbour order: the strictly nearest entry each time.
TEST(LinkOptStrategies, Strategy103IsThePlainNearestNeighbour) {
  // Builds the reference order from the start point (1, 2), taking the unused entry that is
  // strictly nearest each time, so ties go to the lower index. It then moves on from that path's
  // exit.
  std::mt19937 rng(103);
  for (int t = 0; t < 20; ++t) {
    const std::vector<P> p = randomPaths(rng, 5 + t);
    std::vector<int> nn;
    std::vector<char> used(p.size(), 0);
    double cx = 1, cy = 2;
    for (std::size_t k = 0; k < p.size(); ++k) {
      int best = -1;
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (used[i] != 0) continue;
        if (best < 0 || std::hypot(p[i].nx - cx, p[i].ny - cy) <
                            std::hypot(p[static_cast<std::size_t>(best)].nx - cx,
                                       p[static_cast<std::size_t>(best)].ny - cy)) {
          best = static_cast<int>(i);
        }
      }
      used[static_cast<std::size_t>(best)] = 1;
      nn.push_back(best);
      cx = p[static_cast<std::size_t>(best)].ex;
      cy = p[static_cast<std::size_t>(best)].ey;
    }
    LinkOptInstance* inst = makeInstance(p, 103);
    std::vector<int> adding(p.size());
    std::iota(adding.begin(), adding.end(), 0);
    // A return of 1 means the strategy kept its nearest-neighbour order. Otherwise the adding
    // order stays in place.
    const int kept = linkOptStrategy103(inst);
    EXPECT_EQ(orderOf(inst), kept == 1 ? nn : adding);
    // The order is kept only when it is no longer than the adding order, so equal lengths favour
    // the nearest-neighbour order.
    EXPECT_EQ(kept, lengthOf(p, nn) <= lengthOf(p, adding) ? 1 : 0);
    linkOptInstanceFree(inst);
  }
}

// Strategy 6 searches exhaustively for 2 to 8 paths and reports progress on standard error. The
// captured text must hold both the progress line and the minimum line.
TEST(LinkOptStrategies, ExhaustiveSearchGivesOneTourAndGivesWayAboveTen) {
  std::mt19937 rng(6);
  testing::internal::CaptureStderr();
  for (int n = 2; n <= 8; ++n) {
    for (int rep = 0; rep < 5; ++rep) {
      const std::vector<P> p = randomPaths(rng, n);
      LinkOptInstance* inst = makeInstance(p, 6);
      double len = 0;
      ASSERT_EQ(linkOptSolve(inst, &len), 1);
      EXPECT_TRUE(isPermutation(orderOf(inst), p.size())) << n;
      linkOptInstanceFree(inst);
    }
  }
  const std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("Complete in line "), std::string::npos);
  EXPECT_NE(console.find("Min: "), std::string::npos);
  // 12 paths: strategy 3 instead, with a line on the standard error
  const std::vector<P> p = randomPaths(rng, 12);
  LinkOptInstance* six = makeInstance(p, 6);
  LinkOptInstance* three = makeInstance(p, 3);
  double a = 0, b = 0;
  testing::internal::CaptureStderr();
  linkOptSolve(six, &a);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("strategy 3 instead"), std::string::npos);
  linkOptSolve(three, &b);
  EXPECT_EQ(orderOf(six), orderOf(three));
  linkOptInstanceFree(six);
  linkOptInstanceFree(three);
}

TEST(LinkOptStrategies, CounterSkipsAtTheFailingDigit) {
  LinkOptOdometer* o = linkOptOdometerNew(3, 2);
  ASSERT_NE(o, nullptr);
  std::vector<std::vector<int>> seen;
  // linkOptOdometerDigits gives the first choice, and linkOptOdometerNext gives each further one
  // until it returns null.
  for (int* d = linkOptOdometerDigits(o); d != nullptr; d = linkOptOdometerNext(o)) {
    seen.push_back({d[0], d[1], d[2]});
  }
  // 2^3 choices at maximum 2 (the count's own limit: count - 1 ranks)
  EXPECT_EQ(seen.size(), 8u);
  // With 3 digits at maximum 2 there are 2^3 = 8 choices, and the last one holds every digit at
  // the maximum.
  EXPECT_EQ(seen.back(), (std::vector<int>{2, 2, 2}));
  linkOptOdometerFree(o);
  o = linkOptOdometerNew(4, 2);
  // Skipping at digit 0 passes over every remaining choice where that digit is 1, so the next
  // choice starts with 2.
  int* d = linkOptOdometerNext2(o, 0);  // every choice with digit 0 = 1 skipped
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}), (std::vector<int>{2, 1, 1, 1}));
  // A second skip at digit 0 exhausts the choices at maximum 2, so the maximum becomes 3. The
  // digits restart from 1 and the last digit takes the new maximum.
  d = linkOptOdometerNext2(o, 0);  // the maximum grows: digits from 1, the last at 3
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((std::vector<int>{d[0], d[1], d[2], d[3]}), (std::vector<int>{1, 1, 1, 3}));
  linkOptOdometerFree(o);
}

// ---- problem dump -------------------------------------------------------------------------------

namespace {

// One element as read back: its kind letter, its name, its id and its attributes by key.
struct Element {
  char kind;
  std::string name, id;
  std::map<std::string, std::string> attrs;
};

// Reads every element until xchgNextElement stops returning 1, with null strings read as empty. A
// repeated key keeps its last value. A file that fails to open records a test failure and yields
// no elements.
std::vector<Element> readElements(const std::string& path) {
  XchgHeader h{nullptr, 0, 0, nullptr};
  std::FILE* f = xchgOpen(path.c_str(), &h);
  EXPECT_NE(f, nullptr);
  std::vector<Element> out;
  if (f == nullptr) return out;
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  while (xchgNextElement(f, &e) == 1) {
    Element x{static_cast<char>(e.kind), e.name ? e.name : "", e.id ? e.id : "", {}};
    for (XchgAttr* a = e.attrs; a != nullptr; a = a->next) {
      x.attrs[a->key ? a->key : ""] = a->value ? a->value : "";
    }
    out.push_back(x);
  }
  // The reused element is cleared once after the loop, and the header is freed only after the file
  // is closed.
  xchgElementClear(&e);
  xchgClose(f);
  xchgHeaderFree(&h);
  return out;
}

}  // namespace

// The tests below write and read their files by relative name, such as dump.qdx and one.qdx,
// within this fixture.
class LinkOptDump : public qdtest::TempDirTest {};

TEST_F(LinkOptDump, ReadBackGivesThePathsTheStartAndTheLinks) {
  // The bounds cover both entries and exits. The x values 0, 10, 10, 0, 3.5 and -2 give a minX of
  // -2 and a maxX of 10, and the y values 0, 0, 1, 1, 7 and 4.25 give a minY of 0 and a maxY of 7.
  const std::vector<P> p = {{0, 0, 10, 0}, {10, 1, 0, 1}, {3.5, 7, -2, 4.25}};
  LinkOptInstance* inst = makeInstance(p, 3, "DLO");
  double len = 0;
  linkOptSolve(inst, &len);
  std::FILE* f = std::fopen("dump.qdx", "w");
  ASSERT_NE(f, nullptr);
  zmilWriteHeader(f);
  EXPECT_EQ(linkOptInstanceDump(inst, f, 1), 1);
  std::fclose(f);
  const std::vector<Element> all = readElements("dump.qdx");
  std::map<std::string, std::string> vars;
  std::vector<const Element*> contours;
  // Variables ('v') map their name to their id. Contour objects ('o') appear in file order: the
  // start, the paths, then the links.
  for (const Element& e : all) {
    if (e.kind == 'v') vars[e.name] = e.id;
    if (e.kind == 'o' && e.name == "Contour") contours.push_back(&e);
  }
  EXPECT_EQ(vars["minX"], "-2");
  EXPECT_EQ(vars["maxX"], "10");
  EXPECT_EQ(vars["minY"], "0");
  EXPECT_EQ(vars["maxY"], "7");
  ASSERT_EQ(contours.size(), 3u);
  EXPECT_EQ(contours[0]->id, "START");
  EXPECT_EQ(contours[1]->id, "DLO");
  EXPECT_EQ(contours[1]->attrs.at("n"), "3");
  EXPECT_EQ(contours[1]->attrs.at("sp"), "1/2/3");
  EXPECT_NEAR(std::stod(contours[1]->attrs.at("l")), len, 1e-6);
  EXPECT_EQ(contours[2]->id, "con-DLO");
  // the lines of the paths: entry/exit pairs in the adding order, then the links of the order
  std::vector<const Element*> lines;
  const Element* dlo = contours[1];
  // L objects between the path contour and the con-DLO contour are the paths. Those after con-DLO
  // are the links.
  bool inPaths = false, inLinks = false;
  std::vector<const Element*> links;
  for (const Element& e : all) {
    if (&e == dlo) inPaths = true;
    if (&e == contours[2]) {
      inPaths = false;
      inLinks = true;
    }
    if (e.kind != 'o' || e.name != "L") continue;
    if (inPaths) lines.push_back(&e);
    if (inLinks) links.push_back(&e);
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]->id, "2");
  // A path line's attributes hold entry/exit pairs: x 3.5/-2, y 7/4.25, and z 0.25/0.5.
  EXPECT_EQ(lines[2]->attrs.at("x"), "3.5/-2");
  EXPECT_EQ(lines[2]->attrs.at("y"), "7/4.25");
  EXPECT_EQ(lines[2]->attrs.at("z"), "0.25/0.5");
  EXPECT_EQ(lines[0]->attrs.at("fg"), "10");
  ASSERT_EQ(links.size(), 3u);
  // Splits an "a/b" attribute at its first '/' into a pair of numbers.
  auto pair = [](const std::string& v) {
    return std::make_pair(std::stod(v.substr(0, v.find('/'))),
                          std::stod(v.substr(v.find('/') + 1)));
  };
  // the first link from the start point to the first path's entry
  const P& first = p[static_cast<std::size_t>(inst->order[0])];
  EXPECT_EQ(pair(links[0]->attrs.at("x")), std::make_pair(1.0, first.nx));
  EXPECT_EQ(pair(links[0]->attrs.at("y")), std::make_pair(2.0, first.ny));
  EXPECT_EQ(links[0]->attrs.at("fg"), "8");
  // the further links add up to the length
  double sum = 0;
  // The sum starts at the second link, because the solve's length, like lengthOf, leaves out the
  // link from the start.
  for (std::size_t k = 1; k < links.size(); ++k) {
    const auto x = pair(links[k]->attrs.at("x"));
    const auto y = pair(links[k]->attrs.at("y"));
    sum += std::hypot(x.second - x.first, y.second - y.first);
  }
  EXPECT_NEAR(sum, len, 1e-5);
  linkOptInstanceFree(inst);
}

// With one path, the full dump (last argument 1) returns 1 but writes nothing, so the file
// position stays at 0. The dump with 0 writes text.
TEST_F(LinkOptDump, TooFewPathsWriteNothing) {
  LinkOptInstance* inst = makeInstance({{0, 0, 1, 1}}, 3);
  std::FILE* f = std::fopen("one.qdx", "w");
  EXPECT_EQ(linkOptInstanceDump(inst, f, 1), 1);  // the full dump needs two paths
  EXPECT_EQ(std::ftell(f), 0);
  EXPECT_EQ(linkOptInstanceDump(inst, f, 0), 1);
  EXPECT_GT(std::ftell(f), 0);
  std::fclose(f);
  linkOptInstanceFree(inst);
}
