/*
 * Gives the platform's name as a fixed text, not to be freed.
 */
#include "systemlib/distributionplatform.h"

const char* GetDistributionPlatformName()
{
    return "STEAM";
}
