#pragma once

// A GL ES program built from one effect file. At each draw it uploads the
// parameters whose shader constants got a new value since this program last
// saw them; nothing is queried from GL at draw time.

#include "renderlib/effectfile.h"
#include "renderlib/shaderconstantset.h"

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RenderState;

class HWEffect : public PolymorphicBase
{
public:
    // Reads and checks the effect file through the file layer; IsLoaded()
    // tells whether it could be read and made sense.
    explicit HWEffect(const char* path);
    // An effect from file data in memory, named by name.
    HWEffect(const char* name, const uint8_t* data, uint32_t size);
    ~HWEffect() override;

    bool IsLoaded() const { return mFile != nullptr; }
    // Compiles and links the program and resolves its parameters; needs the
    // GL context. False, with the compiler's or linker's log, when the
    // program cannot be built; the effect then draws nothing.
    bool Initialize();
    // Makes the program current (when the state's applied effect differs from
    // its pending one) and uploads the changed constants. False when the
    // effect has no program.
    bool Apply(const ShaderConstantSet& constants, RenderState& state);

    bool IsUsable() const { return mProgram != 0; }
    uint32_t GetProgram() const { return mProgram; }
    // Bit n set when the program reads the attribute at location n.
    uint32_t GetAttributeMask() const { return mAttributeMask; }
    const std::string& GetPath() const { return mPath; }
    const std::string& GetEffectName() const { return mEffectName; }

private:
    struct Binding
    {
        uint32_t mNameHash = 0;
        ConstantStamp mLastStamp = kNeverUploaded;
        int32_t mLocation = -1;
        // The floats last sent, for values of up to a matrix: a new stamp
        // carrying the same value sends nothing.
        bool mHasLastValue = false;
        float mLastValue[16];
    };
    struct Parameter
    {
        uint32_t mType = 0;
        uint32_t mArrayCount = 0;
        uint32_t mUploadFloats = 0;
        bool mResolved = false;
        bool mHasBinding = false;
        bool mWarned = false;
        Binding mBinding;
        std::string mName;
    };
    static constexpr ConstantStamp kNeverUploaded = kDefaultConstantStamp - 1;

    void Load(const uint8_t* data, uint32_t size);
    uint32_t CompileStage(uint32_t type, const EffectStage& stage);
    bool Link();
    void ResolveParameters(const EffectStage& stage, std::vector<uint32_t>& list);
    void Upload(const ShaderConstantSet& constants, const std::vector<uint32_t>& list);

    std::string mPath;
    std::string mEffectName;
    std::unique_ptr<EffectFile> mFile; // freed once the program is built
    uint32_t mVertexShader = 0;
    uint32_t mPixelShader = 0;
    uint32_t mProgram = 0;
    uint32_t mAttributeMask = 0;
    std::vector<Parameter> mParameters;
    std::vector<uint32_t> mVertexParameters;
    std::vector<uint32_t> mPixelParameters;
};
