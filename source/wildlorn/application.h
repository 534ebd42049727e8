#pragma once

#include "wildlorn/mainloop.h"

// The spine object of the process: brings the process-wide services up in
// order, drives each frame and tears everything down again.
class Application : public MainLoopClient
{
public:
    Application();
    ~Application() override;

    int Initialize(int argc, char** argv) override;
    bool Update(float dt) override;
    void Shutdown() override;

    bool RequestShutdown() override;
    float GetFramePeriod() const override { return mFramePeriod; }
    bool IsNetbookMode() const override { return false; }

private:
    float mFramePeriod = 1.0f / 60.0f;
    bool mQuitRequested = false;
};

// Command-line options, matched anywhere inside an argument.
extern bool gNoSound;
extern bool gPrintTextureInfo;
extern bool gAlternateGC;
void ParseCommandLine(int argc, char** argv);
