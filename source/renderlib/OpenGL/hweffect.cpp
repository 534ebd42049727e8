/*
 * Turns effect file data into a linked GL program and keeps its uniforms up to date. Work runs in
 * two steps: Load parses the data and builds the parameter table, then Initialize compiles, links
 * and resolves the uniform locations, after which the parsed file is freed. At draw time Apply
 * makes the program current and Upload walks the index lists of both stages over the one shared
 * parameter table. A parameter is sent when its constant's stamp has moved and, for small values,
 * when its floats differ from those last sent.
 */
#include "renderlib/OpenGL/hweffect.h"

#include "renderlib/OpenGL/glapi.h"
#include "renderlib/renderstate.h"
#include "renderlib/vertexdescription.h"

#include "systemlib/hashedstring.h"
#include "systemlib/logger.h"
#include "systemlib/vornfile.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr GLsizei kLogSize = 2048;
}

HWEffect::HWEffect(const char* path) : mPath(path ? path : "")
{
    FileHandle* file = FileOpen(mPath.c_str(), FILE_MODE_BINARY);
    if (FileGetStatus(file) == FILE_STATUS_READY)
        Load(FileGetData(file), FileGetSize(file));
    else
        LogMessage(LOG_ERROR, LOG_GENERAL, "ERROR: Missing Shader '%s'.", mPath.c_str());
    FileClose(file);
}

HWEffect::HWEffect(const char* name, const uint8_t* data, uint32_t size) : mPath(name ? name : "")
{
    Load(data, size);
}

// Fills the parameter table from the parsed file. On bad data it returns with mFile still null, so
// IsLoaded() is false and Initialize() refuses to build.
void HWEffect::Load(const uint8_t* data, uint32_t size)
{
    auto file = std::make_unique<EffectFile>();
    std::string error;
    if (!ParseEffectFile(data, size, *file, error))
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "ERROR: Effect '%s' is not a valid effect file: %s", mPath.c_str(),
                   error.c_str());
        return;
    }
    mEffectName = file->mName;
    mParameters.resize(file->mParameters.size());
    for (size_t i = 0; i < mParameters.size(); ++i)
    {
        const EffectParameter& from = file->mParameters[i];
        Parameter& p = mParameters[i];
        p.mType = from.mType;
        p.mArrayCount = from.mArrayCount;
        p.mName = from.mName;
        p.mUploadFloats = ShaderParameterUtil::GetUploadFloats(from.mType, from.mArrayCount);
        // Hashed once here, so each draw looks the constant up by number and not by text.
        p.mBinding.mNameHash = StringHash(from.mName);
    }
    mFile = std::move(file);
}

// Ids still at 0 are skipped, so an effect that was never initialised makes no GL call here.
HWEffect::~HWEffect()
{
    if (mProgram != 0)
        gl.DeleteProgram(mProgram);
    if (mPixelShader != 0)
        gl.DeleteShader(mPixelShader);
    if (mVertexShader != 0)
        gl.DeleteShader(mVertexShader);
}

// Returns the id of a compiled shader, or 0 once the failure is logged; the caller owns the id.
uint32_t HWEffect::CompileStage(uint32_t type, const EffectStage& stage)
{
    const GLuint id = gl.CreateShader(type);
    if (id == 0)
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "Error creating shader");
        return 0;
    }
    // The length goes with the text, so GL reads nothing beyond the blob.
    const GLchar* source = stage.mSource.c_str();
    const GLint length = static_cast<GLint>(stage.mSource.size());
    gl.ShaderSource(id, 1, &source, &length);
    gl.CompileShader(id);
    GLint status = GL_FALSE;
    gl.GetShaderiv(id, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE)
    {
        char log[kLogSize] = {};
        gl.GetShaderInfoLog(id, kLogSize - 1, nullptr, log);
        LogMessage(LOG_ERROR, LOG_RENDER, "--- Error compiling shader %s:\n%s", stage.mName.c_str(), log);
        LogMessage(LOG_ERROR, LOG_RENDER, "--- Source Code:\n%s", source);
        gl.DeleteShader(id);
        return 0;
    }
    return id;
}

bool HWEffect::Link()
{
    gl.AttachShader(mProgram, mVertexShader);
    gl.AttachShader(mProgram, mPixelShader);
    // A bound location takes effect only at the next link, so this comes before LinkProgram.
    // Semantic i gets location i in each program built here, which gives the attribute mask the
    // same numbering for all of them.
    for (uint32_t i = 0; i < NUM_VERTEX_SEMANTICS; ++i)
        gl.BindAttribLocation(mProgram, i, kVertexSemanticNames[i]);
    gl.LinkProgram(mProgram);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(mProgram, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        char log[kLogSize] = {};
        gl.GetProgramInfoLog(mProgram, kLogSize - 1, nullptr, log);
        LogMessage(LOG_ERROR, LOG_RENDER, "Compiled shader %s: %s", mEffectName.c_str(), log);
        for (uint32_t i = 0; i < NUM_VERTEX_SEMANTICS; ++i)
        {
            const GLint location = gl.GetAttribLocation(mProgram, kVertexSemanticNames[i]);
            if (location != -1)
                LogMessage(LOG_ERROR, LOG_RENDER, "\tAttribute %s at %d", kVertexSemanticNames[i], location);
        }
        return false;
    }
    GLint numAttributes = 0;
    gl.GetProgramiv(mProgram, GL_ACTIVE_ATTRIBUTES, &numAttributes);
    // Collects the locations the linked program really reads: attributes at 0 and 3 give 1 | 8 =
    // 9. Built-in inputs report -1 and are left out.
    for (GLint i = 0; i < numAttributes; ++i)
    {
        char name[64] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        gl.GetActiveAttrib(mProgram, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
        const GLint location = gl.GetAttribLocation(mProgram, name);
        if (location >= 0 && location < 32)
            mAttributeMask |= 1u << location;
    }
    return true;
}

// Copies the stage's index list and looks up the uniforms it names. The program must be current,
// since Uniform1i writes to the current program, and the indices must lie within mParameters.
void HWEffect::ResolveParameters(const EffectStage& stage, std::vector<uint32_t>& list)
{
    list = stage.mParameters;
    for (uint32_t index : list)
    {
        Parameter& p = mParameters[index];
        // A parameter both stages list is the same uniform: resolved once.
        if (p.mResolved)
            continue;
        p.mResolved = true;
        const char* name = p.mName.c_str();
        // Samplers are finished here: their units are set once, and mHasBinding stays false so
        // that Upload passes over them.
        if (ShaderParameterUtil::IsSampler(p.mType))
        {
            // Element j of a sampler array samples texture unit j.
            for (uint32_t j = 0; j < p.mArrayCount; ++j)
            {
                char element[160];
                snprintf(element, sizeof(element), "%s[%u]", name, j);
                const GLint location = gl.GetUniformLocation(mProgram, element);
                if (location == -1)
                {
                    // The compiler drops what the shader does not read; GL
                    // ignores location -1, so the element is left alone.
                    LogMessage(LOG_WARNING, LOG_RENDER, "Shader(%s), Param(%s) Idx(%u) has GL index of 0xFFFFFFFF",
                               stage.mName.c_str(), name, j);
                    continue;
                }
                gl.Uniform1i(location, static_cast<GLint>(j));
            }
            continue;
        }
        // An upload size of 0 marks a type that cannot be sent; it stays unbound, so Upload never
        // reaches its switch with it.
        if (p.mUploadFloats == 0)
        {
            LogMessage(LOG_WARNING, LOG_RENDER, "Shader(%s), Param(%s): Unhandled shader constant type %u",
                       stage.mName.c_str(), name, p.mType);
            continue;
        }
        p.mBinding.mLocation = gl.GetUniformLocation(mProgram, name);
        if (p.mBinding.mLocation == -1)
            LogMessage(LOG_WARNING, LOG_RENDER, "Shader(%s), Param(%s) has GL index of 0xFFFFFFFF", stage.mName.c_str(),
                       name);
        p.mHasBinding = p.mBinding.mLocation != -1;
    }
}

// Works once: mFile is freed at the end whatever the outcome, so a second call returns false.
bool HWEffect::Initialize()
{
    if (!mFile)
        return false;
    const EffectFile& file = *mFile;
    mProgram = gl.CreateProgram();
    // Both stages are compiled even if the first fails, so one run logs the errors of both.
    mVertexShader = CompileStage(GL_VERTEX_SHADER, file.mVertex);
    mPixelShader = CompileStage(GL_FRAGMENT_SHADER, file.mPixel);
    bool ok = mProgram != 0 && mVertexShader != 0 && mPixelShader != 0 && Link();
    if (ok)
    {
        gl.UseProgram(mProgram);
        ResolveParameters(file.mVertex, mVertexParameters);
        ResolveParameters(file.mPixel, mPixelParameters);
    }
    else
    {
        LogMessage(LOG_ERROR, LOG_RENDER, "ERROR: Effect '%s' could not be built and draws nothing", mPath.c_str());
        if (mProgram != 0)
            gl.DeleteProgram(mProgram);
        // Zero makes IsUsable() false and Apply() refuse; the shader ids remain for the
        // destructor.
        mProgram = 0;
    }
    mFile.reset();
    return ok;
}

void HWEffect::Upload(const ShaderConstantSet& constants, const std::vector<uint32_t>& list)
{
    for (uint32_t index : list)
    {
        Parameter& p = mParameters[index];
        if (!p.mHasBinding)
            continue;
        Binding& b = p.mBinding;
        ShaderConstantSet::Value value;
        uint32_t numFloats = 0;
        // A constant with no current value, or with the stamp seen last time, needs no work.
        // mLastStamp starts one below the default stamp, so a constant that still carries the
        // default is sent the first time.
        if (!constants.GetCurrentValue(b.mNameHash, value, &numFloats) || value.mStamp == b.mLastStamp)
            continue;
        // Recorded before the size check, so a value that is too short is looked at again only
        // after its stamp changes. A parameter in both stages' lists is likewise skipped on the
        // second pass.
        b.mLastStamp = value.mStamp;
        if (numFloats < p.mUploadFloats)
        {
            // GL would read past the value into whatever follows it.
            if (!p.mWarned)
                LogMessage(LOG_WARNING, LOG_RENDER, "Effect(%s), Param(%s) needs %u floats, its constant holds %u",
                           mPath.c_str(), p.mName.c_str(), p.mUploadFloats, numFloats);
            p.mWarned = true;
            continue;
        }
        const GLint location = b.mLocation;
        const GLsizei count = static_cast<GLsizei>(p.mArrayCount ? p.mArrayCount : 1);
        const float* data = value.mData;
        const size_t bytes = p.mUploadFloats * sizeof(float);
        // mLastValue holds 16 floats, so a 4x4 matrix (16 floats, 64 bytes) can be compared and
        // skipped; a 32-float array is sent on each new stamp.
        if (p.mUploadFloats <= 16)
        {
            if (b.mHasLastValue && memcmp(b.mLastValue, data, bytes) == 0)
                continue;
            memcpy(b.mLastValue, data, bytes);
            b.mHasLastValue = true;
        }
        // Types 2 to 4 take their count from the array size, while the others send a fixed shape.
        // Matrices pass GL_FALSE because GL ES 2.0 accepts no transpose.
        switch (p.mType)
        {
        case 0:
        case 1:
            gl.Uniform1f(location, data[0]);
            break;
        case 2:
            gl.Uniform2fv(location, count, data);
            break;
        case 3:
            gl.Uniform3fv(location, count, data);
            break;
        case 4:
            gl.Uniform4fv(location, count, data);
            break;
        case 5:
            gl.Uniform1fv(location, 1, data);
            break;
        case 6:
            gl.Uniform2fv(location, 2, data);
            break;
        case 7:
            gl.Uniform3fv(location, 3, data);
            break;
        case 8:
            gl.Uniform4fv(location, 4, data);
            break;
        case 10:
            gl.UniformMatrix2fv(location, 1, GL_FALSE, data);
            break;
        case 15:
            gl.UniformMatrix3fv(location, 1, GL_FALSE, data);
            break;
        case 20:
            gl.UniformMatrix4fv(location, 1, GL_FALSE, data);
            break;
        default:
            break; // never bound: see ResolveParameters
        }
    }
}

// Expects the state's pending effect to be this one: that handle, not the program id, decides
// whether UseProgram is sent. UseProgram must precede both uploads, which write to the current
// program.
bool HWEffect::Apply(const ShaderConstantSet& constants, RenderState& state)
{
    if (mProgram == 0)
        return false;
    if (state.mAppliedEffect != state.mPendingEffect)
    {
        gl.UseProgram(mProgram);
        state.mAppliedEffect = state.mPendingEffect;
    }
    Upload(constants, mVertexParameters);
    Upload(constants, mPixelParameters);
    return true;
}
