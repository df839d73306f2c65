// approach_macro.h - approach and retract macros: a short point list that leads from a run's
// start (approach) or end (retract) away from the material in the shape the parameters choose.
// The emitter sends an approach in reverse order so that the tool arrives at the run's start.
#pragma once

#include <cstdint>

#include "cycles/machining_params.h"
#include "framework/path_join.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"

struct SurfaceModel;

inline constexpr int kMacroApproach = 1;
inline constexpr int kMacroRetract = 2;
inline constexpr int kMacroNameSize = static_cast<int>(kPathTextSize);

// One line of a user macro file: the macro's point count at the line and an owned copy.
struct MacroTextLine {
  int pointCount;
  char* text;
  MacroTextLine* next;
};

struct MoveMacro {
  std::int32_t type;  // 1 approach, 2 retract
  std::int32_t kind;  // the kind that built it
  std::int32_t capacity;
  std::int32_t count;  // point 0 is the run's start or end point
  double shiftFactor;  // distance along the shift vector by which the emitter shifts the points
  Point3D* points;     // owned
  Point3D shiftVector;
  Point3D* axes;  // one tool axis per point, or null; owned
  MacroTextLine* lines;
  Point3D direction;  // unit vector from the direction point toward the start point, or zero
  std::int32_t arcFlag;
  std::int32_t arcSide;
  double arcSweep;
  double arcRadius;
  Point3D arcStart;
  Point3D arcEnd;
  Point3D arcCentre;
};

// Builds the macro of type 1 (approach) or 2 (retract) at P with the direction point D. May change
// a: kind 7 becomes kind 0 with the plunge height as approach length; kind 16 (approach) or 12
// (retract) without x becomes kind 0. x is the tool axis (kinds 20 to 27) or the target (12, 16).
// Returns null when no macro results (no memory, lengths or step angle too small, no file).
// Not built, for want of a switch anything sets: the relative end offset (approachAddRelative,
// one more point at the last point plus the offset vector) and the quadratic bend of kinds 22 to
// 24 and 26 (approachBendQuadratic, by the approach or retract bend factor); both values would
// be the builder's, and no key of a job gives them.
MoveMacro* approachBuildMove(int type, const Point3D& p, const Point3D& d, ApproachParams* a,
                             int sense, const PathList* path, int index, const Point3D* x);
// Builds with a copy of a and the axis as x; the result's shift vector is the axis.
// Not built, for want of a switch anything sets: the link module's axis drop for kinds 20 and 21
// (retractAxisDrop, a slightly widened cutter dropped along the reversed axis, whose direction
// to P would become the axis).
MoveMacro* retractBuildMacro(const SurfaceModel* model, int type, const Point3D& p,
                             const Point3D& d, const ApproachParams* a, int sense,
                             const PathList* path, int index, const Point3D* axis);
void approachFreeMove(MoveMacro* macro);
// New macro with room for capacity points, point 0 = p and the direction from d toward p; shift
// vector (0, 0, 1). Null when memory runs out.
MoveMacro* approachNewMacro(int type, int kind, int capacity, const Point3D& p, const Point3D& d);
// point += shift factor * shift vector, unless the shift vector is zero.
void approachShiftByVector(const MoveMacro* macro, Point3D* point);

// Store the macro-file names (at most 1023 characters). Return the position after the name in
// name; null (and the stored name emptied) for null or a name that does not fit.
const char* approachSetMacroFile(const char* name);
const char* approachSetRetractFile(const char* name);
const char* approachMacroFile();
const char* approachRetractFile();
void approachSetStraightRetract(int flag);
int approachStraightRetract();
void approachSetRampFlag(int flag);
int approachRampFlag();
double approachShiftDistance();
// The shift distance, which is reset to 0 (the helix and the ramps take it as their shift factor).
double approachTakeShiftDistance();
// The ramp length of the kind-8 and kind-28 ramps (0 at load and after a run-start reset): above
// 1e-5 those ramps go back and forth over the first stretch of about this length of the run
// (approachBuildPathRamp) instead of over half the descent. Left unwired: nothing but the tests
// sets it, and no key of a job gives it.
void approachSetRampLength(double length);
double approachRampLength();
// The side vector last remembered by a side-line primitive or the axis arc (zero when the macro
// being built has none); approachShiftMacroZ moves along it.
void approachSetSideVector(const Point3D& side);
Point3D approachSideVector();
// Appends point 0 moved by shift times the remembered side vector and then, when the macro's shift
// vector is not zero, along the shift vector by the component of the way to the macro's last
// point; the point repeats the last axis record. Returns 1 appended; 0 when the macro is full or
// null. Left unwired: it waits for an approach or retract z shift of the builder, which nothing
// sets (the builder holds none); only its test calls it.
int approachShiftMacroZ(double shift, MoveMacro* macro);

// The finishing driver's own approach block: four 16-bit fields and six doubles.
struct FinishApproachBlock {
  std::int16_t approachKind;
  std::int16_t retractKind;
  std::int16_t flag1;
  std::int16_t flag2;
  double values[6];
};
void approachClearParams(FinishApproachBlock* block);

void approachResetState();

// ---- primitives (each appends after the points already in the macro) ---------------------------

// r sqrt(2 (1 - cos w)), or 0 when 2 (1 - cos w) <= 1e-5.
double approachChordLength(double r, double w);
// Centre of the arc of radius r from start to end on side (left +1); centre unchanged when the
// chord is below 1e-5 or longer than the diameter.
void approachArcCentre(const Point3D& start, const Point3D& end, double r, int side,
                       Point3D* centre);
int approachAddVertical(MoveMacro* m, const Point3D& p, double l);
int approachAddArc(MoveMacro* m, double l, double w, double e, const Point3D& p, const Point3D& d);
int approachAddTiltedLine(MoveMacro* m, double l, double a, const Point3D& p, const Point3D& d);
int approachAddLevelLine(MoveMacro* m, double l, double a, const Point3D& p, const Point3D& d);
int approachAddTiltedLineAxis(MoveMacro* m, const Point3D& p, const Point3D& d, double l, double a,
                              const Point3D* x);
int approachAddTangentArc(MoveMacro* m, double l, double w, double e, int s, const Point3D& d,
                          const Point3D& p);
int approachAddSideLine(MoveMacro* m, double l, double a, int s, const Point3D& d,
                        const Point3D& p);
int approachAddTurnedSideLine(MoveMacro* m, double l, double b, double a, int s, const Point3D& d,
                              const Point3D& p);
int approachAddSideLineBent(MoveMacro* m, const Point3D& d, const Point3D& p, const Point3D* x,
                            double l, double a, int s);
int approachAddTangentArcBent(MoveMacro* m, const Point3D& d, const Point3D* x, double l, double w,
                              double e, int s, const Point3D& p);
int approachAddAxisArc(MoveMacro* m, const Point3D* x, const Point3D& p, const Point3D& d, double l,
                       double w, double e, int s);
int approachAddArcInAxisPlane(MoveMacro* m, const Point3D* x, double l, double w, double e,
                              const Point3D& p, const Point3D& d);
int approachAddArcOnPath(MoveMacro* m, const PathList* path, double l, double w, double e,
                         const Point3D& p, const Point3D& d);
int approachAddArcOrPathAxis(MoveMacro* m, const PathList* path, double l, double w, double e,
                             const Point3D* x, const Point3D& d, const Point3D& p);
int approachAddAlongAxis(MoveMacro* m, const Point3D* x, const Point3D& p, double l);
int approachAddYStep(MoveMacro* m, double l, int s, const Point3D& p, const Point3D& d);
int approachAddTarget(MoveMacro* m, const Point3D& p, const Point3D* x);
int approachAddBlendArc(MoveMacro* m, const Point3D& d, double radius, double w, const Point3D* x,
                        const Point3D& p);
int approachAddProjected(MoveMacro* m, double l, const Point3D& p);

// ---- plunge approaches (approach_ramp.cpp) ------------------------------------------------------
// A helix about the run's start, ramps forward and back along the cut run, and a ramp descending
// along a closed contour over as many laps as it needs. Each is an approach macro (type 1) whose
// point 0 is where the cut begins and whose last point is where the descent starts, so that the
// emitter, sending it backward, moves down.

inline constexpr int kHelixMaxPoints = 10000;

// Helix (kind 6) about p of radius r, step angle w, ramp angle a (radians), turning left for
// direction 1 and right otherwise, climbing height h above p. None when |a| or |h| is below 1e-5,
// or when it would need more than 10000 points ("Zu viele Punkte").
// Departure: "Zu viele Punkte" goes to standard error, not standard output: that stream belongs
// to the host (its summary and key table), which would read the text as part of them.
MoveMacro* approachBuildHelix(const Point3D& p, double r, double w, double a, int direction,
                              double h);
// One flat circle of the helix radius about p at p's height (kind 6), the test shape of a helix.
// None when the radius or the step angle is below 1e-5 or the circle needs more than 10000 points.
MoveMacro* approachBuildHelixPath(const Point3D& p, const ApproachParams& a);
// Ramp along the run from index i forward and back (kind 8): plan length h / tan a, z linear in it.
MoveMacro* approachBuildContourRamp(const PathList* path, int i, double a, double h);
// The same in 3D (kind 28): the points are moved along their own tool axes; needs a path with axes.
MoveMacro* approachBuildContourRamp2(const PathList* path, int i, double a, double h);
// Ramp from the end of a closed contour (kind 8) descending over as many laps as h / tan a needs;
// an open contour gets the ramp of approachBuildContourRamp from its first point.
MoveMacro* approachBuildRampFromEnd(const PathList* path, double a, double h);

// Appends the points of list from the second-to-last back to the first, each with the running
// length *len (plan length; 3D with in3d) as parameter. -1 when an insert fails, else 1.
int approachAppendReversed(PathList* list, double* len, int in3d = 0);
// Cuts list where its running plan length first exceeds x; that point is replaced by the point
// interpolated at x (parameter x), which becomes the last.
void approachTrimAtLength(double x, PathList* list);
// Walking back from the end over segments of at least 1e-5: the point at plan length x in out;
// the index of that segment's start, or -1 when the list is shorter.
int approachPointAtLengthBack(double x, Point3D* out, const PathList* list);
// Plan length over the segments whose two points are not gaps.
double approachPathLength(const PathList* list);
// The point (3D, interpolated) at plan length x mod T from the list's first point, T the list's
// plan length over all its segments, so that a length beyond T wraps round a closed contour.
// Returns 1; 0 (out unchanged) when T < 1e-5, the list is null or no segment holds the length.
int approachPointAtLength(double x, Point3D* out, const PathList* list);
// The same measured backward from the list's last point.
int approachPointAtLengthFromEnd(double x, Point3D* out, const PathList* list);
// The point at distance from start toward target. Returns 1; 0 (out unchanged) when the two
// coincide within 1e-5 or the distance is negative.
int approachPointAlong(double distance, Point3D* out, const Point3D& target, const Point3D& start);
// The axis turned from `from` toward `to` by the share distance / |ab| of their angle (a share
// above 1 gives `to`); parallel axes give `from`. Returns 1; 0 (out unchanged) when a and b
// coincide within 1e-5 or the distance is negative.
int approachAxisAlong(double distance, Point3D* out, const Point3D& a, const Point3D& b,
                      const Point3D& from, const Point3D& to);
// Ramp over the first stretch of the path from index (toward lastIndex) of just over rampLength:
// the walk (plan lengths; gaps end it, skipped points are passed over) stops at the first point
// beyond rampLength or at the descent's plan length T = h / tan a, and goes back and forth over
// what it walked until T is covered. Point 0 is the index point; point j rises by tan(a) times its
// plan length (in z, or with withAxes along its own tool axis, keeping the axis as axis record),
// so the last point is h above where the cut begins. Kind 8, or 28 with withAxes (which needs a
// path with axes). None when |a| < 1e-5, h and rampLength are both below 1e-5, index equals
// lastIndex, tan a is below 1e-5, the index point ends a run, the walk has no length or memory
// runs out.
MoveMacro* approachBuildPathRamp(const PathList* path, int index, int lastIndex, double a, double h,
                                 double rampLength, int withAxes);
// Ramp of kind 8 on a closed contour that descends along the contour over as many laps as
// T = h / tan a needs, starting at the contour's first point; the contour is then made to start
// where the descent ends: that point is inserted into the path (its parameter interpolated) and
// the closed path is rotated to begin there, so the cut begins where the ramp ends. An open path
// (fewer than 3 points or ends more than 0.1 apart) gets approachBuildContourRamp from point 0 and
// stays as it was. None (the path unchanged) when |a| or |h| is below 1e-5, the path is null or
// has fewer than 2 points, tan a is below 1e-5, the contour has no length, its parameters do not
// rise where the point goes in, or memory runs out. Left unwired: it waits for a ramp-mode switch
// of the builder that nothing sets (the builder has none); kind 13 is always
// approachBuildRampFromEnd. Only its tests call it.
MoveMacro* approachBuildRampShifted(PathList* path, double a, double h);
// Appends src's points from..to to dst with the running plan length as parameter, skipping
// points that repeat dst's last point within 1e-5. -1 on failure, else 1.
int approachCopyRange(int from, const PathList* src, PathList* dst, int to);

// ---- user macro files (macro_file.cpp) ----------------------------------------------------------
// A text file of commands NAME(a, b, c) that move a turtle frame from the start point: LINE,
// ARC, ROTX, ROTY, ROTZ, and CC and PP (stored, no effect); '#' starts a comment.

inline constexpr int kMacroLineMax = 511;
inline constexpr int kMacroMsgSyntax = 9999;

struct MacroFrame {
  Point3D x;
  Point3D y;
  Point3D z;
};

// Reads the file into a macro of kind 100 starting at p with the frame's x axis unit(p - d). None
// when no frame can be built (p and d coincide, or p - d is vertical), the file cannot be opened
// (no message), memory runs out or a line is not a command (message 9999 with the file name), or
// a read of it failed (no message: a file written again in place while the run read it is refused
// at the run's end, by its key).
MoveMacro* macroLoadFile(int type, const Point3D& p, const Point3D& d, const ApproachParams* a,
                         const char* file);
// Cuts the line at the first CR or LF and at '#', then removes trailing blanks.
void macroCutLine(char* line);
// Command code of the line (1 LINE, 2 ARC, 10 ROTX, 11 ROTY, 12 ROTZ, 20 CC, 30 PP, -1 not a
// command): name is the text before the first '(' without blanks (room for kMacroLineMax + 1),
// args what follows up to the last ')' (room for kMacroLineMax + 1).
int macroSplitCommand(const char* line, char* name, char* args);
// Up to three comma-separated numbers of text; missing or unreadable numbers are 0. Always 1.
int macroParseNumbers(double* a, const char* text, double* b, double* c);
// 0, or -1 when p and d coincide (1e-5) or p - d is vertical.
int macroFrameInit(MacroFrame* f, const Point3D& p, const Point3D& d);
// Turns the frame about its axis 1 (x), 2 (y) or 3 (z) by degrees.
void macroRotateFrame(MacroFrame* f, int axis, double degrees);
// -1 when growing the macro fails.
int macroAppendPoint(MoveMacro* m, const Point3D& q);
int macroLine(double length, const MacroFrame* f, MoveMacro* m);
// Chords of an arc of radius r and sweep b (degrees) rising by h, pieces of at most the step angle
// s (radians; 1e-5 or less gives one piece), turning toward the frame's y axis for a positive
// sweep and toward -y for a negative one; then the frame turns about z by b.
int macroArc(double r, double b, double h, double s, MoveMacro* m, MacroFrame* f);
// -1 without memory.
int macroAddTextLine(MoveMacro* m, const char* line);
