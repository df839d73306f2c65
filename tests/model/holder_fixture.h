// holder_fixture.h - the tool assembly of the holder model tests, with known dimensions.
#pragma once

#include "model/tool_assembly.h"
#include "model_fixture.h"

namespace qdtest {

// A ball of R 5 on a shank: free length 40, neck 12, shank band 20 from 50 to 80, holder 30 to
// 90 and 40 wide up to 120.
inline ToolAssembly holderTestTool() {
  const CutterShape ball = makeCutter(kCutterBall, 5, 5);
  ToolAssembly a;
  toolAssemblySetNoClearance(1);
  toolAssemblyInit(&a, &ball, 0.0, 30, 10, 45, 20, 12);
  toolAssemblySetHolder(&a, 0.0, 30, 10, 40, 30);
  toolAssemblyResetState();
  return a;
}

}  // namespace qdtest
