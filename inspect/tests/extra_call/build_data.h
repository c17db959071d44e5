// The fixture's build data with one call more at run point 5, of a routine
// that is neither a filler routine nor the codec: the inspector must report
// it. Run 5 of inspect_fixture.desc is the single call of filler_0486, kept
// here so that the plan is otherwise met.
#pragma once

#include "fixture/build_data.h"

extern "C" void extra_step();

#undef FILLER_RUN_5
#define FILLER_RUN_5 filler_0486(); extra_step();
