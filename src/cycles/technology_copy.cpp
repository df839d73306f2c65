// technology_copy.cpp - the technology record from the global parameter block.
#include "cycles/technology_copy.h"

#include "framework/global_params.h"

namespace {
// Copies a three-element array of the block into a point (x, y, z in order); each NC and tool
// frame origin and axis goes through it.
Point3D techPoint(const double (&v)[3]) { return {v[0], v[1], v[2]}; }
}  // namespace

void techCopyFromGlobals(TechnologyRecord* out) {
  // A null record is left alone and nothing is read from the block.
  if (out == nullptr) return;
  const GlobalParams& g = *parGlobalBlock();
  // Starting from a value-initialised record means every field not assigned below stays 0. That is
  // how the eight optional feeds and speeds end up 0.
  TechnologyRecord t{};
  t.toolNumber = g.wkznummer;
  t.toolTip = g.toolTip;
  t.toolKind = g.frtyp;
  t.toolLength = g.frlaenge;
  t.toolRadius = g.frradius;
  t.cornerRadius = g.frbogen;
  t.feed = g.xvorschub;
  t.plungeFeed = g.zvorschub;
  t.spindleSpeed = g.drehzahl;
  t.spindleDirection = g.drehricht;
  t.coolant = g.kuehlmittel;
  t.clearanceDistance = g.sichdist;
  t.clearancePlane = g.sichebene;
  t.ncOrigin = techPoint(g.nckoO);
  t.ncX = techPoint(g.nckoX);
  t.ncY = techPoint(g.nckoY);
  t.ncZ = techPoint(g.nckoZ);
  t.toolOrigin = techPoint(g.wzkoO);
  t.toolX = techPoint(g.wzkoX);
  t.toolY = techPoint(g.wzkoY);
  t.toolZ = techPoint(g.wzkoZ);
  t.totalToolLength = g.totalToolLength;
  t.cuttingLength = g.cuttingLength;
  t.diameter1 = g.diameter1;
  t.diameter2 = g.diameter2;
  t.length1 = g.length1;
  t.length2 = g.length2;
  t.reducedFeed = g.rvorschub;
  t.fullSectionFeed = g.vvorschub;
  t.approachKind = g.macroStart;
  t.retractKind = g.macroEnd;
  t.approachLength = g.macroSrad;
  t.retractLength = g.macroErad;
  t.arcStepAngle = g.macroIwin;
  t.stayDownDistance = g.ruppMaxdist;
  t.approachFeed = g.macroSfeed;
  t.retractFeed = g.macroEfeed;
  t.infeedFeed = g.macroLfeed;
  // A clearance feed of 0 or below is stored as 0, so the record never carries a negative feed: -1
  // gives 0, and 250 gives 250.
  t.clearanceFeed = g.clearFeedrate > 0 ? g.clearFeedrate : 0.0;
  *out = t;
}
