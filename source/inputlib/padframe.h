#pragma once

// The frame of a game-pad device from its mapping: each slot whose input
// reads above the threshold (in absolute value) sets its digital bit, and
// each pair with both members bound gets member 1's value minus member 0's.

#include "inputlib/inputframe.h"
#include "inputlib/inputmapping.h"

#include <cmath>

template <class ValueOf>
void BuildPadFrame(const InputMapping& mapping, float threshold, InputFrame& frame, ValueOf valueOf)
{
    for (uint32_t slot = 0; slot < InputMapping::NumSlots; ++slot)
        if (const MappedInput* input = mapping.GetInput(slot))
            if (std::fabs(valueOf(*input)) > threshold)
                frame.SetDigital(slot, true);
    for (uint32_t pair = 0; pair < InputMapping::NumPairs; ++pair)
    {
        const MappedInput* negative = mapping.GetPairMember(pair, 0);
        const MappedInput* positive = mapping.GetPairMember(pair, 1);
        if (negative && positive)
            frame.SetAnalog(pair, valueOf(*positive) - valueOf(*negative));
    }
}

// One half of an axis value in [-1, 1]: direction 1 the positive half,
// 0 the negative half, each as 0 to 1.
inline float AxisHalf(float value, uint32_t direction)
{
    const float half = direction == 1 ? value : -value;
    return half < 0.0f ? 0.0f : (half > 1.0f ? 1.0f : half);
}
