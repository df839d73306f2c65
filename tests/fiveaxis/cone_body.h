// cone_body.h - a small builder of bodies of revolution for the cone-interval tests: the profile
// with its band constants, the facets with their normals and a box tree over them. Nothing in the
// library builds one.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "fiveaxis/cone_intervals.h"

namespace conetest {

using Tri = std::array<double, 9>;

// Owns every array that `body` points into, so `body` stays usable only while this object lives
// and its vectors are not resized; z, r, q and s hold one value per profile height, while k, c and
// w1 to w4 hold one per segment between consecutive heights.
struct OwnedBody {
  std::vector<double> verts;
  std::vector<ConeFacetRecord> recs;
  std::vector<std::int32_t> index;
  std::deque<ConeBoxNode> nodes;  // stable addresses
  std::vector<double> z, r, q, s, k, c, w1, w2, w3, w4;
  ConeBody body{};
};

// Builds the box node over the facets index[first..last] (inclusive) and, for more than two
// facets, sorts that slice along the box's longest extent and splits it at the middle; for first 0
// and last 4, mid is 2, giving children 0..2 and 3..4.
inline ConeBoxNode* buildTree(OwnedBody& b, int first, int last) {
  ConeBoxNode& node = b.nodes.emplace_back();
  // Starting at ±1e300 lets the first vertex set each bound.
  node = ConeBoxNode{1e300, -1e300, 1e300, -1e300, 1e300, -1e300, first, last, nullptr, nullptr};
  for (int p = first; p <= last; ++p) {
    const double* v = &b.verts[9 * b.index[p]];
    for (int j = 0; j < 3; ++j) {
      node.xmin = std::min(node.xmin, v[3 * j]);
      node.xmax = std::max(node.xmax, v[3 * j]);
      node.ymin = std::min(node.ymin, v[3 * j + 1]);
      node.ymax = std::max(node.ymax, v[3 * j + 1]);
      node.zmin = std::min(node.zmin, v[3 * j + 2]);
      node.zmax = std::max(node.zmax, v[3 * j + 2]);
    }
  }
  // One or two facets make a leaf.
  if (last - first < 2) return &node;
  const double ext[3] = {node.xmax - node.xmin, node.ymax - node.ymin, node.zmax - node.zmin};
  const int axis = static_cast<int>(std::max_element(ext, ext + 3) - ext);
  // The sum of the three vertex coordinates is three times the centroid's, so it orders facets the
  // same way.
  auto centre = [&](std::int32_t f) {
    const double* v = &b.verts[9 * f];
    return v[axis] + v[3 + axis] + v[6 + axis];
  };
  std::sort(b.index.begin() + first, b.index.begin() + last + 1,
            [&](std::int32_t x, std::int32_t y) { return centre(x) < centre(y); });
  const int mid = (first + last) / 2;
  // `node` stays valid through the recursion because emplace_back on a deque never moves existing
  // elements.
  node.left = buildTree(b, first, mid);
  node.right = buildTree(b, mid + 1, last);
  return &node;
}

// A body of the profile (heights z ascending, radii r) against the facets.
inline void buildBody(OwnedBody& b, const std::vector<double>& z, const std::vector<double>& r,
                      const std::vector<Tri>& tris, double angleOffset) {
  b.z = z;
  b.r = r;
  const int M = static_cast<int>(z.size());
  b.q.resize(M);
  b.s.resize(M);
  for (int i = 0; i < M; ++i) {
    b.q[i] = z[i] * z[i] + r[i] * r[i];
    b.s[i] = z[i] * z[i];
  }
  for (int i = 0; i + 1 < M; ++i) {
    // Fits r = k z + c on each segment, so the heights must strictly ascend; for z 0 to 2 and r 1
    // to 2, k is 0.5 and c is 1.
    const double k = (r[i + 1] - r[i]) / (z[i + 1] - z[i]);
    const double c = r[i] - k * z[i];
    b.k.push_back(k);
    b.c.push_back(c);
    b.w1.push_back(1.0 + k * k);
    b.w2.push_back(k * c);
    b.w3.push_back(k * c * k * c);
    b.w4.push_back(c * c);
  }
  b.verts.clear();
  b.recs.clear();
  b.index.clear();
  b.nodes.clear();
  for (const Tri& t : tris) {
    b.verts.insert(b.verts.end(), t.begin(), t.end());
    const double ux = t[3] - t[0], uy = t[4] - t[1], uz = t[5] - t[2];
    const double vx = t[6] - t[0], vy = t[7] - t[1], vz = t[8] - t[2];
    // The normal's direction follows the vertex order by the right-hand rule.
    double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    b.recs.push_back(ConeFacetRecord{{n[0] / len, n[1] / len, n[2] / len}});
    // The index starts as the identity; buildTree permutes it.
    b.index.push_back(static_cast<std::int32_t>(b.index.size()));
  }
  const int F = static_cast<int>(tris.size());
  // With no facets the root is null and the last facet index is -1.
  ConeBoxNode* root = F > 0 ? buildTree(b, 0, F - 1) : nullptr;
  b.body =
      ConeBody{b.verts.data(), b.recs.data(), root,        b.index.data(), F - 1,      M,
               angleOffset,    b.z.data(),    b.r.data(),  b.q.data(),     b.s.data(), b.k.data(),
               b.c.data(),     b.w1.data(),   b.w2.data(), b.w3.data(),    b.w4.data()};
}

}  // namespace conetest
