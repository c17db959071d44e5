// The fixture's build data with a sealed array one byte longer than the
// bytes stored into it, as a generator that miscounted its size would make
// it: the array's last byte is never written. The inspector must report it.
#pragma once

#define sealed_message_size fixture_sealed_message_size
#include "fixture/build_data.h"
#undef sealed_message_size

inline constexpr int sealed_message_size = fixture_sealed_message_size + 1;
