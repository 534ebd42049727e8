#pragma once

// A private X server for one test: Xvfb on a display number it picks itself
// (-displayfd), so tests never meet each other's windows or a desktop's. The
// server is ready when it has written its number; it is killed with the object.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class Xvfb
{
public:
    // screen: "WxHxDEPTH".
    explicit Xvfb(const char* screen = "1920x1080x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        mPid = fork();
        if (mPid == 0)
        {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        char text[32] = {};
        size_t length = 0;
        while (length < sizeof(text) - 1)
        {
            const ssize_t got = read(fds[0], text + length, sizeof(text) - 1 - length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            length += static_cast<size_t>(got);
            if (text[length - 1] == '\n')
                break;
        }
        close(fds[0]);
        if (length > 0 && text[0] >= '0' && text[0] <= '9')
            mDisplay = ":" + std::to_string(atoi(text));
    }
    ~Xvfb()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGTERM);
        int status;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", empty when the server did not start.
    const std::string& Display() const { return mDisplay; }

    // Runs a shell command against this server; its standard output.
    std::string Run(const std::string& command) const
    {
        std::string out;
        FILE* pipe = popen(("export DISPLAY=" + mDisplay + "; " + command).c_str(), "r");
        if (!pipe)
            return out;
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, got);
        pclose(pipe);
        return out;
    }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};
