#pragma once

#include "systemlib/polymorphicbase.h"

#include <memory>
#include <string>

// The two settings documents.
enum SettingsFile : int
{
    SETTINGS_FILE_USER = 0,       // settings.ini in the user data folder
    SETTINGS_FILE_AGREEMENTS = 1, // agreements_settings.ini in the agreements folder
    SETTINGS_FILE_COUNT = 2,
};

// The user's options: two ini documents in memory, read and changed by section
// and key (names compare ignoring letter case), written back when asked.
// Booleans are the texts "true" and "false"; each reader picks its own default.
//
// Credentials (the streaming service's "auth_token" of the "broadcasting"
// section) are never part of settings.ini: native code reads and writes them
// through the same GetValue/SetValue/DeleteValue calls, but they live in a
// separate file readable by the user alone, and scripts cannot reach them
// (see IsScriptAccessible and the script-facing accessors).
class Settings : public PolymorphicBase
{
public:
    // Two empty documents; clears sSettings (the owner sets it).
    Settings();
    ~Settings() override;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The value text, owned by the document and valid until it changes; null for
    // a null section or key, a missing section or a missing key.
    const char* GetValue(const char* section, const char* key, SettingsFile file) const;
    // Adds or replaces the value (all texts copied). Nothing is written to disk.
    void SetValue(const char* section, const char* key, const char* value, SettingsFile file);
    // Removes the key, and with removeEmptySection a section left empty; true
    // when something was removed. Nothing is written to disk.
    bool DeleteValue(const char* section, const char* key, SettingsFile file, bool removeEmptySection);

    // Writes the whole document to the path, replacing the file only once the new
    // text is safely on disk; false (old file kept) on any failure, for instance
    // a missing folder, which is logged. Entries FindUnwritableText refuses (and
    // keys a loaded file held before any section) are first removed from the
    // document, each logged. Saving document 0 also writes changed credentials.
    bool Save(const char* path, SettingsFile file);
    // Reads the file into the document; false when it cannot be read. Loading
    // document 0 moves a credential found in it in the clear into the
    // credentials file, so the next save of settings.ini no longer holds it.
    bool Load(const char* path, SettingsFile file);

    // Whether scripts may read, write or delete this key: false for credentials
    // and for null names. The script bindings ask this, or use the accessors below.
    static bool IsScriptAccessible(const char* section, const char* key, SettingsFile file);
    // Whether the key is a credential kept outside the settings documents.
    static bool IsCredential(const char* section, const char* key, SettingsFile file);
    // What keeps a section name, key or value from being written as one line of
    // an ini file that reads back as itself, or null when nothing does (a null
    // part is not checked): a line break anywhere; in a name, being empty or a
    // blank at either end; in a section name, '[' or ']'; in a key, '=' or a
    // first character '[', ';' or '#'. Save never writes such an entry.
    static const char* FindUnwritableText(const char* section, const char* key, const char* value);

    // Script-facing forms: as GetValue/SetValue/DeleteValue, but a key that is not
    // script-accessible reads as missing and is never changed (false), and
    // SetScriptValue refuses text that FindUnwritableText names (false).
    const char* GetScriptValue(const char* section, const char* key, SettingsFile file) const;
    bool SetScriptValue(const char* section, const char* key, const char* value, SettingsFile file);
    bool DeleteScriptValue(const char* section, const char* key, SettingsFile file, bool removeEmptySection);

    // The credentials file: the user data folder followed by "credentials.ini",
    // written with mode 0600.
    static std::string GetCredentialsFilePath();

private:
    struct Documents;
    bool LoadCredentials() const;
    bool SaveCredentials();
    void MoveCredentialsOutOfUserDocument();

    std::unique_ptr<Documents> mDocuments;
};

// The process's settings, set by the application right after creating them.
extern Settings* sSettings;
