#pragma once

// The loopback web servers of tests/support/loopback_server.py, started for
// one test in a fresh folder (its certificates are made there by openssl at
// start) and stopped with it. Every address is on 127.0.0.1.
// The target that includes this defines WL_LOOPBACK_SERVER as the script's path.

#include "support/tempfolder.h"

#include <curl/curl.h>
#include <jansson.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class LoopbackRig
{
public:
    struct Arrival
    {
        std::string server; // "http", "https", "rogue" or "wronghost"
        int peerPort = 0;
        std::string method, path, query, contentType, userAgent, body;
        size_t length = 0;
    };

    LoopbackRig() : mFolder(false)
    {
        std::string script = WL_LOOPBACK_SERVER;
        std::string dirArgument = mFolder.Path();
        std::vector<char*> argv = {const_cast<char*>("python3"), script.data(), const_cast<char*>("--dir"),
                                   dirArgument.data(), nullptr};
        if (posix_spawnp(&mPid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        {
            mPid = -1;
            return;
        }
        const std::string ready = mFolder / "ports.json";
        mReady = WaitFor([&] { return !TempFolder::Read(ready).empty(); });
        if (!mReady)
            return;
        json_error_t error;
        json_t* ports = json_loads(TempFolder::Read(ready).c_str(), 0, &error);
        for (const char* name : {"http", "https", "rogue", "wronghost"})
            mPorts.push_back(static_cast<int>(json_integer_value(json_object_get(ports, name))));
        json_decref(ports);
    }
    ~LoopbackRig()
    {
        if (mPid > 0)
        {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    LoopbackRig(const LoopbackRig&) = delete;
    LoopbackRig& operator=(const LoopbackRig&) = delete;

    bool IsReady() const { return mReady; }
    const std::string& Folder() const { return mFolder.Path(); }
    std::string CaPath() const { return mFolder / "ca.crt"; }
    std::string RogueCaPath() const { return mFolder / "rogue_ca.crt"; }

    int Port(const std::string& server) const
    {
        static const char* names[] = {"http", "https", "rogue", "wronghost"};
        for (size_t i = 0; i < mPorts.size(); ++i)
            if (server == names[i])
                return mPorts[i];
        return 0;
    }
    // "http://127.0.0.1:port/path" for the plain server, "https://localhost:port/path" for the others.
    std::string Url(const std::string& server, const std::string& path) const
    {
        const char* base = server == "http" ? "http://127.0.0.1:" : "https://localhost:";
        return base + std::to_string(Port(server)) + path;
    }

    // Served as /file/<name>.
    void ServeFile(const std::string& name, const std::string& bytes) const
    {
        TempFolder::Write(mFolder / ("files/" + name), bytes);
    }

    std::vector<Arrival> Arrivals() const
    {
        std::vector<Arrival> out;
        const std::string text = TempFolder::Read(mFolder / "arrivals.jsonl");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        {
            json_error_t error;
            json_t* line = json_loadb(text.data() + start, end - start, 0, &error);
            if (!line)
                continue;
            auto field = [&](const char* key) {
                const char* value = json_string_value(json_object_get(line, key));
                return std::string(value ? value : "");
            };
            Arrival a;
            a.server = field("server");
            a.peerPort = static_cast<int>(json_integer_value(json_object_get(line, "peer_port")));
            a.method = field("method");
            a.path = field("path");
            a.query = field("query");
            a.contentType = field("content_type");
            a.userAgent = field("user_agent");
            a.body = field("body");
            a.length = static_cast<size_t>(json_integer_value(json_object_get(line, "length")));
            out.push_back(a);
            json_decref(line);
        }
        return out;
    }
    bool WaitForArrivals(size_t count) const
    {
        return WaitFor([&] { return Arrivals().size() >= count; });
    }

    // A GET made beside the client under test, on a handle of its own (to
    // open a gate while the client's worker waits at it).
    static void FetchAside(const std::string& url)
    {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(
            h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        curl_easy_perform(h);
        curl_easy_cleanup(h);
    }

    // A loopback port nothing listens on.
    static int ClosedPort()
    {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        bind(s, reinterpret_cast<sockaddr*>(&address), size);
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
        close(s);
        return ntohs(address.sin_port);
    }

    // Polls the condition until it holds; false only past a long cap (a
    // broken rig), never because the machine is slow.
    static bool WaitFor(const std::function<bool()>& condition)
    {
        const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > cap)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    TempFolder mFolder;
    pid_t mPid = -1;
    bool mReady = false;
    std::vector<int> mPorts;
};
