#include "renderlib/OpenGL/glrenderservices.h"

#include "renderlib/animationtextures.h"
#include "renderlib/text/atlas.h"
#include "renderlib/text/bitmapfont.h"
#include "renderlib/passes/debugrenderer.h"
#include "renderlib/platformwindow.h"
#include "renderlib/rendermanagers.h"
#include "renderlib/windowmanager.h"

#include "systemlib/logger.h"
#include "systemlib/userfolders.h"

#include <cstdio>

GLRenderServices::GLRenderServices(std::unique_ptr<PlatformWindow> window, Settings* settings)
    : mWindow(std::move(window)), mSettings(settings), mRenderer(2048)
{
}

GLRenderServices::~GLRenderServices()
{
    // The passes release their resources into the managers the renderer's
    // shutdown then destroys.
    mPostProcessor.reset();
    mDepthBuffer.reset();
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

void GLRenderServices::RegisterFont(const char* fontName, const HashedString& alias)
{
    if (FontManager* fonts = mRenderer.GetFontManager())
        fonts->RegisterFont(fontName, alias);
}

void GLRenderServices::UnregisterFont(const HashedString& alias)
{
    if (FontManager* fonts = mRenderer.GetFontManager())
        fonts->UnregisterFont(alias);
}

bool GLRenderServices::AtlasContains(const char* atlas, const char* region)
{
    AtlasManager* atlases = mRenderer.GetAtlasManager();
    return atlases && atlases->Contains(atlas, region);
}

void GLRenderServices::SetErosionTexture(const char* file)
{
    if (mAnimationTextures)
        mAnimationTextures->SetErosionTexture(file);
    else
        NullRenderServices::SetErosionTexture(file);
}

void GLRenderServices::SetFilmScratchTexture(const char* file)
{
    if (mAnimationTextures)
        mAnimationTextures->SetFilmScratchTexture(file);
    else
        NullRenderServices::SetFilmScratchTexture(file);
}

void GLRenderServices::SetRenderPassDefaultEffect(int32_t pass, const HashedString& effect)
{
    EffectManager* effects = mRenderer.GetEffectManager();
    const ResourceHandle handle = effects ? effects->FindByHash(effect.GetHash()) : INVALID_RESOURCE_HANDLE;
    if (pass < 0 || pass >= static_cast<int32_t>(NUM_RENDER_PASSES) || handle == INVALID_RESOURCE_HANDLE)
    {
        LogMessage(LOG_WARNING, LOG_RENDER, "SetRenderPassDefaultEffect: no pass %d or no loaded effect %s", pass,
                   effect.GetText());
        return;
    }
    mRenderer.SetRenderPassDefaultEffect(static_cast<uint32_t>(pass), handle);
}

void GLRenderServices::DumpTextureList(const std::string& path)
{
    TextureManager* textures = mRenderer.GetTextureManager();
    if (!textures)
        return;
    if (path.empty())
    {
        textures->DumpTextureList(nullptr);
        return;
    }
    FILE* out = FOpen(path.c_str(), "wt");
    if (!out)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "PrintTextureInfo: could not write %s", path.c_str());
        return;
    }
    textures->DumpTextureList(out);
    fclose(out);
}

void GLRenderServices::AddDebugString(const char* text, float x, float y, float size, int32_t hAnchor, int32_t vAnchor)
{
    if (DebugRenderer* debug = mRenderer.GetDebugRenderer(RENDER_LAYER_FRONTEND_DEBUG))
        debug->AddString(
            {text ? text : "", x, y, 0.0f, size, static_cast<uint32_t>(hAnchor), static_cast<uint32_t>(vAnchor)});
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
