// toolpath_check.h - an independent toolpath checker for tests. It reads POF move text and STL
// meshes with its own readers and answers a machinist's first questions about a path: does the
// tool gouge the part or a pocket wall, leave material the stepover should have cleared, rapid
// through material, skip a level, or end badly. It shares no code with the library under test, so
// a fault there cannot hide itself here.
//
// Typical use in a test, one line per check (toolpath_check_gtest.h adds `tpc::passes`):
//
//   tpc::Path path;
//   ASSERT_TRUE(tpc::passes(tpc::readPof(path, "rough.pof", tpc::Tool::ball(3))));
//   tpc::Mesh part;
//   ASSERT_TRUE(tpc::passes(tpc::readStl("part.stl", part)));
//   EXPECT_TRUE(tpc::passes(tpc::checkSanity(path)));
//   EXPECT_TRUE(tpc::passes(tpc::checkNoGouge3D(path, part, {.allowance = 0.5})));
//   EXPECT_TRUE(tpc::passes(tpc::checkLevels(path, {-2, -4, -6})));
//
// Every check returns a `Result`: pass or fail, the worst value of its measure, where that worst
// value occurred (point, POF line and pass), and a one-line message. No check writes a file.
// Positions are tool tip positions throughout (the reader moves a programmed point that lies
// above the tip down to it).
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace tpc {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// A milling cutter. radius R > 0; corner radius r in [0, R]: 0 a flat end mill, R a ball end
// mill, in between a torus (bull-nose) mill. A POF position is the tip of the tool unless
// refAboveTip says the programmed point lies that far above the tip (r: the centre of a ball).
struct Tool {
  double radius = 0;
  double corner = 0;
  double refAboveTip = 0;

  static Tool flat(double r) { return Tool{r, 0.0, 0.0}; }
  static Tool ball(double r) { return Tool{r, r, 0.0}; }
  static Tool torus(double r, double cornerRadius) { return Tool{r, cornerRadius, 0.0}; }
};

enum class MoveKind { Rapid, Feed };

// One move of the path, tip positions. An arc turns about (cx, cy) from `from` to `to`
// (counter-clockwise for turn +1, "o[+]"; clockwise for -1, "o[-]"); its z runs linearly from
// start to end (a helix when they differ). An arc whose end equals its start is a full circle.
struct Move {
  MoveKind kind = MoveKind::Feed;
  Vec3 from, to;
  int turn = 0;  // 0 a straight move
  double cx = 0, cy = 0;
  int pass = 0;   // index into Path::passes
  long line = 0;  // line of the POF file that wrote it
  // Tool axis (unit, from the tip up) at the start and the end; it turns evenly between them
  // (about their common normal). Vertical unless the POF gives u, v, w.
  Vec3 axisFrom{0, 0, 1}, axisTo{0, 0, 1};
  bool axisGiven = false;  // the POF has given an axis by this move
};

// A layer-0 record "name(text)" and its line.
struct Layer0Record {
  std::string name, text;
  long line = 0;
};

// What one POF file brought: its tool and what the sanity check looks at.
struct Pass {
  std::string source;  // file name, or the label given to readPofText
  Tool tool;
  std::vector<Layer0Record> errors;  // the layer-0 "error" records
  bool endsWithCycleEnd = false;     // the last non-blank line is a layer-0 "cycleEnd" record
  std::vector<long> nonFiniteLines;  // move lines with a coordinate that is NaN or infinite
  std::vector<long> badArcLines;     // arcs whose end lies off the circle through the start
  long moveLines = 0;                // the move lines of layer 31 ("oM", "oL", "oA", "oPos")
};

// One or more POF files read one after the other form one path (for instance a roughing and a
// finishing pass with different tools); every move knows its pass and so its tool.
struct Path {
  std::vector<Pass> passes;
  std::vector<Move> moves;
};

// Outcome of a reader: ok, or a message naming the file and line.
struct Status {
  bool ok = true;
  std::string message;
  explicit operator bool() const { return ok; }
};

// Outcome of a check.
struct Result {
  bool ok = true;
  double worst = 0;             // the check's measure at its worst place (each check says which)
  Vec3 where;                   // the place of the worst value
  long line = 0;                // POF line of the move at the worst place (0: none)
  int pass = -1;                // pass of that move (-1: none)
  std::string message;          // one line: verdict, worst value, where
  double uncutArea = 0;         // coverage checks: area the path leaves uncut
  std::vector<double> missing;  // level check: levels asked for and not found
  std::vector<double> extra;    // level check: levels found and not asked for
  // G3 and L3D: the vertical measure beside the judged one, the largest (drop - tip z) over the
  // moves the check judges against the part, and its place.
  double vertical = 0;
  Vec3 verticalWhere;
  long verticalLine = 0;
  int verticalPass = -1;
  explicit operator bool() const { return ok; }
};

// ---- readers ----------------------------------------------------------------------------------

// Appends the moves of one POF file, as a new pass cut with `tool`. Layer-31 lines are read:
// "oM" rapid, "oL" feed, "oA" arc ("o[+]"/"o[-]", "x[/end/centre]" "y[/end/centre]", optional
// "z[/end/centre]"), "oPos" (a positioning in z, taken as a rapid); coordinates are modal, a field
// "x[start/end]" with a start jumps there first; u, v, w give the tool axis (modal, vertical until
// given; the tip lies refAboveTip below the programmed point along it). Layer 0 gives the
// "error" records and the closing "cycleEnd". Every pass starts at an unknown position: moves
// begin once x, y and z are all known. A non-finite coordinate or an arc off its circle is kept
// for checkSanity (the position becomes unknown); a line that cannot be read fails the reader.
Status readPof(Path& path, const std::string& file, const Tool& tool);
// The same for POF text held in memory; `label` names it in messages.
Status readPofText(Path& path, const std::string& text, const Tool& tool,
                   const std::string& label = "text");
// The tool as the POF's header places it: `tool` with refAboveTip from the layer-10 lines
// "toolReference(tip)" (0) or "toolReference(center)" with "toolReferenceLength(L)" (L). Fails
// for a POF without a reference, another reference, or a centre without a length.
Status readPofReference(const std::string& file, const Tool& tool, Tool& out);

struct Triangle {
  Vec3 v[3];
};

struct Mesh {
  std::vector<Triangle> triangles;
  Vec3 lo, hi;  // box of all vertices
};

// Reads an STL file, binary when its size is 84 + 50 x the count at byte 80, text otherwise.
// Every facet of the file is kept, degenerate ones included.
Status readStl(const std::string& file, Mesh& mesh);
// A mesh of the given triangles with its box.
Mesh makeMesh(std::vector<Triangle> triangles);

// ---- drop of the cutter -----------------------------------------------------------------------

// Lowest tip height of `tool`, grown by `allowance` (the cutter's Minkowski sum with a ball of
// that radius), at (x, y) that keeps the grown cutter off the triangle: vertex, edge and face
// contact. The tip of the real tool is returned (the grown cutter's tip lies `allowance` lower).
// A negative allowance shrinks the cutter as checkNoGouge3D does (its size below the radius).
// -infinity when the triangle does not reach under the grown cutter.
double dropTriangle(const Triangle& t, const Tool& tool, double allowance, double x, double y);
// The same over every triangle of a mesh, scanning all of them (the oracle of MeshIndex::drop).
double dropPlain(const Mesh& mesh, const Tool& tool, double allowance, double x, double y);

// ---- penetration of the part into the cutter -------------------------------------------------

// How far the triangle reaches into `tool` grown by `allowance` with its tip at `tip`: the
// distance from its deepest point to the outside of the grown cutter, whose shank runs up without
// end; negative, the triangle's clearance from the grown cutter. The tool is its core (a vertical
// solid cylinder of radius radius - corner standing at tip z + corner) grown by corner, so the
// penetration is corner + allowance less the signed distance from the triangle to the core.
// Unlike the drop it measures in every direction: a shank beside a steep wall penetrates it by
// the width of their overlap, not by the wall's height.
double penetrationTriangle(const Triangle& t, const Tool& tool, double allowance, const Vec3& tip);
// The largest over every triangle of a mesh.
double penetrationPlain(const Mesh& mesh, const Tool& tool, double allowance, const Vec3& tip);

// Plan-box buckets: a grid over the plan, each cell listing the items whose boxes meet it
// (rows compressed: the items of cell c are items[start[c]] up to items[start[c + 1]]).
struct BoxBuckets {
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  std::vector<int> start;
  std::vector<int> items;
};

// Triangles sorted into plan-box buckets for fast drops. Holds a reference to the mesh.
class MeshIndex {
 public:
  explicit MeshIndex(const Mesh& mesh);
  // Equal, to the bit, to dropPlain.
  double drop(const Tool& tool, double allowance, double x, double y) const;
  const Mesh& mesh() const { return mesh_; }
  // The triangles whose plan box meets [x0, x1] x [y0, y1] and whose highest vertex lies at zlow
  // or above, each once.
  void near(double x0, double y0, double x1, double y1, double zlow, std::vector<int>& out) const;
  // Plan box (x0, y0, x1, y1) and highest vertex of triangle k.
  const std::array<double, 4>& planBox(int k) const { return box_[static_cast<std::size_t>(k)]; }
  double top(int k) const { return zmax_[static_cast<std::size_t>(k)]; }

 private:
  const Mesh& mesh_;
  BoxBuckets grid_;           // triangle indices, highest triangles first in every bucket
  std::vector<double> zmax_;  // highest vertex of each triangle
  std::vector<std::array<double, 4>> box_;  // plan box of each triangle: x0, y0, x1, y1
  mutable std::vector<unsigned> seen_;
  mutable unsigned stamp_ = 0;
};

// ---- checks -----------------------------------------------------------------------------------

// G3, no gouge on a mesh, judged by the 3-D penetration of the part into the pass's tool grown by
// `allowance` (see penetrationTriangle) at every move end and all along feed lines and arcs:
// worst = the largest penetration found at a sample, negative when every point clears; a gouge
// is a penetration > tol anywhere.
// Feed moves are sampled until the bounds between samples prove the verdict: each triangle's
// penetration is concave in the cutter's position, so a tangent at a sample bounds it everywhere;
// along an arc the tangent rises with the arc's bend, and no penetration changes faster than the
// cutter moves. The check passes only when every bound between samples is <= tol, and fails with
// the worst where a sample exceeds tol. The worst is exact only to within the slack
// max(tol / 2, 1e-6): the largest penetration lies at most that far above it, where it lies above
// -R/2; a path that stays farther from the grown part may report less than its clearance,
// -infinity when no sample comes within R/2. A bound left above tol where the sampling stops (a
// piece shorter than the slack, or 2^16 samples on one move: a path resting exactly on the part
// at a tolerance below the tangents' rounding, about 1e-7 of the coordinates) fails the check,
// and the message gives it ("up to ... between samples").
// The vertical measure of the earlier check is reported beside it, not judged: the largest
// (drop of the grown tool - tip z) at the move ends and at samples every min(R/8, 0.25) along
// feeds (`vertical`, `verticalWhere`). It reads a shank that brushes a steep wall as a gouge of
// the wall's height.
// A tilted cutter (a move whose axis is not vertical at either end) is judged in the tool's own
// frame: a feed at samples every min(R/8, 0.25) along the move and every 0.5 degrees of axis
// change, a rapid at its ends; between those samples the verdict is sampled, not bounded.
// A negative allowance (of size below every pass's tool radius) is a cutter meant to run its size
// into the part and no deeper: no point of the part may lie more than |allowance| + tol deep
// inside the cutter. The tool is shrunk to its points at least that deep inside it (the corner
// thinned, and past the corner radius the rest taken off the radius and the bottom lifted), and
// the part reaching into that by more than tol is a gouge: a path |allowance| into a floor or a
// wall passes, one more than tol deeper fails.
struct Gouge3DOptions {
  double allowance = 0;
  double tol = 1e-3;
  bool plainScan = false;    // scan every triangle instead of the buckets (self-test oracle)
  bool uprightTool = false;  // judge every move with the tool upright, whatever its axis
};
Result checkNoGouge3D(const Path& path, const Mesh& part, const Gouge3DOptions& options = {});
// The same with buckets built once, for many paths over one part.
Result checkNoGouge3D(const Path& path, const MeshIndex& part, const Gouge3DOptions& options = {});

// A planar contour element: a line from (x0, y0) to (x1, y1), or for turn +1 / -1 an arc about
// (cx, cy), counter-clockwise / clockwise (equal ends: a full circle).
struct Elem2 {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int turn = 0;
  double cx = 0, cy = 0;
};

// A closed contour of a 2D pocket, with its allowance and the z of its top: the wall exists
// only below `top`. Either orientation.
struct Contour {
  std::vector<Elem2> elems;
  double allowance = 0;
  double top = 0;
};

// A closed polygon through the points, a rectangle and a circle.
Contour polygon(const std::vector<std::pair<double, double>>& points, double allowance, double top);
Contour rectangle(double x0, double y0, double x1, double y1, double allowance, double top);
Contour circle(double cx, double cy, double r, double allowance, double top);

// The material of a 2D pocket: inside `outer`, outside every island. With centreContours the
// contours already are the tool centre's limits (offset 0, as axis-parallel forms and nested
// roughing runs give them): the tool centre keeps only the allowance from them, not R + allowance.
struct Pocket {
  Contour outer;
  std::vector<Contour> islands;
  bool centreContours = false;
};

// G2, no gouge in a 2D pocket. Every feed move whose lower end lies below a contour's top keeps
// at least R + a_i - tol from that contour (exact line and arc distances) and its centre inside
// the outer contour and outside the islands. worst = the largest (R + a_i - clearance), where the
// clearance is negative on the wrong side of a contour.
struct Gouge2DOptions {
  double tol = 1e-3;
  bool plainScan = false;  // every contour element for every move instead of buckets (oracle)
};
Result checkNoGouge2D(const Path& path, const Pocket& pocket, const Gouge2DOptions& options = {});

// Coverage of one level on a raster of cell <= 0.05 R (R: the smallest tool cutting there).
// Cutting moves at the floor: feed moves whose ends both lie within 0.02 of floorZ (and the floor
// ends of other feed moves, as points). The tool-centre region: inside the pocket, at least
// R + a_i from every contour (a_i with centreContours). The clearable region: cells within R of
// it. Every result reports the uncut area: clearable cells farther than R + tol from the path.
struct CoverOptions {
  double floorZ = 0;
  double step = 0;   // C1: the stepover or width s
  double inset = 0;  // C2: h, how far inside the clearable region's boundary a cell must lie
  double tol = 1e-3;
  double cell = 0;  // raster cell; 0 or more than 0.05 R: 0.05 R
};
// C1: every cell of the tool-centre region lies within s + tol of a cutting move at the floor.
// worst = the largest distance of such a cell from the path (capped at max(s, R) + R + tol).
Result checkCoverStep(const Path& path, const Pocket& pocket, const CoverOptions& options);
// C2: every clearable cell at least h + tol inside the clearable region's boundary lies within
// R + tol of the path (h: 0 for rings at stepover <= R, the width for a meander). worst = the
// largest (distance from the path - R) of such cells (capped at max(s, R) + tol).
Result checkCoverClear(const Path& path, const Pocket& pocket, const CoverOptions& options);

// L in 2D, links and rapids: every feed move keeps the G2 rule (a feed link across an island or
// through a wall fails), and every rapid that moves in x or y runs no lower than the highest
// contour top - tol. worst = the largest violation of either rule.
Result checkLinks2D(const Path& path, const Pocket& pocket, double tol = 1e-3);

// The stock of a 3D job: a heightmap over [x0, x1] x [y0, y1] whose top starts at `surface`.
// An empty box (x0 >= x1 or y0 >= y1) takes the part's box.
struct Stock {
  double surface = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// L in 3D: walking the path in order, every feed move lowers the stock to its swept cutter; a
// rapid fails when its swept cutter meets stock above the cutter's lower surface by more than
// tol, or when the part reaches more than tol into its tool grown by the allowance anywhere along
// it, measured in 3-D and bounded between samples as G3 does for feeds (a rapid that leaves a
// level beside a steep wall at the allowance passes). worst = the larger of both violations
// (the part's exact within G3's slack); the message gives each. A bound left above tol between
// samples fails the check too. A rapid whose axis is tilted at either end is judged against the
// part with the tool along its axis, at samples as G3 takes them along tilted feeds; the stock
// rule reads the upright rapids only and leaves the leaning ones to S5 (checkStockTool), which
// takes the leaning cutter (read upright, a rapid rising along a leaning axis carries its tip's
// upright cutter sideways through the room the leaning shank held); the message counts them. The
// vertical measure along the upright rapids (the drop of the grown tool less the tip z, every
// min(R/8, 0.25)) is reported beside it, not judged.
struct Links3DOptions {
  double allowance = 0;
  double tol = 1e-3;
  double cell = 0;  // heightmap cell; 0: R/8 of the smallest tool, at least box/2048
};
Result checkLinks3D(const Path& path, const Mesh& part, const Stock& stock,
                    const Links3DOptions& options = {});

// H, the holder: the tool above its cutter as solid cylinders along the axis (bands: radius and
// heights z0 < z1 above the tip), the job's shank and holder without clearance. Along every move,
// rapid or feed, the tip and the axis run as the move gives them; at each position a band's
// clearance is the exact distance from its axis of the nearest triangle point between its heights
// (the triangle clipped to the band's slab, then an exact segment-triangle distance) less its
// radius. Positions are taken at the move ends, at every 0.5 degrees of axis change and wherever
// a band point has travelled a quarter of the narrowest radius (no band point moves faster than
// the tip plus the band's top times the turn); where the clearance between two may dip below
// -tol by that travel, halfway between, until the two lie within tol of each other. A triangle
// point that enters a band through its end disc between positions is found only at them.
// worst = the largest penetration (-clearance) found: within tol of the true one where that
// exceeds -tol, a value at the positions where the bands stay clear; a collision is worst > tol.
// `uncutArea` holds the share of the evenly spaced positions along feed moves (their ends and the
// travel and turn steps, not the halving) that collide; the message gives the count.
struct Band {
  double radius = 0, z0 = 0, z1 = 0;
};
struct HolderOptions {
  double tol = 1e-3;
};
Result checkHolder(const Path& path, const Mesh& part, const std::vector<Band>& bands,
                   const HolderOptions& options = {});

// S5, the tool against the stock the path leaves: the stock's box (top `surface`; beyond the box
// no stock) as columns of solid intervals over cell centres (cells of R/8 of the smallest tool
// unless given), walked move by move. Every feed removes what its cutter spans over each column:
// an upright feed everything above its cutter's lowest point along its whole sweep, a leaning one
// the cutter's own span (up to the lowest band) at positions along it, so that material a leaning
// cutter leaves above itself stays. At every position of every move (the tip and the axis as the
// move gives them, a cell or a quarter of the narrowest radius of tool travel apart) the bands,
// as solid cylinders without clearance, and along rapids the cutter, are tested against the
// columns they stand over: how far the piece's span over a cell's centre runs through material.
// worst = the deepest; a failure is worst > tol.
struct StockToolOptions {
  double tol = 1e-3;
  double cell = 0;
};
Result checkStockTool(const Path& path, const Stock& stock, const std::vector<Band>& bands,
                      const StockToolOptions& options = {});

// S5's stock as a path leaves it: the stock's box as columns of solid intervals (z from, z to)
// over cell centres, row by row from (x0, y0); beyond the box no stock.
struct StockColumns {
  double x0 = 0, y0 = 0, cell = 1;
  int nx = 0, ny = 0;
  std::vector<std::vector<std::array<double, 2>>> cols;
  long feeds = 0;  // feed moves walked
  const std::vector<std::array<double, 2>>* at(int i, int j) const {
    if (i < 0 || j < 0 || i >= nx || j >= ny) return nullptr;
    return &cols[static_cast<std::size_t>(j) * nx + i];
  }
};
// The stock the path's feed moves leave, walked and removed as checkStockTool walks them with
// these bands (they set the cutter's length and the positions along leaning feeds; none are
// tested). Returns an empty text, or why the columns could not be made (a bad stock, too many
// cells).
std::string stockLeft(const Path& path, const Stock& stock, const std::vector<Band>& bands,
                      StockColumns& out, double cell = 0);

// T, the tilt limit: every axis of every move lies within maxDegrees + 1e-6 degrees of the
// tool's z axis. worst = the largest tilt in degrees.
Result checkTiltLimit(const Path& path, double maxDegrees);

// ---- a refusal: is any axis about the place free? -----------------------------------------------

// The tool as a machine holds it, for the judgement of a refusal: the cutter (its profile grown
// by the allowance) up to its free length above the tip, and the shank and holder bands above it
// (each grown by the clearance). Each piece is a solid cylinder along the axis grown by a
// radius: the cutter's core of radius R - r from r to freeLength - r above the tip, grown by
// r + allowance; a band's cylinder grown by the clearance.
struct ToolBody {
  Tool cutter;
  double freeLength = 0;
  double allowance = 0;
  std::vector<Band> bands;
  double clearance = 0;
};

// Where and how to search: the tool stands on `tip` (the place of the refusal) and turns about the
// point `pivotHeight` above it along `axis` (the axis asked there; 0 turns it about the tip itself;
// the height of the path point above the tip: the corner radius, or R for a ball, keeps the path
// point where the job put it). Axes (sin t cos C, sin t sin C, cos t) are tried on a grid: every
// tilt t = 0, tiltStep, ... up to tiltMax (the limit itself included) and, at each tilt, every
// C of a full turn at steps of at most cStep whose axes lie at most tiltStep apart. The job's C
// range is cCentre - cPos to cCentre + cNeg (degrees; the upright axis counts as inside it); a
// wide range adds cWide on both sides of cCentre (the last retry of a combined avoidance). A
// cCentre that is not finite: no C range known, only the whole turn is judged.
struct AxisSearch {
  Vec3 tip;
  Vec3 axis{0, 0, 1};
  double pivotHeight = 0;
  double tiltMax = 30;  // degrees
  double cCentre = std::numeric_limits<double>::quiet_NaN();
  double cPos = 30, cNeg = 30, cWide = 90;
  double tiltStep = 0.25, cStep = 1;  // degrees
  double margin = 0;                  // an axis is free when its clearance exceeds this
  // The stock the run left (null: the part alone). An axis that clears the part is free only
  // where no band, grown by the clearance as against the part, reaches into this stock by more
  // than the margin (the depth as S5 measures it: the longest run of a cell centre's vertical
  // line through the band and the column's material). The cutter is not tested against it: it
  // stands in the level's cut.
  const StockColumns* stock = nullptr;
};

// One verdict of the search over a set of axes: the free axis of least tilt (C nearest the
// centre among equal tilts) with its clearance (the least over the pieces of the distance beyond
// their growth, up to a cutter radius), or, when none is free, the axis where the collision is
// least deep, its depth (the largest growth less signed distance over the pieces; a triangle
// inside a piece reads the depth of its deepest point below the side or the bottom) and the
// piece ("cutter" or "holder").
struct AxisVerdict {
  bool searched = false;  // false: the range is not known
  bool free = false;
  double tilt = 0, c = 0;  // degrees
  double value = 0;        // free: the clearance; else the least depth
  std::string part;        // the deepest piece at the reported axis, when not free
  long axes = 0;           // grid axes of the set
  // With a stock: part "stock" when axes clear the part but their bands meet the stock (value:
  // the least depth of the bands in it over those axes); for a free axis, its bands' depth in the
  // stock (-infinity: no material under or over them). inStock counts the axes tested that clear
  // the part and meet the stock.
  bool stockJudged = false;
  double stockDepth = 0;
  long inStock = 0;
};
struct AxisSearchResult {
  AxisVerdict range, wide, all;  // the job's C range, the wide range, the whole turn
  std::string message;           // one line per verdict
};

// The penetration of the part into the tool body standing on `tip` along the unit `axis`: the
// largest (growth - signed distance) over the pieces and the triangles near; negative, the
// clearance. piece gets "cutter" or "holder" for the deepest piece. Triangles whose distance
// bound shows that they cannot raise the value above `floor` are passed over (the result is then
// at most floor when every triangle is so).
double bodyPenetration(const Mesh& part, const ToolBody& body, const Vec3& tip, const Vec3& axis,
                       std::string* piece = nullptr, double floor = -1e300);
// The grid search described at AxisSearch.
AxisSearchResult searchFreeAxis(const Mesh& part, const ToolBody& body, const AxisSearch& search);
// How far the body's bands, grown by its clearance, reach into the stock with the tool standing
// on `tip` along the unit `axis`: the depth S5 measures (see AxisSearch::stock), the deepest band
// and its place; -infinity where no band stands over or under material.
double bandsInStock(const StockColumns& stock, const ToolBody& body, const Vec3& tip,
                    const Vec3& axis, Vec3* where = nullptr);

// Levels: the distinct z of planar feed runs (feed moves with xy motion and equal end z) equal
// `levels` within tol; missing (asked, not cut) and extra (cut, not asked) levels are both
// listed. worst = the number of missing and extra levels.
Result checkLevels(const Path& path, const std::vector<double>& levels, double tol = 0.02);

// Sanity: no NaN or infinite coordinate, no arc off its circle, every pass ends with "cycleEnd",
// and no layer-0 "error" record whose message number (the text before its first comma) is in
// `forbiddenMessages`. worst = the number of problems; line and pass name the first.
Result checkSanity(const Path& path, const std::vector<long>& forbiddenMessages = {});

}  // namespace tpc
