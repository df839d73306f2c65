// bnd_settings.h - the boundary module's settings that the Z-level finishing hands over for its
// engine: tip diameter, approach block, macro reversal, macro normal and slope mode. They are only
// stored (the engine step that would read them is empty); the macro normal keeps a history of
// whether it was ever on and whether it was switched off again.
//
// Run state: everything as at load (bndSettingsResetState, called at every run start).
#pragma once

struct FinishApproachBlock;

struct BndSettings {
  double tipDiameter = 0.0;
  const FinishApproachBlock* approach = nullptr;
  int allowMacroReverse = 0;
  int macroNormal = 0;
  int macroNormalEverOn = 0;
  int macroNormalSwitchedOff = 0;
  int slopeMode = 0;
};

void bndSetTipDiameter(double diameter);
void bndSetApproachParams(const FinishApproachBlock* block);
void bndSetAllowMacroReverse(int flag);
void bndSetMacroNormal(int flag);
void bndSetSlopeMode(int flag);
// What was stored.
const BndSettings& bndSettings();
void bndSettingsResetState();
