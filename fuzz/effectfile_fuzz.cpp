// libFuzzer target: any bytes as an effect file. The reader must never
// over-read or allocate what a count merely claims, and what it accepts must
// hold together: stage lists name existing parameters, sampler arrays fit
// the texture units, sources are non-empty.
#include "renderlib/effectfile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    EffectFile file;
    std::string error;
    if (!ParseEffectFile(data, static_cast<uint32_t>(size), file, error))
    {
        if (error.empty())
            abort(); // a refusal always says why
        return 0;
    }
    for (const EffectStage* stage : {&file.mVertex, &file.mPixel})
    {
        if (stage->mSource.empty() || stage->mSource.find('\0') != std::string::npos)
            abort();
        for (uint32_t index : stage->mParameters)
            if (index >= file.mParameters.size())
                abort();
    }
    for (const EffectParameter& p : file.mParameters)
        if (ShaderParameterUtil::IsSampler(p.mType) && p.mArrayCount > ShaderParameterUtil::kMaxSamplerElements)
            abort();
    return 0;
}
