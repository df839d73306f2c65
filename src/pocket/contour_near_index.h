// contour_near_index.h - a box tree over the elements of one contour that answers contMinDistance
// and contNearestElem for many points without measuring every element: the ring builders ask
// the distance of every middle point of a loop to two contours of thousands of elements each.
// The answers are those of the scan, to the bit: the same element distances (contNearestOnElem),
// the same minimum, and for contNearestElem the same foot and the same first index reaching it.
// An element is passed over only when a lower bound of its distance (the distance to its box,
// widened by every tolerance through which contNearestOnElem may answer a point beside the
// element) exceeds the best distance found, so no element that could reach the minimum is missed.
// Departure: described, every point is measured against every element of the contour; the tree
// passes over the elements that cannot be nearest (docs/departures.md).
#pragma once

#include <vector>

#include "geometry/vec.h"
#include "pocket/contour_element.h"

// Contours of fewer elements are answered by the scan: the tree would not pay for itself.
inline constexpr int kContNearIndexMinElems = 32;

struct ContNearBox {
  double minX, minY, maxX, maxY;
};

struct ContNearNode {
  ContNearBox box;
  int first;  // a leaf: its first position in order; an inner node: its left child
  int count;  // a leaf: its element count; an inner node: 0 (the right child follows the left
              // child's subtree, at right)
  int right;
};

// The index of one contour. It keeps a pointer to the elements: they must stay in place and
// unchanged while the index answers. With scan set (a short contour, one the tree cannot bound,
// or a build without memory) every answer comes from the scan itself.
struct ContourNearIndex {
  const ContourElement* elements = nullptr;
  int n = 0;
  bool scan = true;
  std::vector<ContNearNode> nodes;
  std::vector<int> order;          // element indices, leaf by leaf
  std::vector<ContNearBox> boxes;  // per element, widened by its tolerance
};

// Builds the index of the n elements (replacing what it held). The tolerances are read from the
// engine's settings (contTol, isectTol, scaleFactor) now: the settings must not change while it
// answers. Returns 1 with a tree; 0 when the answers will come from the scan (n below
// kContNearIndexMinElems, an element of another type than line or arc, a coordinate or radius
// that is not finite or beyond 1e100, or no memory for the tree).
int contNearIndexBuild(ContourNearIndex* index, const ContourElement* elements, int n);
// The box in which contNearestOnElem puts the foot of e for any point, and in which the linkers'
// element distances put their points on e (they are built on the same foot, cut and window
// rules), widened as the tree widens each element's box. Returns 1; 0 for an element the tree
// cannot bound (box untouched).
int contNearEnvelope(const ContourElement& e, ContNearBox* box);
// contMinDistance(p, elements, n) of the indexed contour, the same double.
double contNearIndexMinDistance(const ContourNearIndex& index, const Point2D& p);
// contNearestElem(p, elements, n, foot, where) of the indexed contour: the same distance, foot and
// index; 0 for an empty contour (outputs untouched).
double contNearIndexNearestElem(const ContourNearIndex& index, const Point2D& p, Point2D* foot,
                                int* where);
