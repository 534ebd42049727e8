/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction; the
 * static helpers move whole files as raw bytes, by paths usually joined with operator/.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

// A fresh folder for one test, removed afterwards; optionally made the user's
// documents folder so "APP:" paths land inside it.
class TempFolder
{
public:
    explicit TempFolder(bool asDocuments = true)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "wl_test_XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer.
        mPath = mkdtemp(pattern.data());
        if (asDocuments)
            setenv("WILDLORN_DOCUMENTS_DIR", mPath.c_str(), 1);
    }
    ~TempFolder()
    {
        // With an error code, a failed removal doesn't throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }

    static std::string Read(const std::string& path)
    {
        // A missing file reads as "", which lets callers poll for one.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& text)
    {
        // Lets "files/a.txt" be written before "files" exists.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::string mPath;
};
