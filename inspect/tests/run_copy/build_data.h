// The fixture's build data with a second copy of run 3 (597 33 34) in run
// 4, on a branch that no run takes: the typed pointer, found non-null before
// strcmp, is tested again in the same register, unchanged, so the path walk
// sees every path make its planned calls, and only main read straight
// through shows the copy. The empty asm hides from the compiler that the
// pointer is still non-null, which would drop the copy. The copy follows
// run 4's call so that a real step, not another run, comes after it.
#pragma once

#include "fixture/build_data.h"

#undef FILLER_RUN_4
#define FILLER_RUN_4 filler_0077(); \
    asm volatile("" : "+r"(typed)); \
    if (typed == nullptr) { filler_0597(); filler_0033(); filler_0034(); }
