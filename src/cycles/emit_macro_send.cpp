// emit_macro_send.cpp - macros laid onto the part and sent, and the links to a macro's top or a
// run's start.
#include "cycles/emit_macro_send.h"

#include <cmath>

#include "cycles/emit_macro_drop.h"
#include "cycles/emit_path.h"
#include "cycles/emit_point.h"
#include "cycles/retract_link.h"
#include "cycles/rough5x_refusal.h"
#include "fiveaxis/connect_macro.h"
#include "framework/messages.h"
#include "geometry/csys.h"
#include "geometry/guide_curve.h"
#include "geometry/path_list.h"
#include "model/holder_model.h"
#include "model/holder_path_check.h"
#include "model/profile_sample.h"
#include "model/surface_model.h"
#include "output/out3d_state.h"

namespace {

constexpr double kEps = 1e-5;
constexpr double kSamePoint = 0.001;
// A dropped link that cannot be used: the caller takes the link move instead.
constexpr int kUseLinkMove = 1;
// The link move's answer when it finds no free way.
constexpr int kLinkBlocked = -2;

EmitLinkMoveFn linkMoveFn = nullptr;  // test seam; null: the real link move

int callLinkMove(const SurfaceModel* model, const MachiningParams* params, const Point3D* last,
                 const Point3D* next, const Point3D& fromAxis, const Point3D& toAxis) {
  if (linkMoveFn != nullptr) return linkMoveFn(model, params, last, next, fromAxis, toAxis);
  return retractLinkMove(model, params, last, next, fromAxis, toAxis);
}

// One link move from the last path point (none when no point is valid) to target.
int linkFromLastPoint(const SurfaceModel* model, const MachiningParams* params,
                      const Point3D& target) {
  const EmitterState& st = emitState();
  const Point3D last = st.path.lastPathPoint;
  const Point3D* from = st.path.pathPointValid != 0 ? &last : nullptr;
  return callLinkMove(model, params, from, &target, st.path.outputAxis, st.macroAxis);
}

bool axesDiffer(const Point3D& a, const Point3D& b) {
  return std::fabs(a.x - b.x) > kEps || std::fabs(a.y - b.y) > kEps || std::fabs(a.z - b.z) > kEps;
}

void macroFeed(const MoveMacro* m, int on) {
  if (m->type == kMacroApproach) {
    out3dApproachFeed(on);
  } else {
    out3dRetractFeed(on);
  }
}

// Whether the macro is laid onto the part before it is sent.
bool macroTested(const MoveMacro* m, const SurfaceModel* model) {
  if (m->kind == 0 || m->kind == 8 || m->kind == 28) return false;
  if (model == nullptr || (model->triangles == nullptr && model->subModels == nullptr)) {
    return false;
  }
  if (m->kind == 20 && m->count > 0) {
    const Point3D& a = m->points[0];
    const Point3D& b = m->points[m->count - 1];
    if (std::fabs(a.x - b.x) <= kEps && std::fabs(a.y - b.y) <= kEps) return false;
  }
  return true;
}

// The back-draft mode that cuts dropped macros at their first gouging point (ball cutters only).
bool gougeTests(const MachiningParams* params, const SurfaceModel* model) {
  return params->backDraft == 2 && model != nullptr && model->cutter != nullptr &&
         model->cutter->type == 1;
}

// The dropped macro path p: holder check, the way to its top when the tool is not there, then
// its points from the second on.
int sendDropped(MoveMacro* macro, PathList* p, const MachiningParams* params,
                const SurfaceModel* model, int link) {
  EmitterState& st = emitState();
  const bool approach = macro->type == kMacroApproach;
  if (params->holderGrid != nullptr) {
    // A collision cuts the macro short; a check that could not be made leaves it whole, and a
    // macro that nothing has checked is not sent.
    const int before = p->count;
    const int r = emitMacroHolderCheck(p, params, approach ? 1 : 0);
    if (p->count == 0 || (r < 0 && r != kHolderPathCollision)) return kEmitNoPoint;
    // A collision that left every point (the head avoidance keeps a macro's ends) is still in
    // the macro: sending it would put the holder into the part.
    if (r == kHolderPathCollision && p->count == before) {
      Point3D hit{};
      if (holderGetCollisionPoint(&hit) == 0) holderSetCollisionPoint(p->positions[0]);
      // The refusal names the macro's point where the holder is in the part, with its axis.
      rough5xNoteCollidingPose(p);
      return kEmitCollision;
    }
  }
  if (gougeTests(params, model)) {
    emitMacroGouges(p, model);
    if (p->count == 0) return kEmitNoPoint;
  }
  if (st.fiveAxisOutput != 0) st.macroAxis = p->axes[0];
  const bool there = st.path.pathPointValid != 0 &&
                     vecDistance(st.path.lastPathPoint, p->positions[0]) <= kEmitMacroReached &&
                     !axesDiffer(st.path.outputAxis, st.macroAxis);
  if (!there) {
    Point3D s = p->positions[0];
    if (approach) approachShiftByVector(macro, &s);
    if (link >= 0) {
      const Point3D& next = p->positions[p->count > 1 ? 1 : 0];
      const int r = emitConnectMacro(s, next, link, params, model);
      if (r < 0) return r;
    }
  }
  macroFeed(macro, 1);
  int r = 0;
  if (!there && approach) r = emitPathPoint(p->positions[0], 1);
  if (r >= 0) r = emitPathWithAxes(params, p);
  macroFeed(macro, 0);
  return r < 0 ? kEmitSendFailed : 0;
}

// The macro as built, with the way to its top first.
int sendUntested(const MoveMacro* macro, const MachiningParams* params, const SurfaceModel* model,
                 int link) {
  const bool approach = macro->type == kMacroApproach;
  const Point3D last = macro->points[macro->count - 1];
  if (approach && link >= 0) {
    Point3D s = last;
    approachShiftByVector(macro, &s);
    const int r = emitConnectMacro(s, s, link, params, model);
    if (r < 0) return r;
  }
  macroFeed(macro, 1);
  int r = 0;
  if (approach) r = emitPathPoint(last, 1);
  if (r >= 0) r = emitMacroPoints(macro, 1);
  macroFeed(macro, 0);
  return r < 0 ? kEmitSendFailed : 0;
}

// A retract's last move away along its shift vector.
int sendRetractEnd(const MoveMacro* macro, const MachiningParams* params,
                   const SurfaceModel* model) {
  const EmitterState& st = emitState();
  const Point3D from = st.path.lastPathPoint;
  Point3D q = from;
  approachShiftByVector(macro, &q);
  if (gougeTests(params, model) && emitMoveGouges(q, from, model) == 0) {
    rough5xNoteRefusedPose(from, st.path.outputAxis, kRough5xPartCutter);
    msgSendText(9, kEmitMsgRetractGouge, "* Error: Unsolvable colliiso during retract", nullptr);
    return kEmitCollision;
  }
  return emitPathPoint(q, 1) < 0 ? kEmitSendFailed : 0;
}

// A link move's result as the connect's: sending failures and collisions pass, success is 0.
int linkResult(int r) { return r < 0 ? r : 0; }

// The near link dropped along the part from the last path point to target. 0 sent; -3 sending
// failed; kUseLinkMove when it cannot be used (no memory, it climbs over something, the holder
// hits).
int sendDroppedLink(const Point3D& target, const MachiningParams* params,
                    const SurfaceModel* model) {
  EmitterState& st = emitState();
  if (st.path.pathPointValid == 0 || model == nullptr) return kUseLinkMove;
  // The drops below may switch the allowance reduction on; it is off again on every way out.
  struct ReductionOff {
    ~ReductionOff() { dropSetReducedAllowance(0); }
  } reductionOff;
  GuideCurve* guide = guideFromTwoPoints(st.path.lastPathPoint, target);
  if (guide == nullptr) return kUseLinkMove;
  PathList* p = emitDropGuidePath(model, guide, params);
  const bool usable = p != nullptr && emitCheckGuidePath(p, guide, params, model) >= 0;
  guideFree(guide);
  if (!usable) {
    pathListFree(p);
    return kUseLinkMove;
  }
  out3dMoveKindInfeed();
  const int r = emitLinkPath(p, params, model);
  pathListFree(p);
  if (r < 0) return r;
  if (std::fabs(st.path.lastPathPoint.z - target.z) >= kEps) {
    st.path.outputAxis = st.macroAxis;
    if (emitPathPoint(target, 1) < 0) return kEmitSendFailed;
  }
  return 0;
}

// The far start, as "*CHECK_ZLIFT" and "*ZUST_EILGANG" ask. kUseLinkMove when the plain link move
// is to be taken.
int farLink(const Point3D& target, const MachiningParams* params, const SurfaceModel* model,
            double zOffset) {
  const EmitterState& st = emitState();
  const double plane = params->clearancePlane;
  if (params->checkZLift != 0) {
    return linkResult(emitLinkMove(model, plane, 0, zOffset, params, target));
  }
  if (params->rapidInfeed == 1) {
    return linkResult(emitLinkMove(model, plane, 0, zOffset, params, target));
  }
  if (params->rapidInfeed == 2) {
    double g = 0;
    if (st.path.pathPointValid != 0 && model != nullptr && model->cutter != nullptr) {
      SurfaceModel* copy = modelCopy(model);
      if (copy == nullptr) return kEmitCollision;
      const double half = copy->cutter->radius / 2;
      copy->step = half;
      copy->tolerance = std::fmin(0.01, half);
      const int r = emitProfileLiftGap(target, params, st.path.lastPathPoint, copy, &g);
      modelFree(copy);
      if (r < 0) return r;
    }
    return linkResult(emitLinkMove(model, plane + g, 0, zOffset, params, target));
  }
  if (params->rapidInfeed == 0 && st.path.pathPointValid != 0 && csysToolIsFrame() == 0) {
    return linkResult(emitLinkMove(model, plane, 0, zOffset, params, target));
  }
  return kUseLinkMove;
}

}  // namespace

int emitMacroPoints(const MoveMacro* macro, int code) {
  EmitterState& st = emitState();
  auto send = [&](int i) {
    if (macro->axes != nullptr) st.path.outputAxis = macro->axes[i];
    return emitPathPoint(macro->points[i], code);
  };
  if (macro->type == kMacroApproach) {
    for (int i = macro->count - 2; i >= 0; --i) {
      const int r = send(i);
      if (r < 0) return r;
    }
  } else {
    for (int i = 1; i < macro->count; ++i) {
      const int r = send(i);
      if (r < 0) return r;
    }
  }
  return 0;
}

int emitMacroTested(MoveMacro* macro, const MachiningParams* params, const SurfaceModel* model,
                    int link) {
  if (macro == nullptr || params == nullptr || macro->count < 1) return 0;
  // No connect macro of the fixed-axis segments on the way to a macro.
  MachiningParams local = *params;
  local.segmentOpt = 0;
  int r = 0;
  bool sent = false;
  if (macroTested(macro, model)) {
    PathList* p = emitDropMacroPath(macro, &local, model);
    if (p == nullptr) {
      msgSendText(9, kEmitMsgNoMemory, "* Warnung: Kein Memory fuer Zustell-Kollisionstest",
                  nullptr);
    } else {
      r = sendDropped(macro, p, &local, model, link);
      pathListFree(p);
      sent = true;
    }
  }
  if (!sent) r = sendUntested(macro, &local, model, link);
  if (r < 0) return r;
  if (macro->type == kMacroRetract) return sendRetractEnd(macro, &local, model);
  return 0;
}

int emitLinkMove(const SurfaceModel* model, double height, int /*nearFlag*/, double zOffset,
                 const MachiningParams* params, const Point3D& target) {
  if (params == nullptr) return kEmitSendFailed;
  const int reduced = out3dReducedFeedOn();
  out3dSetReducedFeed(0);
  out3dBeginBlock(64);
  // A direct link that finds no free way falls back to the full link inside the link move: -2
  // means neither found one.
  // The five-axis link mode links about the rotary axis instead.
  const int r = params->linkMode5x != 0 ? emitRetract5x(params, target, height, zOffset)
                                        : linkFromLastPoint(model, params, target);
  out3dEndBlock(64);
  out3dSetReducedFeed(reduced);
  if (r == kLinkBlocked) emitNoteBlockedLink();
  return r == kLinkBlocked ? kEmitCollision : r;
}

void emitNoteBlockedLink() {
  const EmitterState& st = emitState();
  if (st.path.pathPointValid != 0) {
    rough5xNoteRefusedPose(st.path.lastPathPoint, st.path.outputAxis);
  }
}

void emitSetLinkMoveFn(EmitLinkMoveFn fn) { linkMoveFn = fn; }
void emitMacroSendResetState() { linkMoveFn = nullptr; }

int emitConnectMacro(const Point3D& target, const Point3D& direction, int nearFlag,
                     const MachiningParams* params, const SurfaceModel* model) {
  if (params == nullptr) return kEmitSendFailed;
  EmitterState& st = emitState();
  const bool valid = st.path.pathPointValid != 0;
  const bool axisChange = axesDiffer(st.path.outputAxis, st.macroAxis);
  if (params->segmentOpt != 0 && valid && nearFlag != 0 && axisChange) {
    MachiningParams checked = *params;
    PathList* c = connectBuildMacro(st.path.pointBeforeLast, st.path.lastPathPoint, nullptr,
                                    st.path.outputAxis, st.macroAxis, params->segmentRadius,
                                    params->segmentHeight, model, &checked, 0);
    if (c == nullptr) {
      msgSendText(9, kEmitMsgNoConnect, "* No Collision free macro possible", nullptr);
      return kEmitNoConnect;
    }
    const int r = emitPathWithAxes(params, c);
    pathListFree(c);
    return r < 0 ? kEmitSendFailed : 0;
  }
  (void)direction;
  if (valid && vecSamePoint(st.path.lastPathPoint, target, kSamePoint) && !axisChange) return 0;
  const double zOffset = model != nullptr && model->cutter != nullptr ? model->cutter->zOffset : 0;
  int r = kUseLinkMove;
  if (nearFlag == 0) {
    r = farLink(target, params, model, zOffset);
  } else if (params->stayDown == 1) {
    r = sendDroppedLink(target, params, model);
  }
  if (r != kUseLinkMove) return r;
  return linkResult(emitLinkMove(model, params->clearancePlane, nearFlag, zOffset, params, target));
}
