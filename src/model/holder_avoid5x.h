// holder_avoid5x.h - the exact five-axis holder avoidance: every point of a tilted toolpath is
// tested against the surface model itself, the tool assembly's bands from the tip up to the
// holder top swept along the tool axis. Where a band touches the part the tilt is raised until
// the assembly is free and then bisected back toward the axis it started from.
//
// Run state (holderAvoidResetState, at the start of every run): the option word, the tip
// diameter, the stop-on-collision flag, the last accepted axis height and the message flag.
#pragma once

#include "geometry/vec.h"
#include "model/machining_params.h"
#include "model/surface_model.h"
#include "model/tool_assembly.h"

struct PathList;

// Band codes of holderBandsHitModel.
inline constexpr int kBandFree = 0;
inline constexpr int kBandTipOrCylinder = 1;  // tip cylinder, shank band or top cylinder
inline constexpr int kBandCone = 2;
inline constexpr int kBandShank = 3;
inline constexpr int kBandNeck = 4;
inline constexpr int kBandHolder = 6;
inline constexpr int kBandTaper = 8;
// The mode of the path avoidance's tilt raise.
inline constexpr int kAvoidRaiseMode = 2;

// 0 when no band touches the model with the tip at p and the sweep direction d (-axis), else the
// band code of the first band that does; *contact (when not null) the point touched. -1 when the
// model cannot be copied.
int holderBandsHitModel(const SurfaceModel* model, const ToolAssembly* assembly, double tipDiameter,
                        const Point3D& p, const Point3D& d, Point3D* contact);
// Raises the tilt of *axis (keeping its azimuth) until the bands are free, then bisects back to
// 0.001: mode with *axis replaced and *change the angle turned; -2 when no tilt helps, the axis
// cannot be turned or the run is interrupted.
int holderAvoidTilt5x(double tipDiameter, Point3D* axis, int mode, double maxTilt, double* change,
                      const SurfaceModel* model, const Point3D& tip, const ToolAssembly* assembly);
// The avoidance of a path: 0 nothing changed (or "*COLL_CHECK_5AX" off), 1 axes changed, -2 an
// unavoidable point (with stop-on-collision the path is cut before it and 6007, 6012 sent when
// avoidance was tried). -1 for null arguments.
int holderAvoidPath5x(PathList* path, const SurfaceModel* model, MachiningParams* params);

// Settings.
void holderSetAvoidFlag(int option);
void holderSetAvoidTipDiameter(double diameter);
void holderSetStopOnCollision(int on);

// Run-start reset and test seam.
void holderAvoidResetState();
