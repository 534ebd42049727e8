/*
 * Answers a job request with a log entry and null; the callback is never called.
 */
#include "worldgenlib/null/nullworldgenerator.h"

#include "systemlib/absentservice.h"

std::unique_ptr<WorldGenJob> NullWorldGenerator::StartJob(const char*, const char*, void*, WorldGenCallback)
{
    LogAbsentService("GenerateNewWorld", "world generator");
    return nullptr;
}
