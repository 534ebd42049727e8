#pragma once

// A distribution platform with nothing behind it: it starts, has no user,
// statistics or installed content, and never asks to quit.

#include "systemlib/distributionplatform.h"

class NullDistributionPlatform : public DistributionPlatform
{
};
