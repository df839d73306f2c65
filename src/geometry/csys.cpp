// csys.cpp - the process-wide coordinate systems between world (input), tool (computation) and
// NC frame (output), with the global scale that normalises lengths inside a computation.
#include "geometry/csys.h"

#include <cmath>

#include "framework/numtext.h"
#include "geometry/vec.h"

namespace {
constexpr double kEps = 1e-5;

// A component of an axis as the POF's frame records write it (eight decimals) and read it back:
// the run turns its points with the axes the records carry, so that the records place the path
// back where it was computed, however far the origin lies. An axis written to eight decimals
// differs from the job's by up to 5e-9 in a component; turned back with those digits, a path
// 4.7e7 from its frame's origin moved by 0.13 while the run had used the job's own axes.
double csysRecordDigits(double v) {
  char text[64];
  numFormatFixed8(text, sizeof text, v);
  double r = v;
  if (numParse3(text, &r, nullptr, nullptr) != 1 || !std::isfinite(r)) return v;
  return r + 0.0;  // -0.00000000 reads as 0
}

Point3D csysRecordAxis(const Point3D& a) {
  return {csysRecordDigits(a.x), csysRecordDigits(a.y), csysRecordDigits(a.z)};
}

CoordSystems csysInitial() {
  CoordSystems s{};
  s.scale = 1.0;
  s.prepared = 0;
  for (Matrix4& m : s.matrices) matIdentity(&m);
  return s;
}

CoordSystems csysState = csysInitial();

// The computation's own place across the tool axis (csysCentreOnPart): while centred is 1, points
// in the computation are the tool system's less the tool coordinates of the world's origin along
// the tool's x and y axes, so a world point is turned into the tool's axes and moved by height
// only, the world origin's height in the tool system (the heights of a job are the tool
// system's). Derived by csysPrepare.
struct CsysCentring {
  int centred = 0;
  double height = 0.0;
};
CsysCentring csysCentring;

Matrix4& csysM(int i) { return csysState.matrices[i]; }

void csysSetSystem(int base, int rot, const Point3D& o, const Point3D& x, const Point3D& y,
                   const Point3D& z) {
  Matrix4 axes, move;
  matFromAxes(csysRecordAxis(x), csysRecordAxis(y), csysRecordAxis(z), &axes);
  matTranslation(o, &move);
  matMultiply(axes, move, &csysM(base));
  csysM(rot) = axes;
}

void csysMap(Point3D* p, int matrix) { matTransformPoint(*p, csysM(matrix), p); }

void csysScale(Point3D* p, double f) {
  p->x *= f;
  p->y *= f;
  p->z *= f;
}

void csysUnscale(Point3D* p) {
  p->x /= csysState.scale;
  p->y /= csysState.scale;
  p->z /= csysState.scale;
}
}  // namespace

const CoordSystems* csysCurrent() { return &csysState; }

void csysResetState() {
  csysState = csysInitial();
  csysCentring = CsysCentring{};
}

void csysCentreOnPart(int on) { csysCentring.centred = on != 0 ? 1 : 0; }

Point3D csysToolOrigin() {
  if (csysCentring.centred == 0 || csysState.prepared != 1) return Point3D{0.0, 0.0, 0.0};
  // The tool system's points are the computation's plus the translation of T^-1 across the axis
  // (csysWorldToTool): its origin lies at minus that translation.
  const Matrix4& inv = csysM(kCsysToolInv);
  return Point3D{-inv.m[3][0] * csysState.scale + 0.0, -inv.m[3][1] * csysState.scale + 0.0, 0.0};
}

void csysSetFrame(const Point3D& origin, const Point3D& x, const Point3D& y, const Point3D& z) {
  csysSetSystem(kCsysFrame, kCsysRotFrame, origin, x, y, z);
}

void csysSetTool(const Point3D& origin, const Point3D& x, const Point3D& y, const Point3D& z) {
  csysSetSystem(kCsysTool, kCsysRotTool, origin, x, y, z);
}

void csysSetOrig(const Point3D& origin, const Point3D& x, const Point3D& y, const Point3D& z) {
  csysSetSystem(kCsysOrig, kCsysRotOrig, origin, x, y, z);
}

void csysRotateTool(double angleDegrees) {
  Matrix4 z;
  matRotation(0, angleDegrees * kVecDegToRad, &z);
  matMultiply(z, csysM(kCsysTool), &csysM(kCsysTool));
  matMultiply(z, csysM(kCsysRotTool), &csysM(kCsysRotTool));
}

void csysRotateTool90() {
  Matrix4 q;
  matIdentity(&q);
  q.m[0][0] = 0.0;
  q.m[0][1] = 1.0;
  q.m[1][0] = -1.0;
  q.m[1][1] = 0.0;
  matMultiply(q, csysM(kCsysTool), &csysM(kCsysTool));
  matMultiply(q, csysM(kCsysRotTool), &csysM(kCsysRotTool));
}

int csysMulScale(double factor) {
  const double next = csysState.scale * factor;
  if (!std::isfinite(factor) || next == 0.0 || !std::isfinite(next)) return -20;
  csysState.scale = next;
  return 1;
}

int csysPrepare() {
  csysState.scale = 1.0;
  csysState.prepared = 0;
  if (matInvert(csysM(kCsysTool), &csysM(kCsysToolInv)) != 0) return -1;
  if (matInvert(csysM(kCsysFrame), &csysM(kCsysFrameInv)) != 0) return -1;
  matMultiply(csysM(kCsysTool), csysM(kCsysFrameInv), &csysM(kCsysToolToFrame));
  matMultiply(csysM(kCsysFrame), csysM(kCsysToolInv), &csysM(kCsysFrameToTool));
  if (matInvert(csysM(kCsysRotTool), &csysM(kCsysRotToolInv)) != 0) return -1;
  if (matInvert(csysM(kCsysRotFrame), &csysM(kCsysRotFrameInv)) != 0) return -1;
  matMultiply(csysM(kCsysRotTool), csysM(kCsysRotFrameInv), &csysM(kCsysRotToolToFrame));
  matMultiply(csysM(kCsysRotFrame), csysM(kCsysRotToolInv), &csysM(kCsysRotFrameToTool));
  // The world's origin in the tool system is the translation of T^-1: across the tool axis it is
  // taken out of the computation, along it kept.
  csysCentring.height = csysM(kCsysToolInv).m[3][2];
  csysState.prepared = 1;
  return 1;
}

int csysPrepareOrig() {
  if (matInvert(csysM(kCsysOrig), &csysM(kCsysOrigInv)) != 0) return -1;
  matMultiply(csysM(kCsysTool), csysM(kCsysOrigInv), &csysM(kCsysToolToOrig));
  matMultiply(csysM(kCsysOrig), csysM(kCsysToolInv), &csysM(kCsysOrigToTool));
  if (matInvert(csysM(kCsysRotOrig), &csysM(kCsysRotOrigInv)) != 0) return -1;
  matMultiply(csysM(kCsysRotOrig), csysM(kCsysRotToolInv), &csysM(kCsysRotOrigToTool));
  matMultiply(csysM(kCsysRotTool), csysM(kCsysRotOrigInv), &csysM(kCsysRotToolToOrig));
  return 1;
}

void csysWorldToTool(Point3D* p) {
  if (csysCentring.centred != 0) {
    // turned first, then moved along the tool axis only: a part near the world's origin stays
    // near the computation's, whatever the origin of the tool system
    csysMap(p, kCsysRotToolInv);
    p->z += csysCentring.height;
  } else {
    csysMap(p, kCsysToolInv);
  }
  csysScale(p, csysState.scale);
}

void csysToolToWorld(Point3D* p) {
  csysUnscale(p);
  if (csysCentring.centred != 0) {
    p->z -= csysCentring.height;
    csysMap(p, kCsysRotTool);
  } else {
    csysMap(p, kCsysTool);
  }
}

void csysToolToFrame(Point3D* p) {
  if (csysCentring.centred != 0) {
    csysToolToWorld(p);
    csysMap(p, kCsysFrameInv);
    return;
  }
  csysUnscale(p);
  csysMap(p, kCsysToolToFrame);
}

void csysFrameToTool(Point3D* p) {
  if (csysCentring.centred != 0) {
    csysMap(p, kCsysFrame);
    csysWorldToTool(p);
    return;
  }
  csysMap(p, kCsysFrameToTool);
  csysScale(p, csysState.scale);
}

void csysFrameToWorld(Point3D* p) { csysMap(p, kCsysFrame); }

void csysToolDirToFrame(Point3D* d) { csysMap(d, kCsysRotToolToFrame); }

void csysToolDirToOrig(Point3D* d) { csysMap(d, kCsysRotToolToOrig); }

void csysOrigDirToTool(Point3D* d) { csysMap(d, kCsysRotOrigToTool); }

int csysToolIsFrame() { return matEqual(csysM(kCsysTool), csysM(kCsysFrame)); }

int csysAxisDiffers() {
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(csysM(kCsysTool).m[2][c] - csysM(kCsysFrame).m[2][c]) < kEps)) return 1;
  return 0;
}
