/*
 * Joins the path as plain text; nothing here checks that the folder exists.
 */
#include "wildlorn/datafolder.h"

#include "systemlib/folders.h"

std::string ChooseDataFolder(const char* named, const std::string& executablePath)
{
    if (named && *named)
        return named;
    return GetPathDirectory(executablePath) + "../data";
}
