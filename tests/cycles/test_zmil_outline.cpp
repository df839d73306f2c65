// The stock outline writers: merging exchange files, the chain thinning against brute force, the
// outline and its runs read back through the exchange reader with their areas against the
// shoelace sum, the arc directions, the chain pieces against their lengths, and the stock dump.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cycles/zmil_outline.h"
#include "framework/global_params.h"
#include "framework/xchg_file.h"
#include "geometry/lists.h"
#include "support/temp_dir.h"

namespace {

using qdtest::readFile;
using qdtest::writeFile;

class ZmilOutline : public qdtest::TempDirTest {
 protected:
  void SetUp() override {
    parResetState();
    zmilOutlineResetState();
  }
  void TearDown() override { parResetState(); }
};

// The contours of an exchange file: id -> the points of its elements in order (start of the first
// element, then every end point), read through the library's exchange reader.
std::map<std::string, std::vector<Point2D>> readContours(const std::string& path) {
  std::map<std::string, std::vector<Point2D>> out;
  XchgHeader h{nullptr, 0, 0, nullptr};
  std::FILE* f = xchgOpen(path.c_str(), &h);
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return out;
  XchgElement e{0, nullptr, nullptr, nullptr, nullptr, -1, -1};
  std::string current;
  while (xchgNextElement(f, &e) == 1) {
    if (e.kind == 'o' && std::string(e.name) == "Contour") {
      for (XchgAttr* a = e.attrs; a != nullptr; a = a->next) {
        if (a->key != nullptr && std::string(a->key) == "id") current = a->value;
      }
      continue;
    }
    if (e.kind != 'o' || (std::string(e.name) != "L" && std::string(e.name) != "A")) continue;
    std::string x, y;
    for (XchgAttr* a = e.attrs; a != nullptr; a = a->next) {
      if (a->key == nullptr) continue;
      if (std::string(a->key) == "x") x = a->value;
      if (std::string(a->key) == "y") y = a->value;
    }
    // "s/e" or "/e" (lines), "s/e/c" or "/e/c" (arcs)
    auto split = [](const std::string& v) {
      std::vector<std::string> parts;
      std::size_t at = 0;
      while (true) {
        const std::size_t slash = v.find('/', at);
        parts.push_back(v.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
      }
      return parts;
    };
    const std::vector<std::string> xs = split(x), ys = split(y);
    std::vector<Point2D>& pts = out[current];
    if (!xs[0].empty()) pts.push_back({std::stod(xs[0]), std::stod(ys[0])});
    pts.push_back({std::stod(xs[1]), std::stod(ys[1])});
  }
  xchgElementClear(&e);
  xchgClose(f);
  xchgHeaderFree(&h);
  return out;
}

double shoelace(const std::vector<Point2D>& p) {
  double a = 0.0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
  return 0.5 * a;
}

double segDist(const Point2D& p, const Point2D& a, const Point2D& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::fmax(0.0, std::fmin(1.0, t));
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

TEST_F(ZmilOutline, AppendRenamesOrAppendsWithoutTheHeader) {
  EXPECT_EQ(zmilAppendXchgFile("t.qdx", ""), 0);
  EXPECT_EQ(zmilAppendXchgFile("", "s.qdx"), kZmilNoTarget);
  writeFile("s.qdx", "head 1\nhead 2\noContour(id[1]){\n  oL( x[/1] y[/2] )\n}\n");
  EXPECT_EQ(zmilAppendXchgFile("t.qdx", "s.qdx"), 1);
  EXPECT_FALSE(qdtest::fileExists("s.qdx")) << "renamed";
  EXPECT_EQ(readFile("t.qdx"), "head 1\nhead 2\noContour(id[1]){\n  oL( x[/1] y[/2] )\n}\n");
  writeFile("s.qdx", "other head\nvx(1)\n  oContour(id[2]){\n}\n");
  EXPECT_EQ(zmilAppendXchgFile("t.qdx", "s.qdx"), 1);
  EXPECT_EQ(readFile("t.qdx"),
            "head 1\nhead 2\noContour(id[1]){\n  oL( x[/1] y[/2] )\n}\n  oContour(id[2]){\n}\n");
  EXPECT_EQ(zmilAppendXchgFile("t.qdx", "gone.qdx"), -1);
}

// The thinned chain keeps both ends, stays joined, and every dropped vertex lies within the
// deviation of the chord between the kept vertices around it.
TEST_F(ZmilOutline, ThinChainAgainstBruteForce) {
  std::mt19937 rng(144);
  std::uniform_real_distribution<double> turn(-0.4, 0.4), step(0.05, 1.0), noise(-0.01, 0.01);
  for (int t = 0; t < 200; ++t) {
    const int n = 2 + t % 80;
    const double d = t % 3 == 0 ? 0.005 : 0.05;
    std::vector<Point2D> v{{0, 0}};
    double heading = turn(rng) * 8;
    for (int i = 0; i < n; ++i) {
      if (i % 7 == 0) heading += turn(rng) * 4;
      const double s = step(rng);
      v.push_back({v.back().x + s * std::cos(heading) + noise(rng),
                   v.back().y + s * std::sin(heading) + noise(rng)});
    }
    std::vector<Seg2D> segs;
    for (int i = 0; i < n; ++i) segs.push_back({v[i].x, v[i].y, v[i + 1].x, v[i + 1].y});
    const int kept = zmilThinChain(segs.data(), n, 1000.0, d);
    ASSERT_GE(kept, 1);
    ASSERT_LE(kept, n);
    EXPECT_EQ(segs[0].x1, v[0].x);
    EXPECT_EQ(segs[0].y1, v[0].y);
    EXPECT_EQ(segs[kept - 1].x2, v[n].x);
    EXPECT_EQ(segs[kept - 1].y2, v[n].y);
    // walk the original vertices along the kept segments
    int at = 0;
    for (int k = 0; k < kept; ++k) {
      if (k > 0) {
        EXPECT_EQ(segs[k].x1, segs[k - 1].x2);
        EXPECT_EQ(segs[k].y1, segs[k - 1].y2);
      }
      const Point2D a{segs[k].x1, segs[k].y1}, b{segs[k].x2, segs[k].y2};
      ASSERT_EQ(v[at].x, a.x);
      int next = at + 1;
      while (next <= n && (v[next].x != b.x || v[next].y != b.y)) {
        EXPECT_LE(segDist(v[next], a, b), d + 1e-12) << t << " vertex " << next;
        ++next;
      }
      ASSERT_LE(next, n) << "the kept vertex is one of the chain's";
      at = next;
    }
    EXPECT_EQ(at, n);
  }
  // collinear points thin to one segment; a chord above the longest one keeps them
  std::vector<Seg2D> line{{0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0}};
  std::vector<Seg2D> copy = line;
  EXPECT_EQ(zmilThinChain(line.data(), 4, 1000.0, 0.01), 1);
  EXPECT_EQ(zmilThinChain(copy.data(), 4, 1.5, 0.01), 4);
}

// A square stock 40 x 40 and one closed run (a square of side 10, clockwise): read back, each
// contour's shoelace area is the known area with the run's orientation kept.
TEST_F(ZmilOutline, StockAndRunReadBackWithTheirAreas) {
  const std::vector<Seg2D> stock{{0, 0, 40, 0}, {40, 0, 40, 40}, {40, 40, 0, 40}, {0, 40, 0, 0}};
  Seg3List* run = lstSeg3New(8);
  const double x[5] = {10, 10, 20, 20, 10}, y[5] = {10, 20, 20, 10, 10};
  for (int i = 0; i < 4; ++i) {
    lstSeg3Append(run, Seg3D{{x[i], y[i], 5}, {(x[i] + x[i + 1]) / 2, (y[i] + y[i + 1]) / 2, 5}});
    lstSeg3Append(
        run, Seg3D{{(x[i] + x[i + 1]) / 2, (y[i] + y[i + 1]) / 2, 5}, {x[i + 1], y[i + 1], 5}});
  }
  parGlobalBlock()->precision = 0.01;
  for (const bool arcs : {false, true}) {
    SCOPED_TRACE(arcs ? "fitted" : "thinned");
    const char* file = arcs ? "arcs.qdx" : "lines.qdx";
    const int r = arcs ? zmilWriteStockArcs(file, stock.data(), 4, run)
                       : zmilWriteStockXchg(file, stock.data(), 4, run);
    ASSERT_EQ(r, 1);
    const auto contours = readContours(file);
    ASSERT_EQ(contours.count("stock"), 1u);
    ASSERT_EQ(contours.count("1"), 1u);
    EXPECT_DOUBLE_EQ(shoelace(contours.at("stock")), 1600.0);
    EXPECT_NEAR(shoelace(contours.at("1")), -100.0, 1e-9);
    // the midpoints on the straight sides are thinned away
    EXPECT_EQ(contours.at("1").size(), 5u);
  }
  lstBox3Free(run);
  EXPECT_EQ(zmilWriteStockXchg("no/such/folder/x.qdx", stock.data(), 4, nullptr), -1);
}

TEST_F(ZmilOutline, ArcDirectionsAndElementForms) {
  LineArcList* list = lstElemNew(4);
  LineArcElem line{};
  line.kind = 1;
  line.arc = Arc2D{0, 0, 10, 0, 0, 0, 0, 0, 0, 1};
  LineArcElem ccw{};
  ccw.kind = 2;
  ccw.arc = Arc2D{10, 0, 10, 10, 10, 5, 0, 0, 5, 1};
  LineArcElem cw = ccw;
  cw.arc.dir = -1;
  lstElemAppend(list, ccw);
  lstElemAppend(list, cw);
  lstElemAppend(list, line);
  std::FILE* f = std::fopen("level.qdx", "w");
  ASSERT_EQ(zmilWriteStockLevel("stock", f, list, 0, 3, 2.5), 1);
  EXPECT_EQ(zmilWriteStockLevel("x", f, list, 2, 2, 2.5), 0);
  std::fclose(f);
  EXPECT_EQ(readFile("level.qdx"),
            "oContour(id[stock]){\n  vstock(true)\n  vsideOfCompensation( leftOfContour )\n"
            "  vzconst(2.500000)\n\n"
            "  oA[start]( o[+] x[10.00000000/10.00000000/10.00000000] "
            "y[0.00000000/10.00000000/5.00000000] )\n"
            "  oA( o[-] x[/10.00000000/10.00000000] y[/10.00000000/5.00000000] )\n"
            "  oL( x[/10.00000000] y[/0.00000000] )\n}\n\n");
  // The outline elements join onto the last end written when within 0.01 of it.
  f = std::fopen("elem.qdx", "w");
  ASSERT_EQ(zmilWriteOutlineElem("1", f, list, 2, 3), 1);  // ends at (10, 0)
  LineArcList* next = lstElemNew(2);
  LineArcElem near = line;
  near.arc = Arc2D{10.005, 0.004, 20, 0, 0, 0, 0, 0, 0, 1};
  lstElemAppend(next, near);
  ASSERT_EQ(zmilWriteOutlineElem("1", f, next, 0, 1), 1);
  std::fclose(f);
  EXPECT_EQ(readFile("elem.qdx"),
            "  oL( x[0.00000000/10.00000000] y[0.00000000/0.00000000] )\n"
            "  oL( x[10.00000000/20.00000000] y[0.00000000/0.00000000] )\n");
  lstBox2Free(list);
  lstBox2Free(next);
}

// Pieces of a 10 x 10 square chain between two contour parameters: their lengths are the
// parameter distance along the chain (each segment 10 long), wrapping past the end.
TEST_F(ZmilOutline, ChainPiecesAgainstTheirLengths) {
  Kont2D* k = kontNew(nullptr, 4);
  const Seg2D s[4] = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}};
  for (const Seg2D& q : s) kontAppendSeg(k, &q);
  struct Case {
    double a, b, length;
    int count;
  };
  const Case cases[] = {{0.5, 2.5, 20, 3},  {0, 1, 10, 1}, {3.5, 0.5, 10, 2},
                        {1.25, 1.75, 5, 1}, {2, 4, 20, 2}, {3.0, 1.0, 20, 2}};
  Seg2D out[8];
  for (const Case& c : cases) {
    const int n = zmilChainPiece(k, c.a, c.b, out);
    ASSERT_EQ(n, c.count) << c.a << " " << c.b;
    double len = 0;
    for (int i = 0; i < n; ++i) {
      len += std::hypot(out[i].x2 - out[i].x1, out[i].y2 - out[i].y1);
      if (i > 0) {
        EXPECT_EQ(out[i].x1, out[i - 1].x2);
      }
    }
    EXPECT_NEAR(len, c.length, 1e-12) << c.a << " " << c.b;
  }
  EXPECT_EQ(zmilChainPiece(k, 1, 1, out), 0);
  EXPECT_EQ(zmilChainPiece(k, -1, 1, out), 0);
  EXPECT_EQ(zmilChainPiece(k, 1, 4.5, out), 0);
  kontFree(k);
}

TEST_F(ZmilOutline, StockDumpAppendsTheTree) {
  Seg2D outer[4] = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}};
  Seg2D inner[3] = {{2, 2, 4, 2}, {4, 2, 3, 4}, {3, 4, 2, 2}};
  ZmilStockTree island{3, inner, nullptr, nullptr};
  ZmilStockTree tree{4, outer, &island, nullptr};
  EXPECT_EQ(zmilDumpStockXchg("dump.qdx", nullptr), 0);
  ASSERT_EQ(zmilDumpStockXchg("dump.qdx", &tree), 1);
  ASSERT_EQ(zmilDumpStockXchg("dump.qdx", &tree), 1);
  const std::string text = readFile("dump.qdx");
  std::size_t count = 0;
  for (std::size_t at = text.find("oContour(id[stock])"); at != std::string::npos;
       at = text.find("oContour(id[stock])", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4u);
  EXPECT_NE(text.find("  oL[start](x[2.000000/4.000000] y[2.000000/2.000000] )\n"
                      "  oL(x[/3.000000] y[/4.000000] )\n"),
            std::string::npos);
  EXPECT_EQ(zmilDumpStockXchg("no/such/dir/d.qdx", &tree), -1);
}

// A square stock 40 x 40 and one run straight across it at y 20: the outline goes from the run's
// end along the stock to its start and back along the run: half the square, on the side the
// machining side gives, with the orientation of that side. A closed run alone writes the stock
// only when it runs against the side.
TEST_F(ZmilOutline, LevelOutlinesHalveTheSquare) {
  const std::vector<Seg2D> stock{{0, 0, 40, 0}, {40, 0, 40, 40}, {40, 40, 0, 40}, {0, 40, 0, 0}};
  Seg3List* across = lstSeg3New(4);
  lstSeg3Append(across, Seg3D{{0, 20, 5}, {20, 20, 5}});
  lstSeg3Append(across, Seg3D{{20, 20, 5}, {40, 20, 5}});
  struct Case {
    int side, flag;
    double area;
  };
  for (const Case c : {Case{1, 0, 800}, Case{2, 0, -800}, Case{1, 1, 800}}) {
    parGlobalBlock()->seite = static_cast<std::int16_t>(c.side);
    ASSERT_EQ(zmilLevelOutlines("level.qdx", stock.data(), 4, across, c.flag), 1);
    const auto contours = readContours("level.qdx");
    ASSERT_EQ(contours.count("1"), 1u) << c.side;
    EXPECT_EQ(contours.count("stock"), 0u);
    const std::vector<Point2D>& pts = contours.at("1");
    EXPECT_NEAR(pts.front().x, pts.back().x, 1e-9);
    EXPECT_NEAR(pts.front().y, pts.back().y, 1e-9);
    EXPECT_NEAR(shoelace(pts), c.area, 1e-6) << c.side;
    EXPECT_NE(readFile("level.qdx").find("vclip(true)"), std::string::npos);
  }
  // lines only: the same half, its first line in full form
  parGlobalBlock()->seite = 1;
  ASSERT_EQ(zmilLevelOutlines3("lines.qdx", stock.data(), 4, across), 1);
  EXPECT_NEAR(shoelace(readContours("lines.qdx").at("1")), 800.0, 1e-6);
  EXPECT_NE(
      readFile("lines.qdx").find("  oL[start]( x[40.000000/40.000000] y[20.000000/40.000000] )"),
      std::string::npos)
      << readFile("lines.qdx");
  lstBox3Free(across);
  // closed runs: a counter-clockwise square agrees with side 1, a clockwise one does not
  for (const int dir : {1, -1}) {
    Seg3List* loop = lstSeg3New(4);
    const double x[5] = {10, 20, 20, 10, 10}, y[5] = {10, 10, 20, 20, 10};
    for (int i = 0; i < 4; ++i) {
      const int a = dir > 0 ? i : 4 - i, b = dir > 0 ? i + 1 : 3 - i;
      lstSeg3Append(loop, Seg3D{{x[a], y[a], 5}, {x[b], y[b], 5}});
    }
    parGlobalBlock()->seite = 1;
    ASSERT_EQ(zmilLevelOutlines("closed.qdx", stock.data(), 4, loop, 0), 1);
    const auto contours = readContours("closed.qdx");
    EXPECT_EQ(contours.count("stock"), dir > 0 ? 0u : 1u) << dir;
    ASSERT_EQ(contours.count("1"), 1u);
    EXPECT_NEAR(shoelace(contours.at("1")), 100.0 * dir, 1e-9);
    lstBox3Free(loop);
  }
  // no run: the stock alone
  ASSERT_EQ(zmilLevelOutlines("none.qdx", stock.data(), 4, nullptr, 0), 1);
  EXPECT_NEAR(shoelace(readContours("none.qdx").at("stock")), 1600.0, 1e-9);
}

// Lines only: collinear runs merge, a corner stays, and every vertex lies within the tolerance
// of the line that replaced it.
TEST_F(ZmilOutline, MergeChainLines) {
  const std::vector<Seg2D> chain{{0, 0, 1, 0.001}, {1, 0.001, 2, 0},  {2, 0, 3, 0},
                                 {3, 0, 3, 1},     {3, 1, 3.0005, 2}, {3.0005, 2, 3, 3}};
  Seg2List* out = lstSeg2New(4);
  ASSERT_EQ(zmilMergeChainLines(chain.data(), 6, 0.01, out), 1);
  ASSERT_EQ(out->count, 2);
  EXPECT_EQ(out->items[0].x2, 3.0);
  EXPECT_EQ(out->items[1].y2, 3.0);
  lstBox2Free(out);
  Seg2List* tight = lstSeg2New(4);
  ASSERT_EQ(zmilMergeChainLines(chain.data(), 6, 0.0001, tight), 1);
  EXPECT_EQ(tight->count, 6) << "every bend stays";
  lstBox2Free(tight);
}

// The debug copies of the level file went into the current directory; they go into the work
// directory, numbered from 0.
TEST_F(ZmilOutline, DebugCopiesGoIntoTheWorkDirectory) {
  const std::vector<Seg2D> stock{{0, 0, 40, 0}, {40, 0, 40, 40}, {40, 40, 0, 40}, {0, 40, 0, 0}};
  ASSERT_EQ(::mkdir("work", 0755), 0);
  writeFile("work/tmp.qdx", "level file\n");
  GlobalParams& g = *parGlobalBlock();
  std::snprintf(g.tmpDir, sizeof g.tmpDir, "%s", "work");
  g.grdraw = 4;
  ASSERT_EQ(zmilLevelOutlinesFiles("out.qdx", stock.data(), 4, nullptr, 0), 1);
  ASSERT_EQ(zmilLevelOutlinesFiles("out.qdx", stock.data(), 4, nullptr, 0), 1);
  EXPECT_EQ(readFile("work/0.qdx"), "level file\n");
  EXPECT_EQ(readFile("work/1.qdx"), "level file\n");
  EXPECT_FALSE(qdtest::fileExists("0.qdx"));
  g.grdraw = 1;
  ASSERT_EQ(zmilLevelOutlinesFiles("out.qdx", stock.data(), 4, nullptr, 0), 1);
  EXPECT_FALSE(qdtest::fileExists("work/2.qdx"));
}

namespace {

// A square loop of side 10 at (x0, y0), counter-clockwise for dir 1, clockwise for -1.
void appendSquare(Seg3List* list, double x0, double y0, double side, int dir) {
  const double x[5] = {x0, x0 + side, x0 + side, x0, x0};
  const double y[5] = {y0, y0, y0 + side, y0 + side, y0};
  for (int i = 0; i < 4; ++i) {
    const int a = dir > 0 ? i : 4 - i, b = dir > 0 ? i + 1 : 3 - i;
    lstSeg3Append(list, Seg3D{{x[a], y[a], 5}, {x[b], y[b], 5}});
  }
}

struct Seg3Owner {
  Seg3List* l = lstSeg3New(8);
  ~Seg3Owner() { lstBox3Free(l); }
};

}  // namespace

// The loops that lie inside no other loop decide: one of the first list against the side of
// compensation, or one of the second list with it, answers 1; nested loops and open runs do not
// count.
TEST_F(ZmilOutline, LoopOrientationOfTheOuterLoops) {
  struct Loop {
    double x0, y0, side;
    int dir;
  };
  struct Case {
    const char* name;
    int seite;
    std::vector<Loop> first, second;
    int expected;
  };
  const std::vector<Case> cases = {
      {"first ccw, side 1", 1, {{0, 0, 10, 1}}, {}, 0},
      {"first cw, side 1", 1, {{0, 0, 10, -1}}, {}, 1},
      {"first cw, side 2", 2, {{0, 0, 10, -1}}, {}, 0},
      {"first ccw, side 2", 2, {{0, 0, 10, 1}}, {}, 1},
      {"second ccw, side 1", 1, {}, {{0, 0, 10, 1}}, 1},
      {"second cw, side 1", 1, {}, {{0, 0, 10, -1}}, 0},
      {"inner cw loop nested in a ccw one", 1, {{0, 0, 30, 1}, {10, 10, 5, -1}}, {}, 0},
      {"first's cw loop inside second's cw loop", 1, {{10, 10, 5, -1}}, {{0, 0, 30, -1}}, 0},
      {"no loops", 1, {}, {}, 0},
  };
  for (const Case& c : cases) {
    parGlobalBlock()->seite = static_cast<std::int16_t>(c.seite);
    Seg3Owner first, second;
    for (const Loop& l : c.first) appendSquare(first.l, l.x0, l.y0, l.side, l.dir);
    for (const Loop& l : c.second) appendSquare(second.l, l.x0, l.y0, l.side, l.dir);
    EXPECT_EQ(zmilLoopOrientation(first.l, second.l), c.expected) << c.name;
  }
  // An open run is no loop.
  Seg3Owner open;
  lstSeg3Append(open.l, Seg3D{{0, 0, 5}, {10, 0, 5}});
  lstSeg3Append(open.l, Seg3D{{10, 0, 5}, {10, -10, 5}});
  parGlobalBlock()->seite = 1;
  EXPECT_EQ(zmilLoopOrientation(open.l, nullptr), 0);
}

// The two-list outlines: the outline turned by the opposite rule (so a run across the square
// closes the other half), ids running on over both lists (list b first), no tangency result, and
// the stock outline written last when the loops ask for it.
TEST_F(ZmilOutline, LevelOutlinesOfTwoLists) {
  const std::vector<Seg2D> stock{{0, 0, 40, 0}, {40, 0, 40, 40}, {40, 40, 0, 40}, {0, 40, 0, 0}};
  Seg3Owner across, below, none;
  lstSeg3Append(across.l, Seg3D{{0, 20, 5}, {40, 20, 5}});
  lstSeg3Append(below.l, Seg3D{{0, 10, 5}, {40, 10, 5}});
  struct Case {
    int side;
    double area;
  };
  for (const auto fn : {zmilLevelOutlines2, zmilLevelOutlines6}) {
    for (const Case c : {Case{1, -800}, Case{2, 800}}) {
      parGlobalBlock()->seite = static_cast<std::int16_t>(c.side);
      // one run in list a: the half below it for side 1 (clockwise), above it for side 2
      ASSERT_EQ(fn("two.qdx", stock.data(), 4, across.l, none.l, 0), 1);
      auto contours = readContours("two.qdx");
      ASSERT_EQ(contours.count("1"), 1u) << c.side;
      EXPECT_EQ(contours.count("stock"), 0u);
      EXPECT_NEAR(shoelace(contours.at("1")), c.area, 1e-6) << c.side;
      // the same run in list b gives the same contour
      ASSERT_EQ(fn("twob.qdx", stock.data(), 4, none.l, across.l, 1), 1);
      EXPECT_NEAR(shoelace(readContours("twob.qdx").at("1")), c.area, 1e-6) << c.side;
    }
  }
  // both lists: b's run is contour 1, a's contour 2
  parGlobalBlock()->seite = 1;
  ASSERT_EQ(zmilLevelOutlines2("both.qdx", stock.data(), 4, across.l, below.l, 0), 1);
  const auto both = readContours("both.qdx");
  ASSERT_EQ(both.count("1"), 1u);
  ASSERT_EQ(both.count("2"), 1u);
  EXPECT_NEAR(shoelace(both.at("1")), -400.0, 1e-6);  // below y = 10
  EXPECT_NEAR(shoelace(both.at("2")), -800.0, 1e-6);  // below y = 20
  // a run along the outline's edge is tangential for zmilLevelOutlines, never here
  Seg3Owner edge;
  lstSeg3Append(edge.l, Seg3D{{0, 0, 5}, {20, 0.0, 5}});
  lstSeg3Append(edge.l, Seg3D{{20, 0, 5}, {20, 40, 5}});
  EXPECT_EQ(zmilLevelOutlines2("edge.qdx", stock.data(), 4, edge.l, none.l, 0), 1);
  // loops only: a clockwise loop of a runs against side 1 and asks for the stock, written last
  for (const int dir : {1, -1}) {
    Seg3Owner loop;
    appendSquare(loop.l, 10, 10, 10, dir);
    ASSERT_EQ(zmilLevelOutlines2("loops.qdx", stock.data(), 4, loop.l, none.l, 0), 1);
    const std::string text = readFile("loops.qdx");
    const auto contours = readContours("loops.qdx");
    ASSERT_EQ(contours.count("1"), 1u);
    EXPECT_NEAR(shoelace(contours.at("1")), 100.0 * dir, 1e-9);
    EXPECT_EQ(contours.count("stock"), dir > 0 ? 0u : 1u) << dir;
    if (dir < 0) {
      EXPECT_GT(text.find("id[stock]"), text.find("id[1]"));
    }
  }
  // no runs in either list: the stock alone
  ASSERT_EQ(zmilLevelOutlines2("none.qdx", stock.data(), 4, none.l, nullptr, 0), 1);
  EXPECT_NEAR(std::fabs(shoelace(readContours("none.qdx").at("stock"))), 1600.0, 1e-9);
  // a file that cannot be written
  EXPECT_EQ(zmilLevelOutlines2("no/such/dir/x.qdx", stock.data(), 4, across.l, none.l, 0), -1);
}
