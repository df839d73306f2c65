// rough5x_refusal.h - the refusal of a five-axis run whose tool cannot be kept out of the part:
// the collision mark and one message saying where, which part of the tool and which keys widen
// the search, so that a machinist can find the spot and decide.
#pragma once

#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/surface_model.h"

// The message of the refusal (level 9), and the note that follows it (level 9): what each key
// named in the refusal widens, with the job's value of it.
inline constexpr int kRough5xMsgRefusal = 6007;
inline constexpr int kRough5xMsgWiden = 6008;
// Which part of the tool a refusal names.
inline constexpr int kRough5xPartUnknown = 0;
inline constexpr int kRough5xPartCutter = 1;
inline constexpr int kRough5xPartHolder = 2;
// The holder at the axis asked clears the part but meets the stock the run has not cut
// (cycles/stock_holder.h): the part is named "stock".
inline constexpr int kRough5xPartStock = 3;

// The argument text of the refusal: "<level>,<x>,<y>,<z>,<part>,<keys>,<tilt>,<c>", the level
// the tip height of the run's level, x, y, z the tip where the tool collides (empty when tip is
// null: no place known), part "cutter", "holder", "stock" or "tool" (not known), keys the keys that
// widen the search, "*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE", tilt and c the axis asked
// at that tip in degrees (empty when axis is null): its angle from the z axis and the azimuth of
// its horizontal part (0 for an upright axis), so that the axis is (sin tilt cos c, sin tilt sin c,
// cos tilt), in the tool frame the job gives (the frame the levels are cut in; the place is in
// the toolpath's coordinates). Numbers as the number-text module writes them (the angles with at
// most 3 decimals); a text that would be longer than kRough5xRefusalArgumentMax, which the message
// keeps whole, is written with fewer decimals. out must hold at least kRough5xRefusalTextSize
// characters.
inline constexpr int kRough5xRefusalTextSize = 256;
inline constexpr int kRough5xRefusalArgumentMax = 123;  // 128 characters with "6007,"
void rough5xRefusalText(char* out, double level, const Point3D* tip, const Point3D* axis, int part);

// The argument of the note that follows a refusal: which key widens what, with the job's values
// (angles in degrees, the clearance in the job's lengths): "*CRANGE_POS/*CRANGE_NEG <pos>/<neg> C
// range, *TILT_MAX <t> tilt" and, unless the cutter itself collides (no clearance of the holder
// frees it), ", *HEAD_CLEARANCE <c> head room (lower it)". out must hold at least
// kRough5xRefusalTextSize characters; the text stays within kRough5xRefusalArgumentMax.
void rough5xWidenText(char* out, double cRangePos, double cRangeNeg, double tiltMax,
                      double headClearance, int part);

// The place of the next refusal: the path point at which the tool was found in the part (the
// holder query, the emission's macro, link and move checks) and the axis asked there (the
// computation's scaled tool system), part kRough5xPartHolder or kRough5xPartCutter. The checks'
// own collision point lies on the part, not at the tool. A later note replaces an earlier one;
// taken (and forgotten) by the next rough5xSendRefusal, forgotten at every run's start.
void rough5xNoteRefusedPose(const Point3D& position, const Point3D& axis,
                            int part = kRough5xPartHolder);
// Notes the first point of path whose holder query finds the holder in the part, with its axis;
// where the queries find none (the collision lies on a move between points), the first pose that
// collides on the moves nearest the stored collision point (the axis turning evenly along a
// move). The stored collision point is kept. Nothing noted where no pose is found.
void rough5xNoteCollidingPose(const PathList* path);
// Forgets a noted pose (a run starts: a step that noted one and then went on another way does not
// name the place of a later refusal).
void rough5xForgetRefusedPose();

// The refusal of a run: the collision mark at the stored collision point (when there is one),
// message 6007 with the text above and the note 6008 (rough5xWidenText, the job's keys). The part,
// the place and the axis come from the noted pose when there is one (it is noted by the step that
// refuses), else from the tool check's last refusal, else from the stored collision point alone
// (the holder; no axis known). levelPointZ is the height of the run's path points (the
// computation's scaled tool system), tipLength the distance of the tip below a path point along its
// axis in the job's lengths; the message gives the level in the job's lengths, the place and the
// axis in the coordinates of the toolpath's moves. Departure: an axis asked beyond "*TILT_MAX" is
// named held to the limit, its C kept (the search stays within it).
void rough5xSendRefusal(double levelPointZ, double tipLength);

// ---- the upright holder of a job that asks for no tilt ---------------------------------------

// A band of the tool above its cutter standing upright: its radius and the height of its lower
// end above the tip (the computation's scaled lengths).
struct Rough5xBand {
  double radius;
  double bottom;
};

// How far the upright tool's bands standing on tip clear the part's triangles: the least over the
// bands of the largest c (at most cap) by which the band can grow, wider by c and down by c,
// without meeting the part (c 0 and below: how far the part's highest point within the band's
// radius reaches above its lower end, negated). A band clear by cap or more counts cap. NaN when
// the model holds four-corner facets or sub-models (not measured) or an argument is null.
double rough5xUprightGap(const SurfaceModel* model, const Point3D& tip, const Rough5xBand* bands,
                         int count, double cap);

// The refusal of a run of a job that asks for no tilt, whose holder meets the part standing
// upright: the collision mark at tip when none is stored, message 6007 naming the level, the
// upright pose (tip, in the computation's scaled tool system; tilt 0, C 0), "holder" and the keys
// the job can change, then two notes 6008: the clearance the holder checks need (need, scaled:
// "*HOLDER_CLEARANCE", the tool's clearance and the allowance; "*HEAD_CLEARANCE" is named too,
// the faceted holder's chord) and the clearance the upright holder had there (had, scaled; NaN:
// not measured), and what frees it. Departure: such a run went through the tilt step and was
// refused at its first leaning point, with a tilted axis and the five-axis keys. A job from a
// parameter source (cfgJob false) cannot set the clearances: the notes say so and name its own
// tool keys. levelPointZ and tipLength as for rough5xSendRefusal.
void rough5xSendUprightRefusal(double levelPointZ, double tipLength, const Point3D& tip,
                               double need, double had, bool cfgJob);

// The keys of the upright refusal's text (the <keys> field): a configuration job's, and a
// parameter-source job's.
inline constexpr const char* kRough5xUprightKeysCfg =
    "*TOTAL_TOOL_LENGTH *DIAMETER1/3/4 *HOLDER_CLEARANCE *AVOID_COLL";
inline constexpr const char* kRough5xUprightKeysPcf =
    "totalToolLength toolHolderDiameter1/2 toolHeadDiameter1/2";

// The level (levelPointZ) of the last refusal sent since the last reset: true and *levelPointZ
// set when there is one. The run's notes about its levels keep to the levels the run reached.
bool rough5xRefusedLevel(double* levelPointZ);

// Test seam and run-start reset: no pose noted, no refusal sent.
void rough5xRefusalResetState();
