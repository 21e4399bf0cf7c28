#pragma once

// A plain model of the engine's modules, written from their descriptions and not from the
// engine's code: every setting mapped as described, every formula computed directly in double
// precision (single precision where the description asks for it) with the standard library's
// functions, one sample and one channel after the other, nothing cached or shared with the
// engine. The engine's modules are compared against it.

#include "ReferenceModLfo.h"
#include "ReferenceModulatedDelay.h"
#include "ReferenceVibeModule.h"
#include "ReferenceRotaryModule.h"
#include "ReferenceFilterModule.h"
#include "ReferenceTremoloModule.h"
#include "ReferenceModulationChain.h"
