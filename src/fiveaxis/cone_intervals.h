// cone_intervals.h - the angles about a tool axis at which up to three bodies of revolution (stacks
// of cone segments about the axis) stay clear of the part's facets: the occupied angle intervals
// per facet and band, the interval lists they are gathered in, and the first free window of an
// allowed range. The head avoidance can ask it once bodies are installed.
//
// Angles: with e1 = (-A.y, A.x, 0) / |(A.x, A.y)| and e2 = e1 x A, the angle theta turns the axis
// to d(theta) = cos theta A + sin theta e2; n(theta) = cos theta e2 - sin theta A.
//
// Process state: three body slots (empty at load) and the tree-walk switch (on at load).
#pragma once

#include <cstddef>
#include <cstdint>

// The unit normal of one facet.
struct ConeFacetRecord {
  double normal[3];
};

// A node of the box tree over the facet index list; a node without a left child is a leaf and
// holds the positions first .. last; an inner node has both children.
struct ConeBoxNode {
  double xmin, xmax, ymin, ymax, zmin, zmax;
  std::int32_t first;
  std::int32_t last;
  ConeBoxNode* left;
  ConeBoxNode* right;
};
static_assert(offsetof(ConeBoxNode, first) == 48 && offsetof(ConeBoxNode, last) == 52 &&
              offsetof(ConeBoxNode, left) == 56 && offsetof(ConeBoxNode, right) == 64 &&
              sizeof(ConeBoxNode) == 72);

// A body of revolution about the tool axis through P, and the part's facets it is tested against.
// Profile point i lies at height z[i] along the axis with radius r[i] (r[M-1] the largest);
// band i joins points i and i + 1 with radius k[i] h + c[i] at height h.
struct ConeBody {
  const double* vertices;          // three vertices (9 doubles) per facet
  const ConeFacetRecord* facets;   // per facet its unit normal
  const ConeBoxNode* root;         // box tree over the facet index list
  const std::int32_t* facetIndex;  // facet numbers by position
  std::int32_t lastIndex;          // last valid position in facetIndex
  std::int32_t M;                  // number of profile points, at least 2
  double angleOffset;              // added to the reference angle of the vertex-angle test
  const double* z;                 // M heights
  const double* r;                 // M radii
  const double* q;                 // M values z^2 + r^2
  const double* s;                 // M values z^2
  const double* k;                 // M - 1 slopes of the band radius
  const double* c;                 // M - 1 intercepts of the band radius
  const double* w1;                // M - 1 values 1 + k^2
  const double* w2;                // M - 1 values k c
  const double* w3;                // M - 1 values (k c)^2
  const double* w4;                // M - 1 values c^2
};

// Room of an interval list, in intervals.
inline constexpr int kAvoidIntervalRoom = 4096;
// Gaps narrower than this between occupied intervals are closed.
inline constexpr double kAvoidNarrowGap = 0.02;

// An occupied list: count intervals [starts[i], ends[i]] within [-pi, pi].
struct ConeIntervalList {
  int count = 0;
  bool overflow = false;  // an interval was lost for want of room
  double starts[kAvoidIntervalRoom];
  double ends[kAvoidIntervalRoom];
};

// The first free window of the allowed window a0 < a1 (radians, about the current axis A) at
// point P: the occupied list starts as [-pi, a0], [a1, pi], takes the intervals of every installed
// body, has its gaps narrower than kAvoidNarrowGap closed, and [*out0, *out1] is the gap after
// its first interval. With no body installed that is [a0, a1]. Returns 1; 0 when no window is
// free, when A is vertical (|A.x| and |A.y| below 1e-9), for a null argument, or when the list
// ran out of room (outputs unchanged).
int avoidConeFreeIntervals(const double P[3], const double A[3], double a0, double a1, double* out0,
                           double* out1);
// Adds the occupied intervals of the facets under node (skipping subtrees whose box lies beyond
// the body's largest radius on one side of the plane through P normal to e1) to list.
void avoidConeTreeIntervals(const double P[3], const double A[3], const double e1[3],
                            const double e2[3], const ConeBody* body, const ConeBoxNode* node,
                            ConeIntervalList* list);
// The occupied intervals of one facet into out (emptied first): angles at which some band of the
// body, placed at P along d(theta), meets the facet. ref is the reference angle of the quick
// rejections: they assume the angles of interest lie within [-ref, ref]. Returns 1; 0 without
// working memory (out->overflow set).
int avoidConeFacetIntervals(int facet, const double P[3], const double A[3], const double e1[3],
                            const double e2[3], const ConeBody* body, double ref,
                            ConeIntervalList* out);

// Sorts the intervals by start (stable) and joins each that starts at most 1e-10 beyond the end
// of the one before. The count becomes that of the joined intervals (at least 1 when any).
void avoidIntervalMerge(int* count, double* starts, double* ends);
// Appends the angle interval from a to b (b taken within 2 pi above a, both about [-pi, pi]),
// split in two at pi when it wraps. Returns 1; 0 when the room of room intervals is full.
int avoidIntervalAppend(double a, double b, int* count, double* ends, double* starts, int room);
// a moved by whole turns to within pi of b.
double avoidAngleNear(double a, double b);
// Sorts n events by angle, equal angles by flag, the flags moving with their angles.
void avoidEventSort(int n, double* angles, int* flags);

// The two axis angles at which the point Q lies on the cone surface of band (from its distance
// to P and its e1 offset): angles[0] near 0, angles[1] within 2 pi above it; alpha[0..1] the
// angle about the body axis and its mirror, *H the height of Q's circle. Returns 1; 0 when Q
// lies on no circle of the band's cone.
int avoidConePointAngles(const ConeBody* body, const double Q[3], const double P[3],
                         const double A[3], const double e1[3], const double e2[3], int band,
                         double angles[2], double alpha[2], double* H);
// The axis angles at which the circle of the profile at height z and radius r touches the facet
// plane of unit normal N at signed distance t from P: up to four angles into out. Returns their
// number.
int avoidConeCircleFacet(const double N[3], double t, double z, double r, const double A[3],
                         const double e2[3], double out[4]);
// The point of band at height h and angle alpha about the body axis turned to beta.
void avoidConePoint(const double P[3], const double e1[3], const ConeBody* body, double h,
                    double alpha, double beta, const double e2[3], int band, const double A[3],
                    double out[3]);

// Test seam: puts body into slot 0..2 (null empties it); the library itself installs none.
// Returns 1; 0 for a slot outside 0..2.
int avoidConeInstallBodyForTest(int slot, const ConeBody* body);
// Test seam: the tree-walk switch (1 tree, 0 every facet position).
void avoidConeSetTreeWalkForTest(int on);
// Empties the body slots and turns the tree walk on, as at load.
void avoidConeResetState();
