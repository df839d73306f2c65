// tpc_refusal_stock.cpp - the stock a refused run left, for the judgement of a refusal that names
// it: S5's columns walked along the run's feed moves (nothing tested), and the depth of the
// tool's shank and holder bands, grown by the clearance as against the part, in what is left.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tpc_internal.h"

namespace tpc {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

std::string stockLeft(const Path& path, const Stock& stock, const std::vector<Band>& bands,
                      StockColumns& out, double cell) {
  out = StockColumns{};
  if (!std::isfinite(stock.surface) || !(stock.x0 < stock.x1) || !(stock.y0 < stock.y1))
    return "the stock surface must be finite and its box not empty";
  double rmin = kInf;
  for (const Move& m : path.moves)
    rmin = std::min(rmin, path.passes[static_cast<std::size_t>(m.pass)].tool.radius);
  const BandSpan span = bandSpan(bands);
  // Without moves the cell follows the bands, as it would follow the tool.
  if (!(rmin < kInf)) rmin = span.narrow < kInf ? span.narrow : stock.x1 - stock.x0;
  const std::string why = stockMapInit(stock, cell, rmin, out);
  if (!why.empty()) return why;
  for (const Move& m : path.moves) {
    if (m.kind != MoveKind::Feed) continue;
    const Tool& tool = path.passes[static_cast<std::size_t>(m.pass)].tool;
    ++out.feeds;
    if (!moveTilted(m)) {
      sweepUpright(out, m, tool);
      continue;
    }
    const StockStride stride = stockStride(out, m, tool, span);
    for (int k = 0; k <= stride.n; ++k) {
      const double u = static_cast<double>(k) / stride.n;
      lowerUnder(out, stride.cutter, movePoint(m, u), moveAxis(m, u));
    }
  }
  return "";
}

double bandsInStock(const StockColumns& stock, const ToolBody& body, const Vec3& tip,
                    const Vec3& axis, Vec3* where) {
  double worst = -kInf;
  for (const Band& b : body.bands) {
    Vec3 at;
    const double d =
        depthIn(stock, StockPiece{false, b.radius, 0, b.z0, b.z1, body.clearance}, tip, axis, at);
    if (d > worst) {
      worst = d;
      if (where != nullptr) *where = at;
    }
  }
  return worst;
}

}  // namespace tpc
