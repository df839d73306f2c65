// holder_model.h - the holder and head collision model: the non-cutting parts of the tool
// (holder, machine head, an optional extension) as triangle bodies of revolution or the user's
// own meshes, the obstacles as triangle bodies, a box-tree collision object per body, and a copy
// of the surface model for testing the cutter and shank along the tool axis. The five-axis
// cycles ask it whether the tool, placed with its tip at a point and its axis along a direction,
// collides with anything.
//
// The model is run state: built once per roughing run, queried, freed at the end of the run;
// holderResetState empties it and puts the settings back at the start of every top-level run.
#pragma once

#include <cstdint>

#include "geometry/lists.h"
#include "geometry/triangle_grid.h"
#include "geometry/vec.h"
#include "model/coll_object.h"
#include "model/holder_solid.h"
#include "model/surface_model.h"
#include "model/tool_assembly.h"
#include "model/tool_profile.h"

// The model. Bodies are float triangle lists in the body's own frame (z along the tool axis,
// z = 0 at the tool tip), each with its collision object, or null. The obstacle objects (part,
// check meshes, extension obstacle) get their box trees when a query first tests them (a tree
// that cannot get its memory then makes that test a collision), and a solid that misses an
// obstacle's whole box, noted at the build (holderSolidNoteObstacle), answers from that box, so
// the check meshes of a three-axis run, which its holder and head never reach, get no tree at
// all; the tool-side objects (holder, head, extension) have theirs from the build. When both
// check meshes name one file, headMeshBody and headMeshObject are holderMeshBody and
// holderMeshObject; when the holder check mesh is the loaded part in the part body's order,
// extensionObstacleBody and extensionObstacleObject are holderMeshBody and holderMeshObject; when
// it is the loaded part in another order, extensionObstacleBody is holderMeshBody and
// extensionObstacleObject an object of its own that sees it in the part body's order and corner
// order (collObjectNewDeferredView), so the part is held once; a part of
// kHolderPartViewMinTriangles or more is not copied at all (those bodies are lists without items,
// their objects read the part's own triangles).
struct HolderCollisionModel {
  TriFList* partBody;               // every facet of the surface model (simple build)
  TriFList* holderBody;             // inner non-cutting part: shank or the "Holder" profile
  TriFList* headBody;               // outer part: holder or the "Head" profile
  TriFList* extensionBody;          // full build with the extension on
  TriFList* holderMeshBody;         // holder check mesh (full build)
  TriFList* headMeshBody;           // head check mesh (full build)
  TriFList* extensionObstacleBody;  // every facet of the surface model (full build, extension)
  CollisionObject* partObject;
  CollisionObject* holderObject;
  CollisionObject* headObject;
  CollisionObject* extensionObject;
  CollisionObject* holderMeshObject;
  CollisionObject* headMeshObject;
  CollisionObject* extensionObstacleObject;
  RecList* pairs;  // 8-byte pair records (first object's triangle, second object's triangle)
  // Tool check data (full build without the extension).
  SurfaceModel* modelCopy;   // cutter radius reduced by the model's tolerance
  TriangleGrid* holderGrid;  // over the model for the reach length
  double reach;
  // Taper cone of a tapered cutter.
  double taperH0, taperR0, taperH1, taperR1;
  // Settings.
  double toolRadius;
  double clearanceAngle;  // radians
  double maxTilt;         // radians
  std::int32_t extension;
  double extensionDiameter;  // 0: 2R
  double extensionTolerance;
  double holderTolerance;  // 0: half the holder clearance
  double headTolerance;    // 0: half the head clearance
  std::int32_t toolCheck;
  std::int32_t forceTaper;
  // Envelope of the assembly.
  double envelopeRadius;
  double envelopeLength;
  std::int32_t frameTilted;
  std::int32_t avoidMessageSent;
  Point3D lastCollision;
  std::int32_t lastCollisionStored;
  std::int32_t useCollisionModel;  // the per-point path check asks the model
  // The revolved tool-side bodies as solids of revolution (the queries test these; a body without
  // its solid, as a test may install, is tested facet against facet).
  HolderSolid* holderSolid;
  HolderSolid* headSolid;
  HolderSolid* extensionSolid;
};

// Defaults of the settings.
inline constexpr double kHolderExtensionTolDefault = 0.01;
// Most sectors a revolved segment gets, whatever its chord tolerance.
inline constexpr int kHolderMaxSectors = 720;
// A check mesh taken from a loaded part of at least this many triangles is no copy of the part: its
// body (holderMeshBody, headMeshBody) is a list without items that holds the count and the box,
// and its collision object reads the part's own triangles, in f32 as a copy would hold them
// (collObjectNewDeferredSource); so is the extension's obstacle seen in the part's order. A smaller
// part is copied, which its queries read faster. The model must then outlive the build.
inline constexpr int kHolderPartViewMinTriangles = 4096;
// Message of a failed holder profile offset.
inline constexpr int kHolderMsgOffset = 6054;

// The model record the queries work on (never null).
HolderCollisionModel* holderModel();

// ---- settings ---------------------------------------------------------------------------------

void holderSetExtension(int on, double diameter, double chordTolerance);
void holderSetMaxTilt(double angle);
// Chord tolerances of the revolved holder and head profiles; 0 means half the clearance.
void holderSetFacetTolerances(double holderTolerance, double headTolerance);
// Returns the previous value.
int holderSetToolCheck(int on);
void holderSetForceTaper(int on);
// Accepted; no effect.
void holderSetUseMeshModel(int on);
void holderSetDropCheck(int on);
void holderSetUseCollisionModel(int on);
// 1 when the path check asks the collision model.
int holderUseCollisionModel();
void holderSetCollisionPoint(const Point3D& p);
// Copies the last collision point to out (when not null) and returns its stored flag.
int holderGetCollisionPoint(Point3D* out);
// The envelope: largest length and largest radius of the assembly. Null outputs are skipped.
void holderGetEnvelopeSize(double* length, double* radius);

// ---- bodies -----------------------------------------------------------------------------------

// Sectors of a segment of largest radius r revolved with chord tolerance tol:
// 1 + floor(pi / acos((r - tol) / r)), at most kHolderMaxSectors (also for tol 0), and 2 for
// r <= 1e-12.
int holderSectorCount(double r, double tol);
// Revolves the profile about the z axis into triangles, segment by segment, sector by sector:
// with P = (r1, 0, z1), Q = (r2, 0, z2) and P', Q' turned by one sector, (P, Q, P') and
// (P', Q, Q'). Segments of type 3 use the extension chord tolerance. Every vertex lies on the
// surface of revolution, so the facets lie inside it by up to the chord tolerance: a caller that
// needs the true surface covered offsets the profile by the tolerance first. A profile whose z
// range is below 0.00001 gives an empty list. Null for a null profile or when memory runs out.
TriFList* holderRevolveProfile(const ToolProfile* profile, double tol);
// The same profile as the solid the revolved facets approximate: one band per segment with the
// sector count holderRevolveProfile gives it. A profile whose z range is below 0.00001 gives a
// solid without bands. Null for a null profile or when memory runs out.
HolderSolid* holderRevolveSolid(const ToolProfile* profile, double tol);
// Append every facet exactly once: with a grid row by row, column by column, index by index,
// skipping facets already taken; without one in list order. A four-corner facet (a, b, c, d)
// gives (a, b, c) and (a, c, d). Return 1; -1 when an append fails.
int holderTrisToBody(TriFList* body, const Tri3List* tris, const TriangleGrid* grid);
int holderQuadsToBody(TriFList* body, const QuadFacet* quads, int count, const TriangleGrid* grid);
// The facets of the model and of every sub-model, each through its own grid. Null when memory
// runs out or the model is null.
TriFList* holderModelBody(const SurfaceModel* model);
// Loads the surface file as a triangle model with a ball cutter of radius R and returns its
// triangles in grid order. Null when the file cannot be loaded (the loader sends message 1107
// naming the file) or memory runs out.
TriFList* holderMeshBody(const char* file, double tolerance, double radius);

// The body holderMeshBody (file, 0, R) gives, taken from a model that holds exactly the facets a
// load of that file gives (modelHoldsFileAsLoaded): the model's triangles, their corners in the
// order the load gave them, in the order of the grid a ball cutter of radius R gets over them,
// with no second read or sort of the file. When sameAsModelBody is not null it gets 1 when the
// body is also the one holderModelBody gives for the model (the model's own grid takes the
// triangles in the same order and no corners were turned since the load), else 0. Null (error
// record: bad argument) when the model does not hold the file, or when memory runs out.
TriFList* holderMeshBodyFromModel(const SurfaceModel* model, const char* file, double radius,
                                  int* sameAsModelBody);

// ---- building ---------------------------------------------------------------------------------

// The simple build from the tool data: part body from the model, holder body the shank (with
// the extension when on), head body the holder, revolved with chordTolerance (the facets lie
// inside the bands by up to it). Replaces an earlier model. A model without facets gives an
// empty part body, which gets no collision object.
// Returns 1; -1 for null arguments or when memory runs out (nothing kept).
// Departure: the region emitter passes 1.0 as chordTolerance, as its own description says,
// where this model's description has it pass the run's radial clearance (toolAssemblyClearance,
// at least 2.0 at the scaled tool radius 10): the finer chord keeps at least half of the
// clearance the bands were widened by. No roughing reaches this build today: the set-up names
// the part as both check meshes when the job names none, which takes holderBuildModel.
int holderBuildFromTool(const SurfaceModel* model, const ToolAssembly* assembly,
                        double chordTolerance, double maxTilt);
// The full build: holder and head check meshes from the named surface files, holder and head
// bodies from the named profile files ("Holder", "Head") or the assembly, offset by their
// clearance plus 1.2 times their chord tolerance (which the revolved facets may lie inside),
// the extension body or the tool check data. Empty or null names mean none; a head mesh file
// named like the holder mesh file is loaded once and shared; a mesh file the model was loaded
// from, as it is, is taken from the model (holderMeshBodyFromModel) and not read again. Replaces an
// earlier model. Returns 1; -1 after a complete build whose holder profile offset failed (message
// 6054); -1 with nothing kept for null arguments, a named mesh or profile file that cannot be
// loaded or read (message 1107 naming the file), or when memory runs out. A readable profile file
// without the named profile builds on without that body.
// Departure: a check mesh file that does not open was to be passed over, the build going on
// without it; here it fails the build (and the run), since going on would switch that mesh's
// check off without a word. An unreadable profile file fails it likewise.
int holderBuildModel(const SurfaceModel* model, const ToolAssembly* assembly, double allowance,
                     const char* holderMeshFile, const char* headMeshFile,
                     const char* holderProfileFile, const char* headProfileFile,
                     double holderClearance, double headClearance);
// Frees every body, object, grid, model copy and the pair list, and switches the path check off
// the model; the settings stay.
void holderFreeCollisionModel();

// Where the check meshes built since the last reset came from: mesh files read, and mesh files
// taken from the loaded part model instead (holderMeshBodyFromModel).
struct HolderMeshSources {
  long long filesRead;
  long long takenFromPart;
};
HolderMeshSources holderMeshSources();

// The tool-side bodies as the last build made them, read-only: each a solid of revolution whose
// bands give the radii and heights the queries test (the clearances, the allowance and the chord
// cover included), null where the build made no such body or no model is built. A judge of the
// run's refusals takes the tool from here rather than from a formula beside the build.
struct HolderBuiltEnvelope {
  const HolderSolid* holder;     // inner body: the shank band, or the "Holder" profile
  const HolderSolid* head;       // outer body: the holder bands, or the "Head" profile
  const HolderSolid* extension;  // the cutter's shank up to its free length (extension on)
  double toolRadius;
};
HolderBuiltEnvelope holderBuiltEnvelope();

// A stamp of the model's bodies: it changes whenever a body is freed or the model reset (a build
// frees the bodies before it makes its own), so that an answer kept with a stamp was given by the
// bodies standing now while the stamp is the same.
unsigned long long holderModelStamp();

// Test seam: the least triangle count of a part whose check mesh is a view of it (a count below 1
// puts kHolderPartViewMinTriangles back, as the reset does).
void holderSetPartViewMinTriangles(int count);

// Test seam and run-start reset: the model freed and every setting and flag as at load.
void holderResetState();
