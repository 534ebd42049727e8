/*
 * Builds a mod's folder name from its id: 42 gives "workshop-42".
 */
#include "systemlib/steam/modworkshop.h"

std::string GetWorkshopModFolderName(uint64_t publishedId)
{
    return "workshop-" + std::to_string(publishedId);
}
