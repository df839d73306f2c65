// extra_source.h - which file a run reads as its extra model (a clamp, a fixture the tool must
// keep clear of): the facet conversion's output, or the named file read by the library's own
// loaders, whatever "*EXTRA_COUNT" says, so that a named extra model is never dropped in silence.
#pragma once

#include <cstddef>

// Converts a surface file into a binary facet file: writes the output path into out (room for
// kParTextSize characters) and returns 1 on success, anything else on failure.
using ModelExtraConvertFn = int (*)(const char* file, double tolerance, char* out);

// Decides the extra model of a run and names it for the load's messages (modelSetExtraKey):
// - count above 0 and "*EXTRA_QDX" (qdx) named: the conversion's output when convert succeeds;
//   when it fails or is absent (null), the named file itself, which the model loaders read as an
//   STL, exchange or binary facet file or refuse by name (key "*EXTRA_QDX");
// - otherwise the file "*EXTRA_3DF" (file3df) names, whatever the count says (key "*EXTRA_3DF",
//   or "extraPolySource" when a parameter source gave it).
// Writes the chosen path into out (size bytes; out may be file3df) and returns 1; returns 0 with
// out untouched when no extra model is named. (A count that asked for the conversion once
// dropped both files when the conversion library was absent, and a clamp given as a facet or STL
// file was then cut through without a word.)
int modelExtraSource(int count, const char* qdx, const char* file3df, double tolerance,
                     ModelExtraConvertFn convert, char* out, std::size_t size);
