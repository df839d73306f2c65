// high.cpp - the folder above, which calls every entry point of the floor.
#include "low/low.h"

int highUse() { return lowAllInTry("x") + lowNoexcept(1) + lowFunctionTry(2) + lowNoGrowth(3); }
