// link_order_reference.h - an order of directed paths of our own, to measure the link-order
// optimiser against: a plain nearest-neighbour order from the start point, then 2-opt (a stretch
// reversed) and Or-opt (a run of one to three paths moved) with exact deltas until neither finds a
// gain. The length is the sum of the links from each exit to the next entry (plane distance), the
// start link not counted, as the optimiser measures it. Shares no code with the library.
#pragma once

#include <cmath>
#include <vector>

namespace linkref {

struct Path {
  double nx, ny;  // entry
  double ex, ey;  // exit
};

inline double link(const std::vector<Path>& p, int a, int b) {
  return std::hypot(p[b].nx - p[a].ex, p[b].ny - p[a].ey);
}

inline double length(const std::vector<Path>& p, const std::vector<int>& order) {
  double sum = 0.0;
  for (std::size_t k = 1; k < order.size(); ++k) sum += link(p, order[k - 1], order[k]);
  return sum;
}

inline std::vector<int> nearestNeighbour(const std::vector<Path>& p, double sx, double sy) {
  const int n = static_cast<int>(p.size());
  std::vector<int> order;
  std::vector<char> used(p.size(), 0);
  double cx = sx, cy = sy;
  for (int k = 0; k < n; ++k) {
    int best = -1;
    double bestD = 0;
    for (int i = 0; i < n; ++i) {
      if (used[i]) continue;
      const double d = std::hypot(p[i].nx - cx, p[i].ny - cy);
      if (best < 0 || d < bestD) {
        best = i;
        bestD = d;
      }
    }
    used[best] = 1;
    order.push_back(best);
    cx = p[best].ex;
    cy = p[best].ey;
  }
  return order;
}

// One pass of 2-opt: the best reversal of order[i..j] (directed paths, so the inner links turn
// round too: prefix sums of the forward and backward links give the exact delta). True on a gain.
inline bool twoOptPass(const std::vector<Path>& p, std::vector<int>& o) {
  const int n = static_cast<int>(o.size());
  if (n < 3) return false;
  std::vector<double> fwd(n, 0.0), bwd(n, 0.0);  // sums of links up to position k
  for (int k = 1; k < n; ++k) {
    fwd[k] = fwd[k - 1] + link(p, o[k - 1], o[k]);
    bwd[k] = bwd[k - 1] + link(p, o[k], o[k - 1]);
  }
  bool gained = false;
  for (int i = 0; i + 1 < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      double before = fwd[j] - fwd[i];
      double after = bwd[j] - bwd[i];
      if (i > 0) {
        before += link(p, o[i - 1], o[i]);
        after += link(p, o[i - 1], o[j]);
      }
      if (j + 1 < n) {
        before += link(p, o[j], o[j + 1]);
        after += link(p, o[i], o[j + 1]);
      }
      if (after < before - 1e-9) {
        std::vector<int> mid(o.begin() + i, o.begin() + j + 1);
        for (int k = 0; k <= j - i; ++k) o[i + k] = mid[j - i - k];
        gained = true;
        for (int k = 1; k < n; ++k) {
          fwd[k] = fwd[k - 1] + link(p, o[k - 1], o[k]);
          bwd[k] = bwd[k - 1] + link(p, o[k], o[k - 1]);
        }
      }
    }
  }
  return gained;
}

// One pass of Or-opt: every run of 1 to 3 paths moved, in its direction, to its best place.
inline bool orOptPass(const std::vector<Path>& p, std::vector<int>& o) {
  const int n = static_cast<int>(o.size());
  bool gained = false;
  for (int len = 1; len <= 3; ++len) {
    for (int i = 0; i + len <= n; ++i) {
      const int a = i, b = i + len - 1;  // run o[a..b]
      double removeGain = 0.0;
      if (a > 0) removeGain += link(p, o[a - 1], o[a]);
      if (b + 1 < n) removeGain += link(p, o[b], o[b + 1]);
      if (a > 0 && b + 1 < n) removeGain -= link(p, o[a - 1], o[b + 1]);
      std::vector<int> rest;
      rest.reserve(n);
      for (int k = 0; k < n; ++k) {
        if (k < a || k > b) rest.push_back(o[k]);
      }
      const int m = static_cast<int>(rest.size());
      double bestCost = removeGain - 1e-9;
      int bestAt = -1;
      for (int at = 0; at <= m; ++at) {  // insert before rest[at]
        if (at == a) continue;           // its old place
        double cost = 0.0;
        if (at > 0) cost += link(p, rest[at - 1], o[a]);
        if (at < m) cost += link(p, o[b], rest[at]);
        if (at > 0 && at < m) cost -= link(p, rest[at - 1], rest[at]);
        if (cost < bestCost) {
          bestCost = cost;
          bestAt = at;
        }
      }
      if (bestAt >= 0) {
        std::vector<int> next(rest.begin(), rest.begin() + bestAt);
        next.insert(next.end(), o.begin() + a, o.begin() + b + 1);
        next.insert(next.end(), rest.begin() + bestAt, rest.end());
        o = next;
        gained = true;
      }
    }
  }
  return gained;
}

inline std::vector<int> referenceOrder(const std::vector<Path>& p, double sx, double sy) {
  std::vector<int> o = nearestNeighbour(p, sx, sy);
  for (int round = 0; round < 1000; ++round) {
    const bool a = twoOptPass(p, o);
    const bool b = orOptPass(p, o);
    if (!a && !b) break;
  }
  return o;
}

}  // namespace linkref
