#include "systemlib/random.h"

namespace
{
thread_local uint32_t tState = 1;
}

int32_t VornRand()
{
    tState = tState * 214013u + 2531011u;
    return static_cast<int32_t>((tState >> 16) & 0x7FFF);
}

void VornSrand(uint32_t seed)
{
    tState = seed;
}

void VornRandSkip(uint64_t count)
{
    // state * a + c applied count times is state * A + C: square the step.
    uint32_t a = 214013u, c = 2531011u, A = 1u, C = 0u;
    for (; count; count >>= 1)
    {
        if (count & 1)
        {
            A *= a;
            C = C * a + c;
        }
        c = c * (a + 1u);
        a *= a;
    }
    tState = tState * A + C;
}
