/*
 * Forwards post-processing settings from an entity component to the renderer's post processor.
 * Each setter looks the target up anew through GetPostProcessor and drops the value when there is
 * none, so a setting made before a post processor exists is not applied later. SetColourCubeData
 * does more: it checks the pair index and turns two texture names into handles before it forwards
 * them.
 */
#include "game/components/render/postprocessorcomponent.h"

#include "game/components/componentcontext.h"
#include "renderlib/passes/gamerenderer.h"
#include "renderlib/passes/postprocessor.h"
#include "renderlib/renderservices.h"
#include "renderlib/rendermanagers.h"
#include "simlib/engineservices.h"
#include "simlib/simhost.h"
#include "systemlib/logger.h"

::ComponentID PostProcessorComponent::ComponentID()
{
    // Made on the first call and kept, so later calls return the same id without building it again
    // from the name.
    static const ::ComponentID id = MakeComponentID("postprocessor");
    return id;
}

PostProcessor* PostProcessorComponent::GetPostProcessor() const
{
    // No host, or a host without render services, gives null just as render services without a
    // post processor do.
    const SimHost* sim = GetComponentHost(*this);
    RenderServices* render = sim ? sim->GetServices().render : nullptr;
    return render ? render->GetPostProcessor() : nullptr;
}

void PostProcessorComponent::SetEffectTime(float time)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetEffectTime(time);
}

void PostProcessorComponent::SetColourCubeLerp(int64_t index, float value)
{
    // Folds the whole int64_t range into two pairs: 0 gives 0, while 5 and -1 both give 1.
    if (PostProcessor* post = GetPostProcessor())
        post->SetColourCubeLerp(index == 0 ? 0u : 1u, value);
}

bool PostProcessorComponent::SetColourCubeData(int64_t index, const char* source, const char* destination)
{
    // The post processor has two pairs; any other index would write past them.
    if (index != 0 && index != 1)
    {
        LogMessage(LOG_WARNING, LOG_SIM, "PostProcessor: there is no colour cube pair %lld",
                   static_cast<long long>(index));
        return false;
    }
    PostProcessor* post = GetPostProcessor();
    GameRenderer* renderer = GetComponentRenderer(*this);
    // Returns false without a log line, unlike the refusals of a bad index or an unknown texture.
    if (!post || !renderer || !renderer->GetTextureManager())
        return false;
    TextureManager& textures = *renderer->GetTextureManager();
    const ResourceHandle src = textures.Find(source);
    const ResourceHandle dest = textures.Find(destination);
    // Both names must resolve before the pair is touched, so it is not left with one new texture
    // and one old.
    if (src == INVALID_RESOURCE_HANDLE || dest == INVALID_RESOURCE_HANDLE)
    {
        // When both are missing, only the source is named.
        LogMessage(LOG_WARNING, LOG_SIM, "PostProcessor: colour cube texture '%s' is not loaded",
                   src == INVALID_RESOURCE_HANDLE ? source : destination);
        return false;
    }
    return post->SetColourCubeData(static_cast<uint32_t>(index), src, dest);
}

void PostProcessorComponent::SetDistortionFactor(float factor)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetDistortionFactor(factor);
}

void PostProcessorComponent::SetDistortionRadii(float x, float y)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetDistortionRadii(x, y);
}

void PostProcessorComponent::SetColourModifier(float modifier)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetColourModifier(modifier);
}

void PostProcessorComponent::SetBlurEnabled(bool enabled)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurEnabled(enabled);
}

void PostProcessorComponent::SetBlurParams(float first, float second)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurParams(first, second);
}

void PostProcessorComponent::SetBlurCenter(float x, float y)
{
    if (PostProcessor* post = GetPostProcessor())
        post->SetBlurCenter(x, y);
}
