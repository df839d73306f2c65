// rough5x_check_memory.h - the tool check's memories over the checks a five-axis run makes on the
// side (the spreading's stretches, a refusal's advice), which would overwrite them: the stored
// collision point comes back as it was, and the tool check's refusal memory (with its progress
// hook, the run-start state) is emptied, since a side check's own refusals name nothing.
#pragma once

#include <cstdint>

#include "geometry/vec.h"
#include "model/holder_model.h"
#include "model/holder_tool_check.h"

// While alive: the checks' collision point may change; on every way out it is put back, and the
// tool check's memory emptied.
class Rough5xCheckMemory {
 public:
  Rough5xCheckMemory()
      : point_(holderModel()->lastCollision), stored_(holderModel()->lastCollisionStored) {}
  ~Rough5xCheckMemory() {
    holderModel()->lastCollision = point_;
    holderModel()->lastCollisionStored = stored_;
    holderToolCheckResetState();
  }
  Rough5xCheckMemory(const Rough5xCheckMemory&) = delete;
  Rough5xCheckMemory& operator=(const Rough5xCheckMemory&) = delete;

 private:
  Point3D point_;
  std::int32_t stored_;
};
