#include "systemlib/settings.h"

#include "systemlib/atomicfile.h"
#include "systemlib/logger.h"
#include "systemlib/textutil.h"
#include "systemlib/userfolders.h"

// Narrow text only: bytes pass unchanged, names compare ignoring ASCII letter case (CSimpleIniA).
// The packaged header holds the member definitions only under SI_IMPLEMENTATION
// (its shared library is built for another converter); this is the one file that includes it.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

Settings* sSettings = nullptr;

namespace
{
// Keys that hold secrets. The streaming user name stays an ordinary setting:
// the broadcasting options show it to scripts anyway.
struct CredentialKey
{
    const char* mSection;
    const char* mKey;
};
constexpr CredentialKey kCredentialKeys[] = {
    {"broadcasting", "auth_token"},
};

// Not UTF-8 (bytes pass unchanged, no byte order mark), one value per key, no
// multi-line values; spaces around "=" when written.
void Configure(CSimpleIniA& doc)
{
    doc.SetUnicode(false);
    doc.SetMultiKey(false);
    doc.SetMultiLine(false);
    doc.SetSpaces(true);
}

bool ReadWholeFile(const char* path, std::string& out, bool tightenPermissions)
{
    FILE* file = FOpen(path, "rb");
    if (!file)
        return false;
    uint64_t size;
    if (!GetOpenFileSize(file, size))
    {
        fclose(file);
        return false;
    }
    // A credentials file someone made readable by others is closed again.
    if (tightenPermissions)
        RestrictOpenFileToOwner(file);
    out.clear();
    char buffer[8192];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.append(buffer, got);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

bool HasLineBreak(const char* text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The texts naming what is wrong with a section name or a key.
struct NameFaults
{
    const char* mEmpty;
    const char* mLineBreak;
    const char* mBlank;
};
constexpr NameFaults kSectionFaults = {"the section name is empty", "the section name holds a line break",
                                       "the section name begins or ends with a blank"};
constexpr NameFaults kKeyFaults = {"the key is empty", "the key holds a line break",
                                   "the key begins or ends with a blank"};

// The reader trims names, so a name with a blank at either end would come
// back as another name (" auth_token" as the credential).
const char* FindUnwritableName(const char* name, const NameFaults& faults)
{
    if (!*name)
        return faults.mEmpty;
    if (HasLineBreak(name))
        return faults.mLineBreak;
    if (IsBlank(name[0]) || IsBlank(name[strlen(name) - 1]))
        return faults.mBlank;
    return nullptr;
}

// Takes out every entry that could not be written as a line that reads back
// as itself, whoever put it in, so no text can add lines to the file. Keys
// that stood before any section in a loaded file go too: they live in the
// section without a name, which would be written above the first header,
// where other ini readers refuse the whole file.
void RemoveUnwritable(CSimpleIniA& doc, const char* path)
{
    struct Doomed
    {
        std::string mSection;
        std::string mKey;
        bool mWholeSection;
        const char* mWhy;
    };
    std::vector<Doomed> doomed;
    CSimpleIniA::TNamesDepend sections;
    doc.GetAllSections(sections);
    for (const CSimpleIniA::Entry& section : sections)
    {
        if (const char* why = Settings::FindUnwritableText(section.pItem, nullptr, nullptr))
        {
            doomed.push_back({section.pItem, std::string(), true, why});
            continue;
        }
        CSimpleIniA::TNamesDepend keys;
        doc.GetAllKeys(section.pItem, keys);
        for (const CSimpleIniA::Entry& key : keys)
            if (const char* why =
                    Settings::FindUnwritableText(nullptr, key.pItem, doc.GetValue(section.pItem, key.pItem, "")))
                doomed.push_back({section.pItem, key.pItem, false, why});
    }
    for (const Doomed& entry : doomed)
    {
        // The names themselves may hold line breaks, so the log names only the reason.
        LogMessage(LOG_WARNING, LOG_GENERAL, "Settings: %s left out of %s: %s",
                   entry.mWholeSection ? "a section" : "a key", ExpandPath(path).c_str(), entry.mWhy);
        doc.Delete(entry.mSection.c_str(), entry.mWholeSection ? nullptr : entry.mKey.c_str(), false);
    }
}

bool WriteDocument(CSimpleIniA& doc, const char* path, uint32_t permissions)
{
    RemoveUnwritable(doc, path);
    std::string text;
    if (doc.Save(text, false) != SI_OK)
        return false;
    return WriteFileAtomically(path, text.data(), text.size(), permissions);
}

void LogWriteFailure(const char* what, const char* path)
{
    const int error = errno;
    LogMessage(LOG_WARNING, LOG_GENERAL, "Could not write the %s %s: %s", what, ExpandPath(path).c_str(),
               strerror(error));
}

bool ValidFile(SettingsFile file)
{
    return file >= 0 && file < SETTINGS_FILE_COUNT;
}
} // namespace

struct Settings::Documents
{
    Documents()
    {
        for (CSimpleIniA& doc : mFiles)
            Configure(doc);
        Configure(mCredentials);
    }
    CSimpleIniA mFiles[SETTINGS_FILE_COUNT];
    // Loaded on first use, so constructing the settings touches no file.
    CSimpleIniA mCredentials;
    bool mCredentialsLoaded = false;
    bool mCredentialsChanged = false;
};

Settings::Settings() : mDocuments(std::make_unique<Documents>())
{
    sSettings = nullptr;
}

Settings::~Settings() = default;

std::string Settings::GetCredentialsFilePath()
{
    return GetUserDataPath() + "credentials.ini";
}

bool Settings::IsCredential(const char* section, const char* key, SettingsFile file)
{
    if (file != SETTINGS_FILE_USER || !section || !key)
        return false;
    for (const CredentialKey& credential : kCredentialKeys)
        if (CompareNoCase(section, credential.mSection) == 0 && CompareNoCase(key, credential.mKey) == 0)
            return true;
    return false;
}

const char* Settings::FindUnwritableText(const char* section, const char* key, const char* value)
{
    if (section)
    {
        if (const char* why = FindUnwritableName(section, kSectionFaults))
            return why;
        if (strpbrk(section, "[]"))
            return "the section name holds '[' or ']'";
    }
    if (key)
    {
        if (const char* why = FindUnwritableName(key, kKeyFaults))
            return why;
        if (strchr(key, '='))
            return "the key holds '='";
        // These would read back as a section header or a comment.
        if (strchr("[;#", key[0]))
            return "the key begins with '[', ';' or '#'";
    }
    if (value && HasLineBreak(value))
        return "the value holds a line break";
    return nullptr;
}

bool Settings::IsScriptAccessible(const char* section, const char* key, SettingsFile file)
{
    return section && key && ValidFile(file) && !IsCredential(section, key, file);
}

bool Settings::LoadCredentials() const
{
    Documents& docs = *mDocuments;
    if (docs.mCredentialsLoaded)
        return true;
    docs.mCredentialsLoaded = true;
    std::string text;
    if (!ReadWholeFile(GetCredentialsFilePath().c_str(), text, true))
        return false;
    return docs.mCredentials.LoadData(text) == SI_OK;
}

bool Settings::SaveCredentials()
{
    Documents& docs = *mDocuments;
    if (!docs.mCredentialsChanged)
        return true;
    const std::string path = GetCredentialsFilePath();
    CreateFoldersForFile(path);
    if (!WriteDocument(docs.mCredentials, path.c_str(), 0600))
    {
        LogWriteFailure("credentials file", path.c_str());
        return false;
    }
    docs.mCredentialsChanged = false;
    return true;
}

void Settings::MoveCredentialsOutOfUserDocument()
{
    Documents& docs = *mDocuments;
    CSimpleIniA& user = docs.mFiles[SETTINGS_FILE_USER];
    for (const CredentialKey& credential : kCredentialKeys)
    {
        const char* plain = user.GetValue(credential.mSection, credential.mKey, nullptr);
        if (!plain)
            continue;
        LoadCredentials();
        // A value already kept safely is newer than one left in an old settings file.
        const char* kept = docs.mCredentials.GetValue(credential.mSection, credential.mKey, nullptr);
        if (*plain && (!kept || !*kept))
        {
            docs.mCredentials.SetValue(credential.mSection, credential.mKey, plain);
            docs.mCredentialsChanged = true;
        }
        user.Delete(credential.mSection, credential.mKey, false);
    }
}

const char* Settings::GetValue(const char* section, const char* key, SettingsFile file) const
{
    if (!section || !key || !ValidFile(file))
        return nullptr;
    if (IsCredential(section, key, file))
    {
        LoadCredentials();
        return mDocuments->mCredentials.GetValue(section, key, nullptr);
    }
    return mDocuments->mFiles[file].GetValue(section, key, nullptr);
}

void Settings::SetValue(const char* section, const char* key, const char* value, SettingsFile file)
{
    if (!section || !key || !value || !ValidFile(file))
        return;
    if (IsCredential(section, key, file))
    {
        LoadCredentials();
        mDocuments->mCredentials.SetValue(section, key, value);
        mDocuments->mCredentialsChanged = true;
        return;
    }
    mDocuments->mFiles[file].SetValue(section, key, value);
}

bool Settings::DeleteValue(const char* section, const char* key, SettingsFile file, bool removeEmptySection)
{
    // A null key would make the library drop the whole section.
    if (!section || !key || !ValidFile(file))
        return false;
    if (IsCredential(section, key, file))
    {
        LoadCredentials();
        const bool removed = mDocuments->mCredentials.Delete(section, key, true);
        mDocuments->mCredentialsChanged |= removed;
        return removed;
    }
    return mDocuments->mFiles[file].Delete(section, key, removeEmptySection);
}

bool Settings::Save(const char* path, SettingsFile file)
{
    if (!path || !ValidFile(file))
        return false;
    const bool credentialsSaved = file != SETTINGS_FILE_USER || SaveCredentials();
    const bool saved = WriteDocument(mDocuments->mFiles[file], path, 0644);
    if (!saved)
        LogWriteFailure("settings file", path);
    return saved && credentialsSaved;
}

bool Settings::Load(const char* path, SettingsFile file)
{
    if (!path || !ValidFile(file))
        return false;
    std::string text;
    if (!ReadWholeFile(path, text, false))
        return false;
    const bool loaded = mDocuments->mFiles[file].LoadData(text) == SI_OK;
    if (file == SETTINGS_FILE_USER)
        MoveCredentialsOutOfUserDocument();
    return loaded;
}

const char* Settings::GetScriptValue(const char* section, const char* key, SettingsFile file) const
{
    return IsScriptAccessible(section, key, file) ? GetValue(section, key, file) : nullptr;
}

bool Settings::SetScriptValue(const char* section, const char* key, const char* value, SettingsFile file)
{
    if (!IsScriptAccessible(section, key, file) || !value || FindUnwritableText(section, key, value))
        return false;
    SetValue(section, key, value, file);
    return true;
}

bool Settings::DeleteScriptValue(const char* section, const char* key, SettingsFile file, bool removeEmptySection)
{
    return IsScriptAccessible(section, key, file) && DeleteValue(section, key, file, removeEmptySection);
}
