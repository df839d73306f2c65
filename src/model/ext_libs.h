// ext_libs.h - the optional external libraries a site may install beside the library: the facet
// conversion of an extra model file ("qdx3dfdll.so", entry facet_qdx_file), the Z boundary of the
// finishing ("qdZbnd.so", entries SetTransformation and ComputeZBoundary), and the machine position
// check (entry qdMachinePositionValid). Each library is opened for one call and closed after it;
// a site without them gets -1 and the callers run on without the extra model or the Z boundary.
//
// Run state (extLibResetState): the stored Z-boundary frame and the machine-check state.
#pragma once

#include <string>

#include "geometry/vec.h"

// The file names of the libraries, loaded by absolute path from the folder the host names (the
// environment's QDMILL_EXT_LIB_DIR, which the host program sets from its option --ext-lib-dir)
// or, without one, from the folder the library itself is installed in; never by a bare name
// through the loader's search path, never from a folder a job names. A library is loaded only
// when it is no link and it and every folder above it belong to the user (or root) with no write
// permission for anyone else (a sticky folder such as /tmp excepted), and then the very file that
// was checked is loaded (platLibOpen); otherwise the call warns (message 1100 naming the file and
// the reason) and answers as for a missing library. A missing library answers -1 without a message.
inline constexpr char kExtFacetLibName[] = "qdx3dfdll.so";
inline constexpr char kExtZbndLibName[] = "qdZbnd.so";
// The constant fourth argument of facet_qdx_file.
inline constexpr int kExtFacetMode = 100;

// The entries as the libraries export them.
extern "C" {
using ExtFacetQdxFileFn = int (*)(const char* input, double tolerance, const char* output,
                                  int mode);
using ExtSetTransformationFn = void (*)(double scale, double* origin, double* xAxis, double* yAxis,
                                        double* zAxis);
using ExtComputeZBoundaryFn = int (*)(const char* input, double offset, const char* output);
using ExtMachinePositionValidFn = int (*)(double x, double y, double z, double i, double j,
                                          double k, double value, double* out);
}

// The text of warning 1100 after "*DLL_DIR <folder>" when a job names a library folder: the run
// goes on with the host's folder. Departure: a job's folder was used; a job file is data that
// others send, and a library in its folder would run its code inside the host.
inline constexpr char kExtLibDirRefused[] =
    ": not used: the optional libraries are loaded only from the folder the host names "
    "(qdmill --ext-lib-dir DIR, or the environment variable QDMILL_EXT_LIB_DIR)";

// The path of a library: dir, a '/' unless dir already ends in '/' or '\', and file; the bare
// file name when dir is null, empty or begins with a blank. No length limit.
std::string extLibPath(const char* dir, const char* file);

// Converts input into the facet file output through facet_qdx_file (input, tolerance, output,
// 100) of "qdx3dfdll.so" in the host's library folder; a libDir given (the job's "*DLL_DIR", not
// empty and not beginning with a blank) is refused with warning 1100 (kExtLibDirRefused). Returns
// the entry's result (0: the facet file was written); -1 when the library cannot be loaded or lacks
// the entry. Sends no message; the loader's reason goes to standard error in debug only.
int facetConvertFile(const char* input, const char* output, const char* libDir, double tolerance);

// Stores the frame that the next zBoundaryCompute passes to SetTransformation.
void zBoundarySetFrame(double scale, const Point3D& origin, const Point3D& xAxis,
                       const Point3D& yAxis, const Point3D& zAxis);
// Computes the Z boundary of the facet file input with the offset into the boundary text file
// output through "qdZbnd.so" in the host's library folder (libDir as for facetConvertFile):
// SetTransformation with the stored frame when the library exports it, then ComputeZBoundary
// (input, offset, output). Returns the entry's result (negative: no boundary); -1 when the library
// cannot be loaded or lacks ComputeZBoundary.
int zBoundaryCompute(const char* libDir, const char* input, double offset, const char* output);

// Whether the machine reaches the tool point p (tool system) with the tool axis: the point and
// axis go to the entry in the NC frame with value. Returns the entry's result (1 reachable, 0 not);
// -1 when no entry is installed (always, outside the tests: nothing sets it); -2 for an axis
// shorter than 0.00001 in the NC frame.
int machLimitCheck(const Point3D& p, const Point3D& axis, double value);
// Keeps *axis when reachable, else tilts it from the vertical toward its own horizontal direction
// as far as reachable (bisection on the tilt angle to 0.001). Returns 1 (kept or adjusted); 0 when
// not even the vertical axis is reachable or the axis has no horizontal direction; the negative
// result of machLimitCheck.
int machLimitAdjustAxis(const Point3D& p, Point3D* axis, double value);

// Test seam: installs entry as the machine-position entry (null removes it).
void machLimitSetEntryForTest(ExtMachinePositionValidFn entry);

// Run-start reset: the stored frame back to scale 1 and the identity, no machine entry.
void extLibResetState();
