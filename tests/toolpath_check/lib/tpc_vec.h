// tpc_vec.h - the checker's small vector helpers of the tilted tool's geometry (the five-axis
// checks and the judgement of a refusal): differences, sums, scaling, products, lengths and the
// distance from a point to a segment.
#pragma once

#include <algorithm>
#include <cmath>

#include "toolpath_check.h"

namespace tpc::vec {

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 mul(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double len(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Distance from p to the segment a-b (to a when the segment has no length).
inline double pointSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 d = sub(b, a);
  const double dd = dot(d, d);
  const double s = dd > 0 ? std::clamp(dot(sub(p, a), d) / dd, 0.0, 1.0) : 0.0;
  return len(sub(p, add(a, mul(d, s))));
}

}  // namespace tpc::vec
