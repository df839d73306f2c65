// rough5x_refusal.h - the refusal of a five-axis run whose tool cannot be kept out of the part:
// the collision mark and one message saying where, which part of the tool and which keys widen
// the search, so that a machinist can find the spot and decide.
#pragma once

#include "cycles/rough5x_advice.h"
#include "geometry/path_list.h"
#include "geometry/vec.h"
#include "model/surface_model.h"
#include "model/tool_assembly.h"

// The message of the refusal (level 9), and the note that follows it (level 9): what frees the
// refused place, checked there (rough5x_advice.h), with the job's values.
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
// free the place (rough5xAdviceKeys; kRough5xSearchKeys where that was not checked), tilt and c
// the axis asked at that tip in degrees (empty when axis is null): its angle from the z axis and
// the azimuth of its horizontal part (0 for an upright axis), so that the axis is (sin tilt cos c,
// sin tilt sin c, cos tilt). Level, place and axis are all in the tool frame the job gives
// ("*WZKO_*": the frame whose z the levels are cut across and the tilt limit is measured from; a
// turn of the run's own tool system about z, the axis-parallel pocket's or "*CLEAR_ANGLE", is
// undone), in the job's lengths: a flat or torus mill's tip named on a level has that level for
// its z.
// Departure: the place was written in the toolpath's coordinates beside a level and an axis in
// the tool frame; where the tool frame turns the part the tip's z was not the level named with
// it, and a machinist could not find the spot from the message.
// Numbers as the number-text module writes them (the angles with at most 3 decimals); a text that
// would be longer than kRough5xRefusalArgumentMax, which the message keeps whole, is written with
// fewer decimals. out must hold at least kRough5xRefusalTextSize characters.
inline constexpr int kRough5xRefusalTextSize = 256;
inline constexpr int kRough5xRefusalArgumentMax = 123;  // 128 characters with "6007,"
inline constexpr const char* kRough5xSearchKeys =
    "*CRANGE_POS/*CRANGE_NEG *TILT_MAX *HEAD_CLEARANCE";
void rough5xRefusalText(char* out, double level, const Point3D* tip, const Point3D* axis, int part,
                        const char* keys = kRough5xSearchKeys);

// The keys of the refusal's text for an advice: "*TILT_MAX" ("*TILT_MAX or
// *CRANGE_POS/*CRANGE_NEG" where a wider C range alone frees the place too),
// "*CRANGE_POS/*CRANGE_NEG", both, "*TOTAL_TOOL_LENGTH", each after "*AVOID_COLL " for a job that
// asks no avoidance (avoidAsked false); "*AVOID_COLL" where the job's ranges free the place and
// the job asks none; "*TOTAL_TOOL_LENGTH" where they free it with avoidance asked and a longer
// free length frees the axis asked, else "none", and where nothing the check tried frees it;
// kRough5xSearchKeys where the place was not checked.
const char* rough5xAdviceKeys(const Rough5xAdvice& advice, bool avoidAsked);

// The job's values the note names beside its advice: degrees, and the free length
// ("*TOTAL_TOOL_LENGTH") in the job's lengths; avoid: the job asks for avoidance ("*AVOID_COLL").
struct Rough5xJobKeys {
  double tiltMax = 0;
  double cRangePos = 0;
  double cRangeNeg = 0;
  double freeLength = 0;
  bool avoid = true;
};

// The argument of the note that follows a refusal: what frees the refused place, with the job's
// values (angles in degrees, lengths in the job's; lengthUnit the computation's scaled length of
// one): "*TILT_MAX <t> frees it (tilt <t>, C <c> is free there; the job's <t>)", and the like for
// the C range, both, a longer free length ("*TOTAL_TOOL_LENGTH", rounded up to two significant
// digits), each after "*AVOID_COLL 1 with " for a job that asks no avoidance; avoidance where the
// job's ranges free it and the job asks none, "nothing to widen"
// where they free it and the run could not take the axis (the refusal is of its moves there), or
// that nothing the check tried frees it; where the place was not checked, the job's values of the
// search's keys. out must hold at least kRough5xRefusalTextSize characters; the text stays within
// kRough5xRefusalArgumentMax.
void rough5xAdviceText(char* out, const Rough5xAdvice& advice, const Rough5xJobKeys& job,
                       double lengthUnit);
// The second note: where a larger tilt and a wider C range alone each free the place, "or
// *CRANGE_POS/*CRANGE_NEG <c>/<c> frees it (...)"; where the job's ranges free the place but the
// run could not take the axis, "*TOTAL_TOOL_LENGTH <l> frees the axis asked there (the job's
// <l>)"; where a longer free length or nothing frees it but an axis beyond the job's ranges is
// free there, which the run could not take (advice.untakenTilt, untakenC; the first note then
// says "no tilt up to 89 in the job's C range" or "no tilt up to 89 nor C the run can take", not
// "nor C"), "tilt <t>, C <c> is free there beyond the job's C range (*CRANGE_POS/*CRANGE_NEG
// <c>/<c>); the run could not take it" (or "*TILT_MAX <t>", or both). False (out untouched) where
// there is none.
bool rough5xAdviceOtherText(char* out, const Rough5xAdvice& advice, const Rough5xJobKeys& job,
                            double lengthUnit);

// The place of the next refusal: the path point at which the tool was found in the part (the
// holder query, the emission's macro, link and move checks) and the axis asked there (the
// computation's scaled tool system), part kRough5xPartHolder or kRough5xPartCutter. uprightPoint:
// the point is the upright pose's (the run before its tool check, whose flat or torus mill turns
// about its tip on the level; a ball about its centre), not the point of the tool leaning along
// axis. The checks' own collision point lies on the part, not at the tool. A later note replaces an
// earlier one; taken (and forgotten) by the next rough5xSendRefusal, forgotten at every run's
// start.
void rough5xNoteRefusedPose(const Point3D& position, const Point3D& axis,
                            int part = kRough5xPartHolder, bool uprightPoint = false);
// Notes the first point of path whose holder query finds the holder in the part, with its axis;
// where the queries find none (the collision lies on a move between points), the first pose that
// collides on the moves nearest the stored collision point (the axis turning evenly along a
// move). The stored collision point is kept. Nothing noted where no pose is found. uprightPoint as
// for rough5xNoteRefusedPose.
void rough5xNoteCollidingPose(const PathList* path, bool uprightPoint = false);
// Forgets a noted pose (a run starts: a step that noted one and then went on another way does not
// name the place of a later refusal).
void rough5xForgetRefusedPose();

// The refusal of a run: the collision mark at the stored collision point (when there is one),
// message 6007 with the text above and the note 6008 (rough5xAdviceText). The part, the place and
// the axis come from the noted pose when there is one (it is noted by the step that refuses), else
// from the tool check's last refusal, else from the stored collision point alone (the holder; no
// axis known). The place named is the tool's tip: a flat or torus mill's on the level (the pivot
// the tool check turns it about), a ball's below its centre along the axis. levelPointZ is the
// height of the run's path points (the computation's scaled tool system), tipLength the distance
// of the tip below a path point along its axis in the job's lengths; the message gives the level,
// the place and the axis in the job's tool frame and lengths (rough5xRefusalText). With a
// scene (null: not checked), the place is checked for what frees it (rough5xAdviseRefusal), once,
// and the keys and the note name that (a second note 6008 names the other way out, where there is
// one: rough5xAdviceOtherText). Departure: an axis asked beyond "*TILT_MAX" is named held
// to the limit, its C kept (the search stays within it).
void rough5xSendRefusal(double levelPointZ, double tipLength,
                        const Rough5xAdviceScene* scene = nullptr);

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

// How far the holder checks take the tool past the job's bands, in the measure of
// rough5xUprightGap: the least c such that every band of the bodies the checks test lies within
// the job's bands grown by c, each wider by c and down by c (a band of the job standing for the
// tool above its lower end). A run whose bands clear the part by less than this c may be refused;
// one that clears it by more is free, so a tool longer by need less had frees a place where the
// part stands below the holder. The bodies are the holder collision model as built
// (holderBuiltEnvelope: the holder and head solids, each band a cylinder of its larger radius,
// its facets' corners; the clearances, the allowance and the chord cover are in them), standing
// pointAboveTip above the tip (a ball's centre, a torus's corner circle, a flat mill's tip); with
// no model built, the assembly's neck, shank and holder bands (the point-grid check's). Lengths
// in the computation's scaled units. NaN where there is nothing to measure (no band of the job,
// no body, a null argument).
double rough5xUprightNeed(const Rough5xBand* bands, int count, const ToolAssembly* assembly,
                          double pointAboveTip);

// How much longer a free length lets the upright tool standing on tip clear the part by need
// (rough5xUprightGap, capped at cap, of the job's bands raised by it reaches need), where the
// job's own bands have the gap had there (rough5xUprightGap of the same arguments): the least such
// growth. The bands are first raised by the clearance still wanting, again and again (a raise
// never passes the least growth that frees the place: the gap grows by no more than the bands
// rise), for at most kRough5xUprightRaises raises; where the gap grows by a share of each raise
// only (a slope or a wall beside a band), the growth is bisected between the last raise and one
// that lifts every band, grown by need, clear of the part's top within its reach (the gap never
// falls as the bands rise). The growth in the computation's scaled lengths; NaN where the tool
// clears the part by need already, the gap is not measured (as for rough5xUprightGap), or the user
// asked to stop.
inline constexpr int kRough5xUprightRaises = 8;
double rough5xUprightLengthGrowth(const SurfaceModel* model, const Point3D& tip,
                                  const Rough5xBand* bands, int count, double need, double cap,
                                  double had);

// The refusal of a run of a job that asks for no tilt, whose holder meets the part standing
// upright: the collision mark at tip when none is stored, message 6007 naming the level, the
// upright pose (tip, in the computation's scaled tool system; tilt 0, C 0), "holder" and the keys
// the job can change, then two notes 6008: the clearance the holder checks need (need, scaled:
// rough5xUprightNeed, with the job's "*HOLDER_CLEARANCE" and "*HEAD_CLEARANCE" it comes from) and
// the clearance the upright holder had there (had, scaled: rough5xUprightGap; NaN: not
// measured), and what frees it: the free length that does (the job's free length grown by growth,
// scaled: rough5xUprightLengthGrowth, rounded up to two significant digits (advisedLength) and
// named by the job's own key with the job's value; NaN: none measured, "a longer" free length,
// and a third note 6008 saying why none is named: "no <key> named: <why>"), or a slimmer holder.
// The length frees the refused place, not the job: a run with it may be refused at another place,
// on the same level or lower down. Departure: such a run went through the tilt step and was
// refused at its first leaning point, with a tilted axis and the five-axis keys. A job from a
// parameter source (cfgJob false) cannot set the clearances: the notes say so and name its own
// tool keys ("totalToolLength"). levelPointZ and tipLength as for rough5xSendRefusal.
void rough5xSendUprightRefusal(double levelPointZ, double tipLength, const Point3D& tip,
                               double need, double had, double growth, bool cfgJob);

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
