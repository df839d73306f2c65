// region_offset.h - how far a roughing region is offset from its boundary before it is pocketed:
// the bound mode's tool-radius offset with its reduction, and "*BOUND_OFFSET".
#pragma once

struct GlobalParams;

// The reduction r0 of the bound mode's offset (scaled lengths, tool radius 10): mode 2 ("to")
// moves the region inward by the radius less r0, mode 3 ("past") outward by the radius less r0.
// "*BND_NOREDUCE" gives 0 in both. Otherwise mode 3 keeps 0.1 (the tool's trailing edge overlaps
// the boundary by a hundredth of the radius). Mode 2 takes the smaller of 0.1 and half of
// "*PRECISION": the tool's edge reaches at most that far past the boundary it is to stop at.
// Departure: mode 2 reduced by a fixed 0.1, which put the edge a hundredth of the tool radius
// past the boundary, more than the machining tolerance of a small tool.
double roughRegionOffsetReduction(const GlobalParams& g);

// The signed offset of a region (negative inward): bound mode 2 -(radius - r0), mode 3
// radius - r0, other modes 0; plus "*BOUND_OFFSET" when its size is at least 0.00001.
double roughRegionOffset(const GlobalParams& g);
