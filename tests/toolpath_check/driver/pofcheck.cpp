// pofcheck.cpp - command-line driver of the toolpath checker for example jobs: reads one or more
// POF files as one path and runs the checks its options ask for. Exit code 0 every check passed,
// 1 a check failed, 2 bad arguments or an unreadable file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "toolpath_check.h"

namespace {

constexpr const char* kUsage =
    "usage: pofcheck [options] [--tool KIND] file.pof [[--tool KIND] file.pof ...]\n"
    "  --tool flat:R | ball:R | torus:R:r   cutter of the files that follow (default ball:3)\n"
    "  --ref H          the programmed point lies H above the tip (files that follow)\n"
    "                   (a --tool or --ref after the last file is refused)\n"
    "  --stl FILE       the part: checks no gouge (G3: how far the part reaches into the tool\n"
    "                   grown by the allowance, in 3-D; the vertical drop is reported beside it),\n"
    "                   and with --stock links: rapids clear of the stock and, by the\n"
    "                   same 3-D measure, of the part\n"
    "  --origin X,Y,Z   the point of the part file where the POF's zero lies (default 0,0,0)\n"
    "  --allowance A    allowance on the part (default 0); a negative one is a cutter meant to\n"
    "                   run |A| into the part and no deeper (G3; rapids keep clear of the part)\n"
    "  --tol T          tolerance of the gouge and link checks (default 0.001)\n"
    "  --stock Z[,x0,y0,x1,y1]  stock top Z over the box (default: the part's box)\n"
    "  --levels z1,z2,...       the levels the planar feed runs must cut\n"
    "  --forbid n1,n2,...       message numbers no layer-0 error record may carry\n"
    "  --tool-frame xx,xy,xz,yx,yy,yz,zx,zy,zz[,ox,oy,oz]  the job's tool frame (axes X, Y, Z,\n"
    "                   origin O, as the POF gives them; the part moved by --origin first):\n"
    "                   path and part are checked in it, a point p at (X.(p-O), Y.(p-O),\n"
    "                   Z.(p-O)); levels, stock and tilt then read along Z. A turned frame\n"
    "                   takes no arcs.\n"
    "  --holder r:z0:z1[,r:z0:z1...]  the tool above its cutter as cylinders of radius r from\n"
    "                   z0 to z1 above the tip: checks with --stl that none meets the part (H),\n"
    "                   and with --stock that none, nor a rapid's cutter, meets the stock the\n"
    "                   moves leave (S5)\n"
    "  --tilt-max D     every tool axis within D degrees of the z axis (T)\n"
    "Always runs the sanity check. Exit code 0 all passed, 1 a check failed, 2 bad arguments.\n"
    "\n"
    "Judging a refusal (no POF file; --stl, --tool, --free-length and --holder as above):\n"
    "  --refusal TEXT   the refusal's argument \"<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>\":\n"
    "                   the tip at (x, y, z) and, where tilt and c are given, the axis asked\n"
    "                   there (sin tilt cos c, sin tilt sin c, cos tilt), degrees, both in the\n"
    "                   tool frame (--tool-frame; without one the POF's coordinates); its C is "
    "the\n"
    "                   point's own C unless --c-centre says otherwise (an upright axis has none)\n"
    "  --at X,Y,Z       or the tip itself (the POF's coordinates, like the moves)\n"
    "  --axis U,V,W     the axis asked there, in the POF's coordinates (default: the refusal's,\n"
    "                   else 0,0,1)\n"
    "  --pivot tip|point  turn the tool about its tip (default) or about the path point above\n"
    "                   it on the asked axis (the corner radius; R for a ball)\n"
    "  --free-length L  the cutter's length out of the holder (the cutter reaches L above the "
    "tip)\n"
    "  --clearance C    the holder bands grown by C (default 0); the cutter grows by --allowance\n"
    "  --c-centre DEG|radial  the point's own C (radial: the direction of the pivot from the\n"
    "                   tool frame's z axis); without it or a leaning axis asked only every C\n"
    "                   is judged\n"
    "  --crange POS,NEG[,WIDE]  the job's C range C - POS .. C + NEG, and a wide one C -/+ WIDE\n"
    "                   (default 30,30,90)\n"
    "  --grid DT,DC     tilt step and largest C step in degrees (default 0.25,1)\n"
    "  --margin M       an axis is free only when it clears the part by more than M (default 0)\n"
    "  --stock Z[,x0,y0,x1,y1]  the stock (as above; in the tool frame): an axis is free only\n"
    "                   where, besides, no band grown by the clearance reaches more than M into\n"
    "                   the stock left (S5's columns; the cutter is not tested against it), for\n"
    "                   a refusal that names the stock\n"
    "  --stock-from FILE  the refused run's POF (cut with --tool): its feed moves remove stock\n"
    "                   first, as S5 walks them (without it the stock is whole)\n"
    "  Axes from upright to --tilt-max (default 30) are searched for one about the place at\n"
    "  which neither the cutter nor a band meets the part (nor, with --stock, a band the stock).\n"
    "  Exit code 0: none in the job's C range (at any C when no C is known): the refusal is\n"
    "  confirmed; 1: a free axis exists there.\n";

bool parseNumbers(std::string_view text, std::vector<double>& out) {
  out.clear();
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    double v = 0;
    const char* end = part.data() + part.size();
    auto r = std::from_chars(part.data(), end, v);
    if (part.empty() || r.ec != std::errc() || r.ptr != end) return false;
    out.push_back(v);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

bool parseTool(std::string_view text, tpc::Tool& tool) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view kind = text.substr(0, colon);
  std::vector<double> v;
  std::string rest(text.substr(colon + 1));
  for (char& c : rest) {
    if (c == ':') c = ',';
  }
  if (!parseNumbers(rest, v)) return false;
  const double ref = tool.refAboveTip;
  if (kind == "flat" && v.size() == 1) {
    tool = tpc::Tool::flat(v[0]);
  } else if (kind == "ball" && v.size() == 1) {
    tool = tpc::Tool::ball(v[0]);
  } else if (kind == "torus" && v.size() == 2) {
    tool = tpc::Tool::torus(v[0], v[1]);
  } else {
    return false;
  }
  tool.refAboveTip = ref;
  return true;
}

// How far the products of the axes may lie from those of orthonormal axes: the POF writes a
// frame's axes with eight decimals, each component up to 5e-9 from the axis the job meant, so the
// axes of a turned frame as the POF gives them are orthonormal only to about 2e-8.
constexpr double kOrthonormalTol = 1e-7;

// True when the first nine numbers are three orthonormal axes (to the POF's eight decimals).
bool orthonormal(const std::vector<double>& f) {
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const double d =
          f[3 * a] * f[3 * b] + f[3 * a + 1] * f[3 * b + 1] + f[3 * a + 2] * f[3 * b + 2];
      if (!(std::fabs(d - (a == b ? 1.0 : 0.0)) < kOrthonormalTol)) return false;
    }
  }
  return true;
}

// A point (or, with point false, a direction) of the POF's frame in the tool frame `f`.
tpc::Vec3 inFrame(const std::vector<double>& f, const tpc::Vec3& v, bool point) {
  const double d[3] = {v.x - (point ? f[9] : 0.0), v.y - (point ? f[10] : 0.0),
                       v.z - (point ? f[11] : 0.0)};
  double q[3];
  for (int a = 0; a < 3; ++a) q[a] = f[3 * a] * d[0] + f[3 * a + 1] * d[1] + f[3 * a + 2] * d[2];
  return tpc::Vec3{q[0], q[1], q[2]};
}

int usage(const std::string& why) {
  std::fprintf(stderr, "pofcheck: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// The part read and moved into the frame of the checks: the origin to zero, then the tool frame.
bool loadPart(const std::string& stl, const tpc::Vec3& origin, const std::vector<double>& frame,
              tpc::Mesh& part) {
  const tpc::Status s = tpc::readStl(stl, part);
  if (!s) {
    std::fprintf(stderr, "pofcheck: %s\n", s.message.c_str());
    return false;
  }
  if (origin.x != 0 || origin.y != 0 || origin.z != 0) {
    std::vector<tpc::Triangle> moved = part.triangles;
    for (tpc::Triangle& t : moved) {
      for (tpc::Vec3& v : t.v) v = tpc::Vec3{v.x - origin.x, v.y - origin.y, v.z - origin.z};
    }
    part = tpc::makeMesh(std::move(moved));
  }
  if (!frame.empty()) {
    std::vector<tpc::Triangle> turned = part.triangles;
    for (tpc::Triangle& t : turned) {
      for (tpc::Vec3& v : t.v) v = inFrame(frame, v, true);
    }
    part = tpc::makeMesh(std::move(turned));
  }
  return true;
}

// The path turned into the tool frame `f` (nothing without one). Returns an empty text, or why it
// cannot be (an arc in a turned frame).
std::string pathInFrame(const std::vector<double>& frame, tpc::Path& path) {
  if (frame.empty()) return "";
  const bool upright = std::fabs(frame[8] - 1) < 1e-12;
  for (tpc::Move& m : path.moves) {
    if (m.turn != 0 && !upright) return "an arc in a turned --tool-frame";
    m.from = inFrame(frame, m.from, true);
    m.to = inFrame(frame, m.to, true);
    // Before the POF gives an axis the tool stands along the frame's own z axis.
    m.axisFrom = m.axisGiven ? inFrame(frame, m.axisFrom, false) : tpc::Vec3{0, 0, 1};
    m.axisTo = m.axisGiven ? inFrame(frame, m.axisTo, false) : tpc::Vec3{0, 0, 1};
    if (m.turn != 0) {
      const tpc::Vec3 c = inFrame(frame, tpc::Vec3{m.cx, m.cy, 0}, true);
      m.cx = c.x;
      m.cy = c.y;
    }
  }
  return "";
}

// The stock's box, or the part's where none is given.
tpc::Stock stockBox(tpc::Stock stock, const tpc::Mesh& part) {
  if (!(stock.x0 < stock.x1) || !(stock.y0 < stock.y1)) {
    stock.x0 = part.lo.x;
    stock.y0 = part.lo.y;
    stock.x1 = part.hi.x;
    stock.y1 = part.hi.y;
  }
  return stock;
}

// The axis of tilt t from the z axis at azimuth c (degrees).
tpc::Vec3 axisFromAngles(double tiltDeg, double cDeg) {
  const double t = tiltDeg * 3.14159265358979323846 / 180, c = cDeg * 3.14159265358979323846 / 180;
  return tpc::Vec3{std::sin(t) * std::cos(c), std::sin(t) * std::sin(c), std::cos(t)};
}

// The stock a refusal is judged against, when given: its top and box, and the POF of the refused
// run whose feed moves cut it first (empty: none).
struct RefusalStock {
  bool given = false;
  tpc::Stock stock;
  std::string from;
};

// The stock the refused run left, in the checks' frame, as columns. Returns 0, or the exit code
// of a bad stock or an unreadable run.
int refusalStockColumns(const RefusalStock& asked, const tpc::Tool& tool,
                        const std::vector<double>& frame, const tpc::Mesh& part,
                        const std::vector<tpc::Band>& bands, tpc::StockColumns& columns) {
  tpc::Path run;
  if (!asked.from.empty()) {
    const tpc::Status s = tpc::readPof(run, asked.from, tool);
    if (!s) {
      std::fprintf(stderr, "pofcheck: %s\n", s.message.c_str());
      return 2;
    }
    const std::string turned = pathInFrame(frame, run);
    if (!turned.empty()) return usage(turned);
  }
  const std::string why = tpc::stockLeft(run, stockBox(asked.stock, part), bands, columns);
  if (!why.empty()) return usage("bad --stock: " + why);
  return 0;
}

// The C the job's range is judged about: `given` (NaN: none), or the point's own C, the azimuth
// of the axis asked where it leans; with `radial` the direction of the pivot from the tool
// frame's z axis, where it lies off that axis.
double centreC(double given, bool radial, bool axisGiven, const tpc::Vec3& tip,
               const tpc::Vec3& axis, double pivotHeight) {
  double c = given;
  if (std::isnan(c) && !radial && axisGiven && std::hypot(axis.x, axis.y) >= 1e-5)
    c = std::atan2(axis.y, axis.x) * 180 / 3.14159265358979323846;
  if (radial) {
    const double px = tip.x + pivotHeight * axis.x, py = tip.y + pivotHeight * axis.y;
    if (std::hypot(px, py) > 1e-9) c = std::atan2(py, px) * 180 / 3.14159265358979323846;
  }
  return c;
}

// The line on the stock: its top, the feed moves that cut it, and how deep the bands stand in
// what they left at the axis asked, and where.
void printStockAsked(const RefusalStock& asked, const tpc::StockColumns& columns,
                     const tpc::ToolBody& body, const tpc::Vec3& tip, const tpc::Vec3& axis) {
  tpc::Vec3 at;
  const double depth = tpc::bandsInStock(columns, body, tip, axis, &at);
  char where[120] = "none";
  if (!std::isinf(depth))
    std::snprintf(where, sizeof where, "%f at (%.6g, %.6g, %.6g)", depth, at.x, at.y, at.z);
  std::printf(
      "stock top %.6g: %ld feed moves cut it; at the axis asked the bands' depth in it %s\n",
      asked.stock.surface, columns.feeds, where);
}

// The refusal mode: every axis about the refused place, for one at which the tool is free.
int judgeRefusal(const tpc::Tool& tool, const std::string& stl, const tpc::Vec3& origin,
                 const std::vector<double>& frame, double allowance,
                 const std::vector<tpc::Band>& bands, double clearance, double freeLength,
                 tpc::Vec3 tip, bool tipInToolFrame, tpc::Vec3 axis, bool axisGiven,
                 bool axisInToolFrame, bool pivotPoint, bool radial, double cCentre,
                 const std::vector<double>& crange, const std::vector<double>& grid, double tiltMax,
                 double margin, const std::string& part, const RefusalStock& stockAsked) {
  tpc::Mesh mesh;
  if (!loadPart(stl, origin, frame, mesh)) return 2;
  tpc::StockColumns columns;
  const int stockCode =
      stockAsked.given ? refusalStockColumns(stockAsked, tool, frame, mesh, bands, columns) : 0;
  if (stockCode != 0) return stockCode;
  if (!frame.empty()) {
    if (!tipInToolFrame) tip = inFrame(frame, tip, true);
    if (!axisInToolFrame) axis = inFrame(frame, axis, false);
  }
  const double al = std::hypot(axis.x, axis.y, axis.z);
  axis = tpc::Vec3{axis.x / al, axis.y / al, axis.z / al};
  tpc::ToolBody body;
  body.cutter = tool;
  body.freeLength = freeLength;
  body.allowance = allowance;
  body.bands = bands;
  body.clearance = clearance;
  tpc::AxisSearch search;
  search.tip = tip;
  search.axis = axis;
  search.pivotHeight = pivotPoint ? tool.corner : 0.0;
  search.tiltMax = tiltMax;
  search.cPos = crange[0];
  search.cNeg = crange[1];
  search.cWide = crange[2];
  search.tiltStep = grid[0];
  search.cStep = grid[1];
  search.margin = margin;
  search.cCentre = centreC(cCentre, radial, axisGiven, tip, axis, search.pivotHeight);
  if (stockAsked.given) search.stock = &columns;
  std::string asked;
  const double here = tpc::bodyPenetration(mesh, body, tip, axis, &asked);
  std::printf("refusal at (%.6g, %.6g, %.6g)%s%s, axis (%.6g, %.6g, %.6g): %s\n", tip.x, tip.y,
              tip.z, part.empty() ? "" : ", named part ", part.c_str(), axis.x, axis.y, axis.z,
              here > 0 ? ("the " + asked + " is " + std::to_string(here) + " deep").c_str()
                       : ("free by " + std::to_string(-here)).c_str());
  if (stockAsked.given) printStockAsked(stockAsked, columns, body, tip, axis);
  const tpc::AxisSearchResult r = tpc::searchFreeAxis(mesh, body, search);
  std::printf("%s\n", r.message.c_str());
  const tpc::AxisVerdict& judged = r.range.searched ? r.range : r.all;
  if (stockAsked.given) {
    std::printf("%s\n", judged.free ? "refusal NOT confirmed: an axis clears part and stock"
                                    : "refusal confirmed: no axis clears part and stock");
  } else {
    std::printf("%s\n", judged.free ? "refusal NOT confirmed: a free axis exists"
                                    : "refusal confirmed: no free axis");
  }
  return judged.free ? 1 : 0;
}
}  // namespace

int main(int argc, char** argv) {
  tpc::Tool tool = tpc::Tool::ball(3);
  tpc::Path path;
  std::string stl;
  double allowance = 0, tol = 1e-3;
  tpc::Vec3 origin{0, 0, 0};
  bool haveStock = false, haveLevels = false;
  tpc::Stock stock;
  std::vector<double> levels, nums;
  std::vector<long> forbid;
  std::vector<double> frame;
  std::vector<tpc::Band> bands;
  double tiltMax = -1;
  bool refusal = false, pivotPoint = false, radial = false;
  bool axisGiven = false, refusalAxisNamed = false;  // --axis; the refusal's own axis
  tpc::Vec3 refusalTip, refusalAxis{0, 0, 1};
  bool refusalTipNamed = false;  // --refusal's tip (the tool frame's) rather than --at's
  std::string refusalPart;
  double freeLength = -1, clearance = 0, cCentre = std::nan("");
  std::vector<double> crange{30, 30, 90}, grid{0.25, 1};
  double margin = 0;
  std::string stockFrom;   // --stock-from: the refused run's POF
  std::string cutterLast;  // a --tool or --ref not yet followed by a file
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.rfind("--", 0) == 0 && !hasValue) return usage(arg + " needs a value");
    if (arg == "--tool") {
      if (!parseTool(argv[++i], tool)) return usage(std::string("bad tool '") + argv[i] + "'");
      cutterLast = arg + " " + argv[i];
    } else if (arg == "--ref") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1) return usage("bad --ref");
      tool.refAboveTip = nums[0];
      cutterLast = arg + " " + argv[i];
    } else if (arg == "--stl") {
      stl = argv[++i];
    } else if (arg == "--origin") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 3) return usage("bad --origin");
      origin = tpc::Vec3{nums[0], nums[1], nums[2]};
    } else if (arg == "--allowance") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1) return usage("bad --allowance");
      allowance = nums[0];
    } else if (arg == "--tol") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1) return usage("bad --tol");
      tol = nums[0];
    } else if (arg == "--stock") {
      if (!parseNumbers(argv[++i], nums) || (nums.size() != 1 && nums.size() != 5))
        return usage("bad --stock");
      stock.surface = nums[0];
      if (nums.size() == 5) {
        stock.x0 = nums[1];
        stock.y0 = nums[2];
        stock.x1 = nums[3];
        stock.y1 = nums[4];
      }
      haveStock = true;
    } else if (arg == "--levels") {
      if (!parseNumbers(argv[++i], levels)) return usage("bad --levels");
      haveLevels = true;
    } else if (arg == "--forbid") {
      if (!parseNumbers(argv[++i], nums)) return usage("bad --forbid");
      for (double v : nums) forbid.push_back(static_cast<long>(v));
    } else if (arg == "--tool-frame") {
      if (!parseNumbers(argv[++i], frame) || (frame.size() != 9 && frame.size() != 12) ||
          !orthonormal(frame))
        return usage("bad --tool-frame (three orthonormal axes and an optional origin)");
      frame.resize(12, 0.0);
    } else if (arg == "--holder") {
      std::string text = argv[++i];
      for (char& c : text) {
        if (c == ':') c = ',';
      }
      if (!parseNumbers(text, nums) || nums.size() % 3 != 0) return usage("bad --holder");
      for (std::size_t k = 0; k < nums.size(); k += 3)
        bands.push_back(tpc::Band{nums[k], nums[k + 1], nums[k + 2]});
    } else if (arg == "--tilt-max") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1) return usage("bad --tilt-max");
      tiltMax = nums[0];
    } else if (arg == "--refusal") {
      // "<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>": the place, and the axis asked when the
      // last two are there (the keys hold no comma).
      const std::string text = argv[++i];
      std::vector<std::string> fields;
      std::size_t from = 0;
      while (true) {
        const std::size_t comma = text.find(',', from);
        fields.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
      if (fields.size() < 4 || !parseNumbers(fields[1] + "," + fields[2] + "," + fields[3], nums))
        return usage("bad --refusal (\"<level>,<x>,<y>,<z>,...\" with a place)");
      refusalTip = tpc::Vec3{nums[0], nums[1], nums[2]};
      refusalTipNamed = true;
      if (fields.size() > 4) refusalPart = fields[4];
      if (fields.size() >= 8 && !(fields[6].empty() && fields[7].empty())) {
        if (fields.size() > 8 || !parseNumbers(fields[6] + "," + fields[7], nums))
          return usage("bad --refusal (the axis asked: \"...,<tilt>,<c>\" in degrees)");
        if (!axisGiven) refusalAxis = axisFromAngles(nums[0], nums[1]);
        refusalAxisNamed = true;
      }
      refusal = true;
    } else if (arg == "--at") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 3) return usage("bad --at");
      refusalTip = tpc::Vec3{nums[0], nums[1], nums[2]};
      refusalTipNamed = false;
      refusal = true;
    } else if (arg == "--axis") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 3 ||
          !(std::hypot(nums[0], nums[1], nums[2]) > 0))
        return usage("bad --axis");
      refusalAxis = tpc::Vec3{nums[0], nums[1], nums[2]};
      axisGiven = true;
    } else if (arg == "--pivot") {
      const std::string v = argv[++i];
      if (v != "tip" && v != "point") return usage("bad --pivot (tip or point)");
      pivotPoint = v == "point";
    } else if (arg == "--free-length") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1 || !(nums[0] > 0))
        return usage("bad --free-length");
      freeLength = nums[0];
    } else if (arg == "--clearance") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1 || !(nums[0] >= 0))
        return usage("bad --clearance");
      clearance = nums[0];
    } else if (arg == "--c-centre") {
      const std::string v = argv[++i];
      if (v == "radial") {
        radial = true;
      } else if (!parseNumbers(v, nums) || nums.size() != 1) {
        return usage("bad --c-centre (degrees or radial)");
      } else {
        cCentre = nums[0];
      }
    } else if (arg == "--crange") {
      if (!parseNumbers(argv[++i], nums) || nums.size() < 2 || nums.size() > 3 ||
          !(nums[0] >= 0 && nums[1] >= 0 && (nums.size() == 2 || nums[2] >= 0)))
        return usage("bad --crange");
      crange[0] = nums[0];
      crange[1] = nums[1];
      if (nums.size() == 3) crange[2] = nums[2];
    } else if (arg == "--margin") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 1 || !(nums[0] >= 0))
        return usage("bad --margin");
      margin = nums[0];
    } else if (arg == "--stock-from") {
      stockFrom = argv[++i];
    } else if (arg == "--grid") {
      if (!parseNumbers(argv[++i], nums) || nums.size() != 2 || !(nums[0] >= 0.01) ||
          !(nums[1] >= 0.01))
        return usage("bad --grid (steps of 0.01 degrees or more)");
      grid = nums;
    } else if (arg.rfind("--", 0) == 0) {
      return usage("unknown option " + arg);
    } else {
      const tpc::Status s = tpc::readPof(path, arg, tool);
      if (!s) {
        std::fprintf(stderr, "pofcheck: %s\n", s.message.c_str());
        return 2;
      }
      cutterLast.clear();
    }
  }
  if (refusal) {
    if (!path.passes.empty()) return usage("--refusal and --at take no POF file");
    if (stl.empty() || bands.empty() || !(freeLength > 0))
      return usage("a refusal is judged with --stl, --holder and --free-length");
    if (!stockFrom.empty() && !haveStock) return usage("--stock-from needs --stock");
    return judgeRefusal(tool, stl, origin, frame, allowance, bands, clearance, freeLength,
                        refusalTip, refusalTipNamed, refusalAxis, axisGiven || refusalAxisNamed,
                        refusalAxisNamed && !axisGiven, pivotPoint, radial, cCentre, crange, grid,
                        tiltMax >= 0 ? tiltMax : 30, margin, refusalPart,
                        RefusalStock{haveStock, stock, stockFrom});
  }
  if (!stockFrom.empty()) return usage("--stock-from goes with --refusal or --at");
  if (path.passes.empty()) return usage("no POF file");
  // A cutter given after the last file would leave that file checked with the one before it
  // (or the default ball:3), and every gouge figure with it.
  if (!cutterLast.empty())
    return usage(cutterLast + " follows the last POF file: give the cutter before its files");
  const std::string turned = pathInFrame(frame, path);
  if (!turned.empty()) return usage(turned);
  std::vector<tpc::Result> results;
  results.push_back(tpc::checkSanity(path, forbid));
  if (haveLevels) results.push_back(tpc::checkLevels(path, levels));
  if (!stl.empty()) {
    // The part as the POF sees it (moved so that the origin comes to zero), then, like the
    // path, in the tool frame.
    tpc::Mesh part;
    if (!loadPart(stl, origin, frame, part)) return 2;
    results.push_back(tpc::checkNoGouge3D(path, part, {allowance, tol, false}));
    if (haveStock)
      results.push_back(tpc::checkLinks3D(path, part, stock, {std::max(0.0, allowance), tol, 0}));
    if (!bands.empty()) results.push_back(tpc::checkHolder(path, part, bands, {tol}));
    if (haveStock && !bands.empty()) {
      // The stock's box, or the part's, as the link check takes it.
      results.push_back(tpc::checkStockTool(path, stockBox(stock, part), bands, {tol, 0}));
    }
  } else if (haveStock || !bands.empty()) {
    return usage("--stock and --holder need --stl");
  }
  if (tiltMax >= 0) results.push_back(tpc::checkTiltLimit(path, tiltMax));
  bool ok = true;
  for (const tpc::Result& r : results) {
    std::printf("%s\n", r.message.c_str());
    ok = ok && r.ok;
  }
  // A move runs from a known position: the first move lines of a file, until x, y and z are all
  // known, make none (the writer counts its move records).
  long lines = 0;
  for (const tpc::Pass& p : path.passes) lines += p.moveLines;
  std::printf("%zu moves (from %ld move lines) in %zu file(s): %s\n", path.moves.size(), lines,
              path.passes.size(), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
