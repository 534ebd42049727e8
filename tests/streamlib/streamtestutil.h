#pragma once

// What the broadcasting tests share: a password verifier made by Python's
// hashlib (never by the engine's code), and reading every file of a folder.

#include <cstdio>
#include <filesystem>
#include <string>

// "pbkdf2_sha256$<iterations>$<salt hex>$<key hex>" of the password.
inline std::string MakeVerifierWithPython(const std::string& password, const std::string& saltHex, int iterations)
{
    const std::string command = "python3 -c \"import hashlib,sys; print('pbkdf2_sha256$%d$%s$' % (" +
                                std::to_string(iterations) + ", '" + saltHex +
                                "') + hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode(), bytes.fromhex('" + saltHex +
                                "'), " + std::to_string(iterations) + ").hex())\" '" + password + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Whether `grep -rF` finds the text in any file below the folder.
inline bool FolderContains(const std::string& folder, const std::string& text)
{
    const std::string command = "grep -rqF -- '" + text + "' '" + folder + "'";
    return system(command.c_str()) == 0;
}
