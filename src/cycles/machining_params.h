// machining_params.h - the record of one roughing run lives with the holder checks of the model
// code, which read it as well; the cycles include it from here.
#pragma once

#include "model/machining_params.h"
