// libFuzzer target: any bytes as settings.ini. Loading, reading, changing and
// saving must never crash or touch memory out of bounds.
#include "systemlib/settings.h"
#include "systemlib/userfolders.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The folder is worked out once per process, so each input overwrites the same settings.ini and
// saved.ini instead of leaving new files behind.
std::string Folder()
{
    // tools/fuzz.sh points the documents folder at a temporary folder.
    static const std::string folder = [] {
        if (!getenv(kDocumentsEnvOverride))
        {
            // mkdtemp replaces the X characters in place, so the pattern has to be a writable
            // string, not a literal.
            std::string pattern = "/tmp/wl_settings_fuzz_XXXXXX";
            setenv(kDocumentsEnvOverride, mkdtemp(pattern.data()), 1);
        }
        CreateFolders(GetUserDataPath());
        return GetDocumentsFolder();
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "/settings.ini";
    if (FILE* file = fopen(path.c_str(), "wb"))
    {
        fwrite(data, 1, size, file);
        fclose(file);
    }
    Settings settings;
    settings.Load(path.c_str(), SETTINGS_FILE_USER);
    // Some pairs may be absent from the input, and one has an empty section and an empty key.
    const char* probes[][2] = {{"STEAM", "DISABLECLOUD"},
                               {"MISC", "netbook_mode"},
                               {"broadcasting", "auth_token"},
                               {"", ""},
                               {"graphics", "fullscreen"}};
    // Copying a value into a string reads it up to its terminator, so a bad pointer or an
    // unterminated value shows itself here.
    for (auto& probe : probes)
        if (const char* value = settings.GetValue(probe[0], probe[1], SETTINGS_FILE_USER))
            (void)std::string(value);
    settings.SetValue("MISC", "FIRST_TIME_INSTALL", "false", SETTINGS_FILE_USER);
    settings.DeleteValue("graphics", "fullscreen", SETTINGS_FILE_USER, true);
    settings.Save((Folder() + "/saved.ini").c_str(), SETTINGS_FILE_USER);
    // A fresh object reads the saved text, so nothing held by the first one can hide a fault in
    // what was written.
    Settings again;
    again.Load((Folder() + "/saved.ini").c_str(), SETTINGS_FILE_USER);
    return 0;
}
