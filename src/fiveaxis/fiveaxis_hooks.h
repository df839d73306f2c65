// fiveaxis_hooks.h - what the five-axis tool-axis control installs into the geometry code below
// it: the polyline offset that the boundary offset falls back on, the head avoidance and the
// path length of the holder checks. Installed when the library
// loads; tests that removed it call the install again.
#pragma once

// Installs tiltOffsetPolyline as the boundary offset's fallback (bndSetTiltOffset),
// tiltSidewaysAlongPath (its angle taken in degrees) as the spiral transitions' axis tilt
// (spiralSetTiltHook), the head avoidance (avoidHeadCollision) and axisPathLength into the holder
// path checks.
void fiveaxisInstallHooks();
