#include "renderlib/OpenGL/glrenderservices.h"

#include "renderlib/platformwindow.h"
#include "renderlib/terrain/canopyrenderer.h"
#include "renderlib/windowmanager.h"

#include "systemlib/logger.h"

GLRenderServices::GLRenderServices(std::unique_ptr<PlatformWindow> window, Settings* settings)
    : mWindow(std::move(window)), mSettings(settings), mRenderer(2048), mAssets(mRenderer), mDebugDrawing(mRenderer)
{
}

GLRenderServices::~GLRenderServices()
{
    // The passes release their resources into the managers the renderer's
    // shutdown then destroys.
    mPostProcessor.reset();
    mDepthBuffer.reset();
    mCanopyRenderer = nullptr;
    mLightBuffer.reset();
    if (mContext)
        mRenderer.Shutdown();
    mWindowManager.reset();
    mWindow.reset();
}

bool GLRenderServices::InitializeOnMainThread(EventDispatcher* displayEvents)
{
    mDisplayEvents = displayEvents;
    mWindowManager = std::make_unique<WindowManager>(&mRenderer, displayEvents, mWindow.get(), mSettings);
    if (!mWindowManager->Initialize())
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "WindowManager::Initialize failed");
        return false;
    }
    mContext = true;
    if (!mRenderer.InitializeOnMainThread(mWindowManager->GetWindowHandle()))
    {
        LogMessage(LOG_ERROR, LOG_GENERAL, "Renderer::InitializeOnMainThread failed");
        return false;
    }
    return true;
}

bool GLRenderServices::InitializeOffMainThread()
{
    if (!mContext)
        return false;
    if (!mRenderer.InitializeOffMainThread())
        return false;
    // After the window, so they hear of a new size once the back buffer has it.
    mLightBuffer = std::make_unique<LightBuffer>(mRenderer, mDisplayEvents);
    // The light buffer owns the canopy; the scripts reach it through GetCanopy.
    auto canopy = std::make_unique<CanopyRenderer>(mRenderer);
    mCanopyRenderer = canopy.get();
    mLightBuffer->SetCanopy(std::move(canopy));
    mDepthBuffer = std::make_unique<DepthBuffer>(mRenderer, mDisplayEvents);
    mPostProcessor = std::make_unique<PostProcessor>(mRenderer, mDisplayEvents);
    // The start-up's GL work ran inside a frame of its own; the game's
    // first update queues into the next one.
    mRenderer.EndFrame();
    return true;
}

void GLRenderServices::PumpWindowMessages()
{
    if (mWindowManager)
        mWindowManager->PumpMessages();
}

CanopyOverlay& GLRenderServices::GetCanopy()
{
    if (mCanopyRenderer)
        return *mCanopyRenderer;
    return mNullCanopy;
}

bool GLRenderServices::GetWindowSize(float& width, float& height) const
{
    if (!mContext)
        return false;
    width = mWindowManager->GetWidth();
    height = mWindowManager->GetHeight();
    return true;
}

bool GLRenderServices::HasWindowFocus() const
{
    return !mWindowManager || mWindowManager->HasFocus();
}
