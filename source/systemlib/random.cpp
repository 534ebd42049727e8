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
