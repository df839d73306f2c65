// corner_rounding.cpp - fillets at sharp corners and rounding by an offset out and back.
#include "pocket/corner_rounding.h"

#include <cmath>
#include <new>
#include <vector>

#include "pocket/contour_geom.h"
#include "pocket/contour_offset.h"
#include "pocket/contour_repair.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"
#include "pocket/loop_scratch.h"

namespace {
// Starting value of the closeness tolerance; contRoundCornersByOffset only ever lowers it, and
// only ringCornerResetState brings it back.
constexpr double kRoundTolStart = 0.1;
// Room of the offset work buffers of the by-offset rounding.
constexpr int kRoundWorkElements = 60000;

struct CornerState {
  // Closeness tolerance of the by-offset rounding; lowered by each call for the rest of the run.
  double roundTol = kRoundTolStart;
};
// One instance shared by every call in the run, so a small radius in one call also tightens the
// tolerance of all later calls.
CornerState cornerState;

// Result loops of one offset, in a set borrowed from the run's pool.
struct OffsetLoops {
  // Holds the output elements, the per-loop start pointers and the per-loop element counts that
  // contOffset fills.
  LoopScratch set;
  // Loop count of the last offset made through offsetLoops; it can be zero or negative when the
  // offset failed or vanished.
  int k = 0;
};

// Borrows room for capacity elements in at most kOffsetMaxLoops + 1 loops; false when the pool
// cannot supply it.
bool allocLoops(OffsetLoops* l, int capacity) {
  return l->set.borrow(capacity, kOffsetMaxLoops + 1);
}

// Offsets the contour by d on side into l's buffers and returns the loop count, which is also
// stored in l->k; the end pointer that contOffset reports is not used.
int offsetLoops(const ContourElement* e, int n, int side, double d, OffsetLoops* l) {
  ContourElement* end = nullptr;
  l->k = contOffset(e, n, side, d, l->set.out(), l->set.capacity(), &end, l->set.loops(),
                    l->set.counts());
  return l->k;
}

// The side of the first offset: the orientation for mode 0, the other way for mode 1.
int firstSide(const ContourElement* e, int n, int mode) {
  // A zero orientation counts as positive; for example, orientation -1 gives side -1 in mode 0 and
  // +1 in mode 1.
  const int o = contOrientation(e, n) >= 0 ? 1 : -1;
  return mode == 0 ? o : -o;
}

// Classifies the joint from prev's end to next's start; when contCornerType reports failure, the
// joint is treated as tangent, so it is never filleted.
int corner(const ContourElement& prev, const ContourElement& next) {
  int cls = kCornerTangent;
  if (contCornerType(prev, next, &cls) == 0) return kCornerTangent;
  return cls;
}

// Step width between passes: for example, step factor 0.5 and tool radius 3 give 3.
double stepOf() {
  const PockEngine& eng = pockEngine();
  return 2.0 * eng.pockStepFactor * eng.pockToolRadius;
}

// Puts the fillet arc into out (count *m) replacing the run from foot fs on element is to foot fe
// on element ie (wrapping past the end when ie < is; out then begins with element ie). walk is the
// element whose start found the fillet. Returns where the walk goes on: behind the fillet, or
// behind walk when the renumbered contour still holds unvisited elements; -1 when out has no room.
int spliceArc(ContourElement* out, int* m, int capacity, int is, const Point2D& fs, int ie,
              const Point2D& fe, const ContourElement& arc, int walk) {
  // Same element: it is split in two around the fillet, which needs two free slots. For example,
  // with n = 4 and is = 1, elements 2 and 3 move to 4 and 5, and the count becomes 6.
  const int n = *m;
  if (is == ie) {
    if (n + 2 > capacity) return -1;
    for (int j = n - 1; j > is; --j) out[j + 2] = out[j];
    out[is + 2] = out[is];
    out[is + 1] = arc;
    contElemSetEndpoint(&out[is], fs, 2);
    contElemSetEndpoint(&out[is + 2], fe, 1);
    *m = n + 2;
    return is + 2;
  }
  // Later element: elements is+1 to ie-1 are dropped and the arc takes their place. For example, n
  // = 6, is = 1, ie = 4 gives out[2] = arc, the old 4 and 5 at 3 and 4, a count of 5, and a return
  // of 3 (the old element ie).
  if (ie > is) {
    if (n + 1 > capacity) return -1;
    contElemSetEndpoint(&out[is], fs, 2);
    contElemSetEndpoint(&out[ie], fe, 1);
    // The tail is copied before writing, because the arc and the tail overwrite slots the tail
    // still occupies.
    std::vector<ContourElement> tail(out + ie, out + n);
    int w = is + 1;
    out[w++] = arc;
    for (const ContourElement& t : tail) out[w++] = t;
    *m = w;
    return is + 2;
  }
  // Wrapping: the elements from ie to is stay, the fillet closes the contour behind is.
  contElemSetEndpoint(&out[is], fs, 2);
  contElemSetEndpoint(&out[ie], fe, 1);
  // For example, n = 6, is = 4, ie = 1 keeps the old 1 to 4 at 0 to 3, puts the arc at 4, and sets
  // the count to 5.
  std::vector<ContourElement> kept(out + ie, out + is + 1);
  if (static_cast<int>(kept.size()) + 1 > capacity) return -1;
  int w = 0;
  for (const ContourElement& t : kept) out[w++] = t;
  out[w++] = arc;
  *m = w;
  // When the walk had already reached is, returning the new count ends the caller's walk.
  if (walk >= is) return w;
  // Old index k is now k - ie, so this resumes just after walk; when walk lay before ie, the new
  // elements before the old ie+1 were dropped, so it resumes at the old ie+1.
  return (walk + 1 > ie + 1 ? walk + 1 : ie + 1) - ie;
}
}  // namespace

// Current tolerance, which contRoundCornersByOffset may have lowered earlier in the run.
double contRoundTolerance() { return cornerState.roundTol; }

void ringCornerResetState() { cornerState = CornerState{}; }

// Offsets one element by d along its normals, so the start moves along the start normal and the
// end along the end normal. It returns -1 when a normal cannot be taken or an arc would shrink
// below contTol; fields not written here stay as copied from e.
int contOffsetElem(const ContourElement& e, ContourElement* out, double d, int side) {
  *out = e;
  Point2D ns{0.0, 0.0}, ne{0.0, 0.0};
  if (contElemNormal(e, &ns, 1, side) == 0 || contElemNormal(e, &ne, 2, side) == 0) return -1;
  const Point2D s = contElemStart(e), t = contElemEnd(e);
  if (e.type == kContArc) {
    // For example, radius 5, d 1, side 1, dir 1 gives 4; side or dir of -1 gives 6.
    const double r = e.radius - d * side * e.dir;
    if (r < pockEngine().contTol) return -1;
    out->radius = r;
    out->p2 = s.x + d * ns.x;
    out->p3 = s.y + d * ns.y;
    out->p4 = t.x + d * ne.x;
    out->p5 = t.y + d * ne.y;
    return 1;
  }
  out->p0 = s.x + d * ns.x;
  out->p1 = s.y + d * ns.y;
  out->p2 = t.x + d * ne.x;
  out->p3 = t.y + d * ne.y;
  return 1;
}

// Searches for the fillet centre as the single crossing of both elements offset by x toward side.
// The tangent points lie x back along each offset's normal from that centre. It returns 1 with the
// asked radius, 0 with a halved one, and -1 when none fits.
int cornerFillet(const ContourElement& a, const ContourElement& b, ContourElement* fillet, double x,
                 int side) {
  const double tol = pockEngine().contTol;
  // At most five radii, each half the one before: 2 gives 2, 1, 0.5, 0.25 and 0.125, cut short
  // once x falls below kContFilletMinRadius.
  for (int attempt = 0; attempt < 5 && x >= kContFilletMinRadius; ++attempt, x /= 2.0) {
    ContourElement ao{}, bo{};
    if (contOffsetElem(a, &ao, x, side) < 0 || contOffsetElem(b, &bo, x, side) < 0) continue;
    Point2D pts[2];
    // Parallel offsets or offsets with two crossings give no unique centre, so that radius is
    // skipped.
    if (isectElements(ao, bo, pts) != 1) continue;
    const Point2D p = pts[0];
    contElemSetEndpoint(&ao, p, 2);
    contElemSetEndpoint(&bo, p, 1);
    // Trimming at the centre must leave both offset pieces at least contTol long.
    if (contElemLength(ao) < tol || contElemLength(bo) < tol) continue;
    Point2D na{0.0, 0.0}, nb{0.0, 0.0};
    if (contElemNormal(ao, &na, 2, side) == 0 || contElemNormal(bo, &nb, 1, side) == 0) continue;
    *fillet = contMakeArc(p.x, p.y, p.x - x * na.x, p.y - x * na.y, p.x - x * nb.x, p.y - x * nb.y,
                          x, side, 0);
    return attempt == 0 ? 1 : 0;
  }
  return -1;
}

// t is prev's end direction and mu is next's reversed start direction, so c is the cosine of the
// opening angle alpha. A straight joint gives c = -1 and a full hairpin gives c = 1. The function
// returns 0 unless the angle is at most 60 degrees and the cross product is non-negative.
int cornerFilletRadius(const ContourElement& prev, const ContourElement& next, double R,
                       double step, double* rho) {
  Point2D t{0.0, 0.0}, u{0.0, 0.0};
  if (contElemDirection(prev, &t, 2) == 0 || contElemDirection(next, &u, 1) == 0) return 0;
  const Point2D mu{-u.x, -u.y};
  const double c = t.x * mu.x + t.y * mu.y;
  if (c < 0.5 || contCross2d(t, mu) < 0.0) return 0;
  // fmin keeps rounding error above 1 out of acos.
  const double alpha = std::acos(std::fmin(1.0, c));
  const double s = std::sin(alpha / 2.0);
  // For example, alpha = 60 degrees gives s = 0.5, so step 3 and R 3 give (3 - 3 + 1.5) / 0.5 = 3;
  // below 0.5 radians the result is halved.
  double r = (step - R + R * s) / (1.0 - s);
  if (alpha < 0.5) r /= 2.0;
  *rho = r;
  return 1;
}

// Returns 1 when any corner whose class equals the contour's orientation has a bounded radius rho
// below radius - contTol; element 0's predecessor is element n-1.
int contCornersFilletable(const ContourElement* elements, int n, double R, double radius,
                          double step) {
  if (n <= 0) return 0;
  const int o = contOrientation(elements, n);
  const double tol = pockEngine().contTol;
  for (int j = 0; j < n; ++j) {
    const ContourElement& prev = elements[j == 0 ? n - 1 : j - 1];
    if (corner(prev, elements[j]) != o) continue;
    double rho = 0.0;
    if (cornerFilletRadius(prev, elements[j], R, step, &rho) != 0 && radius - tol > rho) return 1;
  }
  return 0;
}

// Rounds out in place, and source is read only for the first non-negative tag, which is -1 when
// there is none. Each corner whose class matches the orientation gets a fillet of radius
// min(radius, rho); the fillet is inserted before element j, and both neighbours are trimmed to
// its ends. It returns the new count, or -1 when a fillet does not fit.
int contInsertFillets(const ContourElement* source, int sourceCount, double radius,
                      ContourElement* out, int* n, int capacity) {
  const int o = contOrientation(out, *n);
  int tag = -1;
  for (int i = 0; i < sourceCount; ++i) {
    if (source[i].tag >= 0) {
      tag = source[i].tag;
      break;
    }
  }
  const PockEngine& eng = pockEngine();
  const double step = stepOf();
  for (int j = 0; j < *n; ++j) {
    const int pj = j == 0 ? *n - 1 : j - 1;
    // A one-element contour is its own predecessor and has no corner.
    if (pj == j || corner(out[pj], out[j]) != o) continue;
    double x = radius, rho = 0.0;
    if (cornerFilletRadius(out[pj], out[j], eng.pockToolRadius, step, &rho) != 0)
      x = std::fmin(radius, rho);
    ContourElement fillet{};
    if (cornerFillet(out[pj], out[j], &fillet, x, o) < 0) continue;
    // One free slot is needed for the insertion.
    if (*n > capacity - 1) return -1;
    fillet.tag = tag;
    contElemSetEndpoint(&out[pj], contArcStart(fillet), 2);
    contElemSetEndpoint(&out[j], contArcEnd(fillet), 1);
    // Shifts j onward up by one to open slot j.
    for (int k = *n; k > j; --k) out[k] = out[k - 1];
    out[j] = fillet;
    ++*n;
    ++j;  // the fillet is not a corner to round
  }
  return *n;
}

// Returns m only when every source element start lies within limit of the result; m <= 0 passes
// through unchanged, and a start farther away gives -1.
int contWithinDistance(const ContourElement* source, int n, const ContourElement* result, int m,
                       double limit) {
  if (m <= 0) return m;
  for (int i = 0; i < n; ++i) {
    if (contMinDistance(contElemStart(source[i]), result, m) > limit) return -1;
  }
  return m;
}

// Rounds by offsetting away by radius and back by the distance actually reached. Both offsets must
// give exactly one loop. It returns -1 for no room, -2 when an offset vanishes or splits on the
// way back, and -3 when the first offset splits. The room is 6n + 16, for example 76 for n = 10.
int contRoundByOffsetPair(const ContourElement* elements, int n, double radius, ContourElement* out,
                          int capacity, int mode) {
  OffsetLoops first, back;
  const int room = 6 * n + 16;
  if (!allocLoops(&first, room) || !allocLoops(&back, room)) return -1;
  const int side = firstSide(elements, n, mode);
  const int k = offsetLoops(elements, n, side, radius, &first);
  if (k <= 0) return -2;
  if (k > 1) return -3;
  // Read right after the first offset, because the offset back overwrites offsetLastDistance.
  const double used = pockEngine().offsetLastDistance;
  if (offsetLoops(first.set.loops()[0], first.set.counts()[0], -side, used, &back) != 1) return -2;
  if (back.set.counts()[0] > capacity) return -1;
  for (int i = 0; i < back.set.counts()[0]; ++i) out[i] = back.set.loops()[0][i];
  return back.set.counts()[0];
}

// Works on a copy and a kRoundMaxElements buffer, so elements changes only on success. It tries
// fillets first when they are allowed and some corner needs them. Otherwise it uses the offset
// pair, retrying at half radius on -2, and falls back to fillets when that fails or strays more
// than 3 * radius. A radius below 0.01 returns n untouched.
int contRoundCorners(ContourElement* elements, int n, int capacity, double radius, int mode) {
  if (n <= 0) return 0;
  if (radius < 0.01) return n;
  const PockEngine& eng = pockEngine();
  std::vector<ContourElement> src(elements, elements + n);
  std::vector<ContourElement> out;
  const int cap = kRoundMaxElements;
  try {
    out.resize(static_cast<std::size_t>(cap));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  auto copySource = [&] {
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = src[static_cast<std::size_t>(i)];
  };
  int c = -1;
  bool done = false;
  if ((mode == 0 || eng.pockStockMode != 0) &&
      contCornersFilletable(src.data(), n, eng.pockToolRadius, radius, stepOf()) != 0) {
    copySource();
    int m = n;
    c = contInsertFillets(src.data(), n, radius, out.data(), &m, cap);
    done = true;
  }
  if (!done) {
    c = contRoundByOffsetPair(src.data(), n, radius, out.data(), cap, mode);
    // Lack of room is final; no fillet fallback is tried.
    if (c == -1) return -1;
    if (c >= 0) {
      c = contWithinDistance(src.data(), n, out.data(), c, 3.0 * radius);
    } else if (c == -2) {
      c = contRoundByOffsetPair(src.data(), n, radius / 2.0, out.data(), cap, mode);
      c = c < 0 ? -1 : contWithinDistance(src.data(), n, out.data(), c, 3.0 * radius);
    }
    // Here -3, a failed retry, or a result rejected as too far all fall back to fillets.
    if (c < 0) {
      copySource();
      int m = n;
      c = contInsertFillets(src.data(), n, radius, out.data(), &m, cap);
    }
  }
  if (c < 0) return -1;
  c = contCleanup(out.data(), c);
  // The count after cleanup must still fit the caller's buffer.
  if (c > capacity) return -1;
  for (int i = 0; i < c; ++i) elements[i] = out[static_cast<std::size_t>(i)];
  return c;
}

// Offsets away, then brings each loop back by the reached distance. Arcs on the way back whose
// radius equals that distance are the rounded corners. The walk over out replaces the run between
// each such arc's feet with the arc, skipping starts that already lie on a returned contour. It
// returns -2 when the first offset vanishes.
int contRoundCornersByOffset(ContourElement* elements, int n, int capacity, double radius,
                             int mode) {
  // Updated before the early returns; for example, a start of 0.1 and radius 0.1 give 0.05, and a
  // later radius 1 leaves it at 0.05.
  cornerState.roundTol = std::fmin(cornerState.roundTol, radius / 2.0);
  if (n <= 0) return 0;
  if (radius < 0.01) return n;
  const double tol = cornerState.roundTol;
  std::vector<ContourElement> out;
  OffsetLoops first;
  try {
    out.assign(elements, elements + n);
    // Output room of 3n + 16 for the splices; a splice that does not fit makes the call return -1.
    out.resize(static_cast<std::size_t>(n) * 3 + 16);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!allocLoops(&first, kRoundWorkElements)) return -1;
  const int side = firstSide(elements, n, mode);
  const int k = offsetLoops(elements, n, side, radius, &first);
  if (k <= 0) return -2;
  const double used = pockEngine().offsetLastDistance;
  // Every contour of the ways back, with the distance that made it.
  std::vector<std::vector<ContourElement>> back;
  std::vector<double> backDist;
  OffsetLoops way;
  if (!allocLoops(&way, kRoundWorkElements)) return -1;
  for (int j = 0; j < k; ++j) {
    const int kb = offsetLoops(first.set.loops()[j], first.set.counts()[j], -side, used, &way);
    // Each back offset's own reached distance, used below to recognise its corner arcs.
    const double d = pockEngine().offsetLastDistance;
    for (int b = 0; b < kb; ++b) {
      back.emplace_back(way.set.loops()[b], way.set.loops()[b] + way.set.counts()[b]);
      backDist.push_back(d);
    }
  }
  const int cap = static_cast<int>(out.size());
  int m = n;
  // Far-off values, so the first splice never counts as a repeat.
  Point2D lastS{1e300, 1e300}, lastE{1e300, 1e300};
  // Every splice removes a corner; more splices than corners would mean the walk goes round.
  int splicesLeft = n + 16;
  for (int i = 0; i < m && splicesLeft > 0;) {
    const Point2D p = contElemStart(out[static_cast<std::size_t>(i)]);
    bool close = false;
    double best = 1e300;
    int bc = -1, be = -1;
    for (std::size_t c = 0; c < back.size() && !close; ++c) {
      const std::vector<ContourElement>& bk = back[c];
      if (contMinDistance(p, bk.data(), static_cast<int>(bk.size())) < tol) close = true;
      for (std::size_t e = 0; e < bk.size(); ++e) {
        // Only arcs whose radius is within 0.0001 of their contour's back distance count as corner
        // arcs.
        if (bk[e].type != kContArc || std::fabs(bk[e].radius - backDist[c]) > 0.0001) continue;
        Point2D f{0.0, 0.0};
        const double dd = contNearestOnElem(p, bk[e], &f);
        if (dd < best) {
          best = dd;
          bc = static_cast<int>(c);
          be = static_cast<int>(e);
        }
      }
    }
    // A start already on a returned contour needs no rounding; with no corner arc, there is
    // nothing to splice.
    if (close || bc < 0) {
      ++i;
      continue;
    }
    const ContourElement arc = back[static_cast<std::size_t>(bc)][static_cast<std::size_t>(be)];
    Point2D fs{0.0, 0.0}, fe{0.0, 0.0};
    int is = -1, ie = -1;
    // The feet are the nearest points of out to the arc's two ends, with is and ie as their
    // element indices.
    const double ds = contNearestElem(contArcStart(arc), out.data(), m, &fs, &is);
    const double de = contNearestElem(contArcEnd(arc), out.data(), m, &fe, &ie);
    bool ok = ds < tol && de < tol && is >= 0 && ie >= 0;
    // With several returned contours, any start from is to ie lying on another of them rejects the
    // splice, so the fillet does not replace a stretch that contour follows.
    if (ok && back.size() > 1) {
      for (int j = is;; j = (j + 1) % m) {
        const Point2D q = contElemStart(out[static_cast<std::size_t>(j)]);
        for (std::size_t c = 0; c < back.size() && ok; ++c) {
          if (static_cast<int>(c) == bc) continue;
          if (contMinDistance(q, back[c].data(), static_cast<int>(back[c].size())) < tol)
            ok = false;
        }
        if (!ok || j == ie) break;
      }
    }
    // The same feet as the last splice would insert the same fillet again.
    if (ok && contPointsEqual(fs, lastS) != 0 && contPointsEqual(fe, lastE) != 0) ok = false;
    // Adjacent elements with feet under 0.1 apart are left alone.
    if (ok && ie == is + 1 && contDistance(fs, fe) < 0.1) ok = false;
    if (!ok) {
      ++i;
      continue;
    }
    ContourElement fillet = arc;
    // The arc's geometry is trimmed to the feet and takes the tag of the element where the fillet
    // starts.
    fillet.tag = out[static_cast<std::size_t>(is)].tag;
    contElemSetEndpoint(&fillet, fs, 1);
    contElemSetEndpoint(&fillet, fe, 2);
    const int next = spliceArc(out.data(), &m, cap, is, fs, ie, fe, fillet, i);
    if (next < 0) return -1;
    lastS = fs;
    lastE = fe;
    --splicesLeft;
    i = next;
  }
  m = contCleanup(out.data(), m);
  if (m > capacity) return -1;
  for (int i = 0; i < m; ++i) elements[i] = out[static_cast<std::size_t>(i)];
  return m;
}
