#pragma once

// The distribution platform's name, "STEAM"; it names the settings section that
// holds the platform's options (DISABLECLOUD among them).
const char* GetDistributionPlatformName();
