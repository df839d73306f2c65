// host.cpp - a host that includes the public face and its own header, and four things it must not.
#include <qdmill/face.h>
#include <stdio.h>

#include "../src/low/table.inc"
#include "host_own.h"
#include "low/table.inc"
#include "nowhere.h"
#include "qdmill/face.h"
