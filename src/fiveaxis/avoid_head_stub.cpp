// avoid_head_stub.cpp - stand-in for the machine-head avoidance: check and cut, never tilt.
#include "fiveaxis/avoid_head_stub.h"

#include "model/holder_path_check.h"

int fiveaxisStandInAvoidHead(PathList* path, MachiningParams* params) {
  if (path == nullptr || params == nullptr) return kHolderPathCollision;
  return holderCheckPathByModel(path, &params->tool) == kHolderPathFree ? kHolderPathFree
                                                                        : kHolderPathCollision;
}
