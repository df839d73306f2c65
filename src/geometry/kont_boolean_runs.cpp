// kont_boolean_runs.cpp - the pairs of runs of consecutive items whose boxes meet: the near-item
// search that the corner snap, the cut search and the joining of nearly equal points share.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "geometry/bucket_grid.h"
#include "geometry/kont_boolean_internal.h"

namespace kbool {

namespace {

// A few runs on one side (the cut points where the boundaries cross a few times): their boxes
// against every run of the other side cost less than a grid over it.
bool boolFewRuns(int np, int nq) {
  return static_cast<std::int64_t>(np) * nq <= std::int64_t{16} * (np + nq);
}

void boolPairsAll(BoolRunPairs& out, const BoolRuns& p, const BoolRuns& q, double margin) {
  for (int r = 0; r < p.count(); ++r) {
    for (int t = 0; t < q.count(); ++t)
      if (boolBoxesNear(p.at(r), q.at(t), margin)) out.items.push_back(t);
    out.start[r + 1] = static_cast<int>(out.items.size());
  }
}

// The runs of q in the cells of the grid over q's runs that p's run r covers, each once (stamp
// marks those seen for r), ascending.
void boolPairsOfRun(BoolRunPairs& out, const BoolRuns& p, int r, const BoolRuns& q,
                    const CellGrid& grid, double margin, bool self, BoolVec<int>& stamp) {
  const double* b = p.at(r);
  const std::size_t from = out.items.size();
  const int c0 = gridCellsCol(grid, b[0] - margin), c1 = gridCellsCol(grid, b[2] + margin);
  const int r0 = gridCellsRow(grid, b[1] - margin), r1 = gridCellsRow(grid, b[3] + margin);
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const std::size_t cell = static_cast<std::size_t>(row) * grid.cols + col;
      for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e) {
        const int s = grid.items[e];
        if (stamp[s] == r || (self && s < r)) continue;
        stamp[s] = r;
        if (boolBoxesNear(b, q.at(s), margin)) out.items.push_back(s);
      }
    }
  }
  std::sort(out.items.begin() + static_cast<std::ptrdiff_t>(from), out.items.end());
  out.start[r + 1] = static_cast<int>(out.items.size());
}

}  // namespace

int BoolRunPairs::build(const BoolRuns& p, const BoolRuns& q, double margin, bool self,
                        const BoolRunGrid* qGrid) {
  const int np = p.count(), nq = q.count();
  start.assign(static_cast<std::size_t>(np) + 1, 0);
  items.clear();
  if (np == 0 || nq == 0) return 1;
  const bool gridGiven = qGrid != nullptr && qGrid->built && qGrid->margin >= margin;
  if (!gridGiven && !self && boolFewRuns(np, nq)) {
    boolPairsAll(*this, p, q, margin);
    return 1;
  }
  BoolRunGrid own;
  if (!gridGiven && own.build(q, margin) < 0) return -1;
  const CellGrid& grid = gridGiven ? qGrid->grid : own.grid;
  BoolVec<int> stamp(static_cast<std::size_t>(nq), -1, boolState.mem);
  for (int r = 0; r < np; ++r) boolPairsOfRun(*this, p, r, q, grid, margin, self, stamp);
  return 1;
}

}  // namespace kbool
