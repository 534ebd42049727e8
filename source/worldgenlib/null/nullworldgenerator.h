#pragma once

// A build without a world generator: no job ever starts, and each request
// is logged as the absent service.

#include "worldgenlib/worldgenerator.h"

class NullWorldGenerator : public WorldGenerator
{
public:
    std::unique_ptr<WorldGenJob> StartJob(const char* parameters, const char* modData, void* context,
                                          WorldGenCallback callback) override;
};
