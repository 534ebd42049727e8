#pragma once

// Process-wide flags that start-up sets and the game reads.

// "-nosound": the application gives the game the null sound system.
extern bool gNoSound;
// "-printtextureinfo": published to scripts as PRINT_TEXTURE_INFO.
extern bool gPrintTextureInfo;
// "-alternate_gc": the collector steps automatically while the scripts load.
extern bool gAlternateGC;
// False once start-up found no agreements_settings.ini.
extern bool gAgreementsSettingsExisted;
// True once start-up wrote the missing FIRST_TIME_INSTALL key (this run only).
extern bool gFirstTimeAfterInstall;
