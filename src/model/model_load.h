// model_load.h - filling a surface model from surface files: exchange polyhedrons, STL files and
// binary facet files, mapped into the tool system, highest corner first, sorted by descending
// height with per-facet boxes and the model box; merging a second file's facets into a model,
// turning the surface groups of a version-2 facet file into sub-models, and adding a facet file
// as a sub-model with its own allowance.
//
// Facets without area (three corners on one line, or two equal: facetTriHasArea) are passed over
// as they are read, and a load that passed over any tells so once per file and run: note 1110
// "<file>: <n> facets without area (corners on one line) passed over at load, <k> kept".
// Departure: they were kept: a part of 12 facets with two million without area took 26 s and
// 0.6 GB where the 12 alone took 0.15 s, and nothing said why.
// Repeated facets (the corners of an earlier facet of the file again, facet_repeat.h) are removed
// in the same step, and told in the same note: "<file>: <d> duplicate facets (the corners of an
// earlier facet again) passed over at load, <k> kept", or both counts in one note, "<file>: <n>
// facets without area (corners on one line) and <d> duplicate facets (...) passed over at load,
// <k> kept". Departure: they were kept: a box with a million copies of one triangle had every
// copy tested at every drop, over 1.1 GB and more than a minute where the box alone took 0.1 s.
// Near-coincident facets (facet_repeat.h: a triangle copied many times, each copy a float step
// from the last) are kept and told in the same note: "...; <m> near-coincident facets (each corner
// within 1e-5 of the part's size of an earlier facet's) kept: ...", or alone, "<file>: <m>
// near-coincident facets (...) kept: ...".
//
// Loader results: 0 success (also for a file without facets: an empty model, reported with
// message 1107, unless the face filter dropped every facet: its owner says why); -1 memory
// exhausted (also a failed append); -2 the file cannot be read (empty name, missing file, STL
// unreadable, no polyhedron in an exchange file, a corner beyond any machine's travel, version
// word unreadable); -3 a facet type other than 3 or 4; -4 an unusable facet file (version other
// than 1 or 2, header cut short, a record count that is zero, negative or more than the file
// holds, a record cut short, a corner beyond any machine's travel). A
// failed loader releases everything it built, leaves the model without facets and sends
// message 1107 naming the reason and the file; no partial model is left behind. A load during
// which an allocation found no memory (memFailures grew since it began; a result of -1 that no
// allocation counted is counted then, memNoteFailure) fails with -1 and sends the memory message
// 2001 "no free memory" (kMsgNoFreeMemory, once a run as every memory message) in place of 1107:
// 1107 is for a file refused for what it holds, or that cannot be read.
// Departure: a part or extra model the run had no memory to hold (its facets, its reader's
// tables, a surface group, the merged facets) failed with 1107 "geometry cannot be read: ... no
// memory for the facets", and an exchange file with "no polyhedron read": a file refused for want
// of memory, where nothing was wrong with it.
// A file that cannot be opened is told so whatever its name ends in: "cannot open the file: <the
// system's words>" (a missing file: "No such file or directory"), or kPlatNotRegularWhy for a
// folder, FIFO or device. A file the run found written again in place while it read it
// (platInputChanged: during the load or found by an earlier reader) fails the load (-2) with
// kPlatChangedWhy as its reason, whatever its reader made of the bytes it read before the change,
// and so does one found so when the load ends. Departure: a missing facet file (or a name without
// ".stl" or ".qdx") was told "cannot read the version word", a missing exchange file "no
// polyhedron read from the exchange file, or a coordinate is not a finite number".
#pragma once

#include <cstdint>

#include "model/surface_model.h"

// Loads one surface file by its name and the model's facetType: a name ending in qdx is an
// exchange file; otherwise a name ending in stl is an STL file, any other a binary facet file
// (groups ignored). The model's earlier facets, box arrays, grid and sub-models are released
// first (call it on a model that owns its contents or has none).
int modelLoadFile(SurfaceModel* model, const char* path);
// As modelLoadFile, but a binary facet file goes to the structured loaders: each surface group
// of a version-2 file becomes a sub-model with the group's allowance (times the unit factor)
// applied to a copy of the model's cutter by the mode; the model keeps no facets of its own.
int modelLoadFileEx(SurfaceModel* model, const char* path, int allowanceMode);
// Loads the file, then the extra file into a fresh model of the same type and cutter, and
// appends its facets. An extra file that cannot be read, or holds no facet, fails the load: the
// model's contents are freed and the extra load's result returned (-2 for a file without
// facets), its message naming the key set by modelSetExtraKey with the file. A failed append frees
// the model's contents (-1).
// Departure: described, a failed conversion of "*EXTRA_QDX" leaves the run without the extra
// model. The extra model keeps the tool out of a clamp or a fixture: a run that went on without
// it would cut through them.
int modelLoadWithExtra(SurfaceModel* model, const char* path, const char* extraPath);
// As modelLoadWithExtra, with modelLoadFileEx for the first file.
int modelLoadMerged(SurfaceModel* model, const char* path, const char* extraPath,
                    int allowanceMode);
// The model keeps no facets: the first file becomes the first sub-model (allowance 0, not
// additional; its failure is returned), the second and third (when named; failures ignored)
// sub-models with the allowance, marked additional. The model box is the union of theirs.
int modelAddSubModels(SurfaceModel* model, const char* path, const char* secondPath,
                      const char* thirdPath, int allowanceMode, double allowance);
// modelLoadFileEx of the first file; the near file (when named) loaded the same way and merged
// with modelMergeSubModels; the extra file (when named) added as an additional sub-model with
// the allowance; the model box grown over the sub-models. Only the first file's failure counts.
int modelLoadWithSubModels(SurfaceModel* model, const char* path, const char* nearPath,
                           const char* extraPath, int allowanceMode, double allowance);
// Reads a binary facet file as one new sub-model at the end of the chain: facets of the given
// type (four-corner records as read, or each record as the triangles (c0, c1, c2) and
// (c0, c2, c3)), mapped into the tool system, sorted, with box arrays, box and its own grid of
// about 30 cells; cutter = the model's with the allowance applied by the mode.
// Returns 1; -3 for a facet type other than 3 or 4; otherwise the loader failures above.
int modelAddSubModelFile(SurfaceModel* model, const char* path, double allowance, int allowanceMode,
                         int facetType, int additional);
// Appends the facets of another model of the same type, re-sorts, rebuilds the box arrays and
// the model box, and drops the stale grid. Returns 0; -1 for null models, different types or
// memory exhausted (the model is then left unchanged).
int modelAppendFacets(SurfaceModel* model, SurfaceModel* other);
// Moves the other model's sub-models to the end of the model's chain (each with the allowance
// applied by the mode and marked additional), and copies the other model's own facets, when it
// has the model's type, into one more additional sub-model with the other's cutter. Returns 0;
// -1 for a null model or when memory for the copy runs out (the moved sub-models stay moved).
int modelMergeSubModels(SurfaceModel* model, SurfaceModel* other, int allowanceMode,
                        double allowance);

// Process-wide: when set, the structured loaders give every group sub-model allowance 0.
void modelSetIgnoreGroupAllowance(int flag);

// Progress of the facet-file loaders: (records read, records in the file). Nothing in the
// library installs one; the loaders call it only when one is installed.
using ModelProgressHook = void (*)(int done, int total);
void modelSetProgressHook(ModelProgressHook hook);
void modelClearProgressHook();
ModelProgressHook modelGetProgressHook();

// 1 when the name's last '.' is followed by exactly three characters equal to "stl" (or "qdx"),
// letters compared without case; else 0 (also for null).
int isStlFileName(const char* name);
int isQdxFileName(const char* name);

// The exchange loaders: the file's polyhedrons gathered by the cycles' mesh loaders (mapped into
// the tool system), taken over by the model. Return 0; -2 when the file cannot be read, holds no
// polyhedron, has a corner that is not a finite number, or memory runs out.
int modelReadQdxTris(const char* path, SurfaceModel* model);
int modelReadQdxQuads(SurfaceModel* model, const char* path);

// What the last plain or structured load did with the facets of the file: facets (STL facets or
// facet-file records) read; dropped by the face filter; passed over (facet-file records of no
// group, and the triangle of a record's half without area, as the empty second triangle of a
// record that holds a triangle); facets stored; facets (STL or exchange facets, facet-file
// records) without any area, passed over; facets (triangles, or four-corner facets) that repeat
// an earlier facet's corners, removed after they were stored (stored counts them no more).
struct ModelLoadStats {
  long long read;
  long long filtered;
  long long passedOver;
  long long stored;
  long long noArea;
  long long repeated;
  long long near;  // facets kept that are near-coincident with an earlier one (facet_repeat.h)
};
ModelLoadStats modelLastLoadStats();

// 1 when the last load (with its extra file) sent message 1107 or its memory message: it failed,
// or it left the model empty though the file was read (no facet, or none with an area). The run
// ends there: that message is the fault's one message, and a model left empty has nothing to
// rough. Else 0.
int modelLoadRefused();

// 1 when the model holds exactly the facets a plain load of the file as triangles gives: its
// last load was modelLoadFile of this name (compared as written) as triangles, with no facet
// dropped by a face filter and no sub-models, one of the last four such loads of the process,
// and its facets, box arrays and box are unchanged since (compared by a fingerprint of every
// byte), except that a triangle's corners may have been turned in place (the collision
// candidates put the highest corner first). A second reader of the file can then take the
// model's facets, with modelTriAsLoaded. Else 0 (also for null).
int modelHoldsFileAsLoaded(const SurfaceModel* model, const char* path);
// The turns of the model's triangles as loaded when modelHoldsFileAsLoaded says 1, else null.
// Valid until the next load.
const std::uint8_t* modelLoadedTurns(const SurfaceModel* model, const char* path);
// Triangle i as it is now (now), with its corners in the order the load gave them.
Tri3D modelTriAsLoaded(const Tri3D& now, const std::uint8_t* turns, int i);

// Receiver of the load reports (message number and argument text) in place of the framework's
// message sending, for tests; null sends them as framework messages.
using ModelLoadReportFn = void (*)(int number, const char* argument);
void modelLoadSetReportFn(ModelLoadReportFn fn);

// The key that named the extra model ("*EXTRA_3DF", "extraPolySource", ...): the reports of a
// failed extra load read "<key> <file>: <reason>". Empty or null: "<reason>: <file>" as for any
// load. Kept until the next reset.
void modelSetExtraKey(const char* key);

// The key that named the part's model file ("polySource", "*APPROX") and that file: the reports of
// a failed load of that file read "<key> <file>: <reason>", as the extra model's do, so that the
// user knows which line of the job to mend. Null or empty forgets it. Kept until the next reset.
void modelSetPartKey(const char* key, const char* path);

// Test seam: no hook, no receiver, unit factor 1, group allowances used, statistics cleared, the
// search for repeated facets on.
void modelLoadResetState();
// Benchmark seam: 0 turns the search for repeated (and near-coincident) facets off, so that a
// load's cost can be set beside its cost without it; nothing is then removed or counted. 1 (the
// value at load and after the reset) turns it on.
void modelLoadSetRepeatPass(int on);
