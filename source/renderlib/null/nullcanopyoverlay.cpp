/*
 * Turns each canopy setting into a log line and does nothing more. The parameters are unnamed
 * because their values are dropped, and no state is kept, so the calls may come in any order and
 * none affects a later one. The first string passed on is the name a script uses, the second the
 * manager it finds absent.
 */
#include "renderlib/null/nullcanopyoverlay.h"

#include "systemlib/absentservice.h"

// The log lines name the script method that reaches each operation.

void NullCanopyOverlay::UpdateCanopy(float)
{
    // The script's name for this call differs from the method's; the setters below log their own
    // names.
    LogAbsentService("UpdateCanopyRenderer", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyRotSpeed(float)
{
    LogAbsentService("SetCanopyRotSpeed", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyTransSpeed(float)
{
    LogAbsentService("SetCanopyTransSpeed", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyMaxRotation(float)
{
    LogAbsentService("SetCanopyMaxRotation", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyMaxTranslation(float)
{
    LogAbsentService("SetCanopyMaxTranslation", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyScale(float)
{
    LogAbsentService("SetCanopyScale", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyStrength(float)
{
    LogAbsentService("SetCanopyStrength", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyEnabled(bool)
{
    LogAbsentService("SetCanopyEnabled", "canopy renderer");
}

// The path is never read, so a null one ends in the same log line.
void NullCanopyOverlay::SetCanopyTexture(const char*)
{
    LogAbsentService("SetCanopyTexture", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyTileGridRadius(int32_t)
{
    LogAbsentService("SetCanopyTileGridRadius", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyTileDistance(float)
{
    LogAbsentService("SetCanopyTileDistance", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyCullTileDistance(float)
{
    LogAbsentService("SetCanopyCullTileDistance", "canopy renderer");
}

void NullCanopyOverlay::SetCanopyTileTypes(uint32_t, const uint8_t*)
{
    // Neither argument is touched, so a null array or a count that does not match it makes no
    // difference here.
    LogAbsentService("SetCanopyTileTypes", "canopy renderer");
}
