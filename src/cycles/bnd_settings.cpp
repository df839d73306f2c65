// bnd_settings.cpp - the stored boundary settings of the Z-level finishing.
#include "cycles/bnd_settings.h"

namespace {
// The single stored block: each setter writes into it, and bndSettings returns a reference to it,
// so a caller holding that reference sees later changes.
BndSettings bndStored;
}  // namespace

void bndSetTipDiameter(double diameter) { bndStored.tipDiameter = diameter; }
void bndSetApproachParams(const FinishApproachBlock* block) { bndStored.approach = block; }
void bndSetAllowMacroReverse(int flag) { bndStored.allowMacroReverse = flag; }
void bndSetMacroNormal(int flag) {
  if (flag != 0) bndStored.macroNormalEverOn = 1;
  // The history flags only ever rise until reset, so the calls 1, 0, 1 leave macroNormal,
  // macroNormalEverOn and macroNormalSwitchedOff all at 1.
  if (flag == 0 && bndStored.macroNormal != 0) bndStored.macroNormalSwitchedOff = 1;
  bndStored.macroNormal = flag;
}
void bndSetSlopeMode(int flag) { bndStored.slopeMode = flag; }
const BndSettings& bndSettings() { return bndStored; }
// Assigning a default BndSettings clears the macro-normal history and the approach pointer as
// well.
void bndSettingsResetState() { bndStored = BndSettings{}; }
