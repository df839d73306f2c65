// high.cpp - the folder above, which calls every entry point of the floor.
#include "low/low.h"

int highUse() { return lowBeforeTry("x") + lowInHandler(1) + lowThroughHelper(2) + lowAfterTry(3); }
