// kont_boolean_select.cpp - the pieces the mode keeps: equal pieces of both operands marked, the
// mode's classes kept and doubled boundary pieces dropped.
#include <algorithm>
#include <cstddef>
#include <utility>

#include "geometry/kont_boolean.h"
#include "geometry/kont_boolean_internal.h"

namespace kbool {

namespace {

bool boolClassIsEqual(int cls) { return cls >= kASame && cls <= kBOpposite; }

}  // namespace

// Marks pieces that run along an equal piece: 5/6 the same way, 7/8 the other way. Each piece is
// paired with the first later piece between the same nodes that is not paired yet.
void boolMarkDoubled(BoolContext& c) {
  const int n = static_cast<int>(c.pieces.size());
  BoolStarts& starts = c.starts;
  starts.build(c.pieces, c.node.size());
  BoolVec<int> cand(boolState.mem);
  for (int i = 0; i < n; ++i) {
    BoolPiece& pi = c.pieces[i];
    if (boolClassIsEqual(pi.cls)) continue;
    starts.twins(c.pieces, i, cand);
    for (int j : cand) {
      BoolPiece& pj = c.pieces[j];
      if (boolClassIsEqual(pj.cls)) continue;
      const bool isA = pi.cls == kAInB || pi.cls == kAOutB;
      const bool jsA = pj.cls == kAInB || pj.cls == kAOutB;
      const bool same = pj.from == pi.from && pj.to == pi.to;
      pi.cls = same ? (isA ? kASame : kBSame) : (isA ? kAOpposite : kBOpposite);
      pj.cls = same ? (jsA ? kASame : kBSame) : (jsA ? kAOpposite : kBOpposite);
      break;
    }
  }
}

namespace {

void boolCompact(BoolVec<BoolPiece>& pieces) {
  pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                              [](const BoolPiece& p) { return p.cls == kDropped; }),
               pieces.end());
}

}  // namespace

// Keeps the pieces of the mode, then drops doubles among them: both of an opposite pair, the
// later one of a same-direction pair.
void boolSelect(BoolContext& c) {
  for (BoolPiece& p : c.pieces) {
    const int k = p.cls;
    bool keep = false;
    if (c.mode == kKontUnion) {
      keep = k == kAOutB || k == kASame || k == kBOutA || k == kBSame;
    } else if (c.mode == kKontIntersection) {
      keep = k == kAInB || k == kASame || k == kAOpposite || k == kBInA || k == kBSame ||
             k == kBOpposite;
    } else {
      keep = k == kAOutB || k == kAOpposite || k == kBInA || k == kBOpposite;
      if (k == kBInA || k == kBOpposite) {
        std::swap(p.x1, p.x2);
        std::swap(p.y1, p.y2);
        std::swap(p.from, p.to);
      }
    }
    if (!keep) p.cls = kDropped;
  }
  boolCompact(c.pieces);
  const int n = static_cast<int>(c.pieces.size());
  BoolStarts& starts = c.starts;
  starts.build(c.pieces, c.node.size());
  BoolVec<int> cand(boolState.mem);
  for (int i = 0; i < n; ++i) {
    BoolPiece& pi = c.pieces[i];
    if (pi.cls == kDropped) continue;
    starts.twins(c.pieces, i, cand);
    for (int j : cand) {
      BoolPiece& pj = c.pieces[j];
      if (pj.cls == kDropped) continue;
      if (pj.from == pi.to && pj.to == pi.from) {
        pi.cls = kDropped;
        pj.cls = kDropped;
        break;
      }
      pj.cls = kDropped;
    }
  }
  boolCompact(c.pieces);
}

}  // namespace kbool
