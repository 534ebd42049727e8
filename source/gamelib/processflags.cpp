/*
 * Defines the start-up flags with their values before start-up runs.
 */
#include "gamelib/processflags.h"

bool gNoSound = false;
bool gPrintTextureInfo = false;
bool gAlternateGC = false;
bool gAgreementsSettingsExisted = true;
bool gFirstTimeAfterInstall = false;
