// technology_copy.h - the technology record of a roughing or finishing run filled from the global
// parameter block, field by field, so that every cycle driver writes the same header for the same
// keys.
#pragma once

#include "output/technology_record.h"

// Fills t from the global parameter block: tool, feeds, spindle, coolant, planes, frames, tool
// lengths and diameters, macro kinds, lengths and feeds; "*CLEAR_FEEDRATE" when above 0 (its
// default -1 means unused: 0); the eight optional feeds and speeds 0. Null is ignored.
void techCopyFromGlobals(TechnologyRecord* t);
