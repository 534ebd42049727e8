#include "networklib/bugreporter.h"

#include <cctype>

namespace
{
char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

bool MatchesNamePattern(const char* pattern, const char* name)
{
    if (!pattern || !name)
        return false;
    const char* p = pattern;
    const char* n = name;
    while (*p)
    {
        if (!*n)
            break;
        if (*p == '{')
        {
            bool digits = false, letters = false;
            std::string members;
            ++p;
            for (;;)
            {
                if (!*p)
                    return false;
                if (*p == '}')
                {
                    ++p;
                    break;
                }
                if (*p == '\\')
                {
                    ++p;
                    if (*p == 'd')
                        digits = true;
                    else if (*p == 'a')
                        letters = true;
                    else if (*p == '\\')
                        members += '\\';
                    else
                        return false;
                    ++p;
                    continue;
                }
                members += Lower(*p++);
            }
            auto inClass = [&](char c) {
                c = Lower(c);
                return (digits && c >= '0' && c <= '9') || (letters && c >= 'a' && c <= 'z') ||
                       members.find(c) != std::string::npos;
            };
            while (*n && inClass(*n))
                ++n;
            continue;
        }
        if (Lower(*p) != Lower(*n))
            return false;
        ++p;
        ++n;
    }
    return !*p && !*n;
}

const std::vector<std::string>& GetBugReportUserFilePatterns()
{
    static const std::vector<std::string> patterns = {"settings.ini", "log.txt", "backup_log.txt", "profile.json"};
    return patterns;
}

std::vector<std::string> GetBugReportSavePatterns(const std::string& branch)
{
    static const char* const names[] = {"boot_modindex", "inventory_cache", "inventory_cache_sig", "modindex",
                                        "profile",       "saveindex",       "sallowmoor_{\\d}",    "survival_{\\d}",
                                        "cave_{\\d_}",   "adventure_{\\d}", "mirefeld_{\\d}"};
    std::string prefix;
    if (branch != "release")
        prefix = (branch == "dlc_mirefeld_beta" ? std::string("dlc_mirefeld") : branch) + "/";
    std::vector<std::string> out;
    for (const char* name : names)
        out.push_back(prefix + name);
    return out;
}
