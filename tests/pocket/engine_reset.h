// engine_reset.h - the pocket engine's module states put back as a new process has them, for
// the fixtures that drive the engine's steps themselves rather than through a cycle run.
#pragma once

#include "framework/memory.h"
#include "pocket/contour_tree.h"
#include "pocket/cut_regions.h"
#include "pocket/engine_state.h"
#include "pocket/layer_store.h"
#include "pocket/link_search.h"
#include "pocket/link_stack.h"
#include "pocket/offset_rings.h"
#include "pocket/pock_geometry.h"
#include "pocket/pock_level.h"
#include "pocket/pock_output.h"
#include "pocket/ring_linker.h"
#include "pocket/ring_loops.h"
#include "pocket/tangent_link.h"

namespace pocktest {

inline void resetPocketEngine() {
  memResetState();
  pockRunReset();
  layerResetState();
  pockGeometryResetState();
  ctreeResetState();
  pockStackResetState();
  linkSearchResetState();
  ringLoopsResetState();
  ringSettingsResetState();
  ringLinkerResetState();
  ringCutResetState();
  tangentLinkResetState();
  pockOutputRunReset();
  pockLevelResetState();
}

}  // namespace pocktest
