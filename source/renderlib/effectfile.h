#pragma once

// The effect-file format (".vsh"): a vertex and a pixel shader in GLSL ES
// 1.00 with the parameters (uniforms) they read. Little-endian; a string is a
// u32 byte count and the bytes; a source blob is the same with a NUL as its
// last byte.
//   string effect name; u32 parameter count N;
//   N x { string name; string second name; u32 type; u32 array count K;
//         unless a sampler: u32 value count M; M x 4-byte default value };
//   vertex stage { string name; source blob }; pixel stage likewise;
//   vertex parameter list { u32 count C; C x u32 parameter index }; pixel likewise.
// Effect files come with mods, so the reader checks every count against the
// bytes present and every index against the parameters before keeping it.

#include <cstdint>
#include <string>
#include <vector>

namespace ShaderParameterUtil
{
constexpr uint32_t kFirstSamplerType = 42;
constexpr uint32_t kLastType = 45;
// Texture units a sampler array may cover.
constexpr uint32_t kMaxSamplerElements = 8;

inline bool IsSampler(uint32_t type)
{
    return type >= kFirstSamplerType && type <= kLastType;
}
// Rows and columns of a parameter's default values; false for unknown types.
bool GetRowsAndColumns(uint32_t type, uint32_t& rows, uint32_t& columns);
// The floats one draw-time upload of the type reads for an array count, or 0
// for types that are never uploaded.
uint32_t GetUploadFloats(uint32_t type, uint32_t arrayCount);
} // namespace ShaderParameterUtil

struct EffectParameter
{
    std::string mName;
    std::string mSecondName;
    uint32_t mType = 0;
    uint32_t mArrayCount = 0;
};

struct EffectStage
{
    std::string mName;
    // The GLSL text: the blob up to its first NUL.
    std::string mSource;
    std::vector<uint32_t> mParameters;
};

struct EffectFile
{
    std::string mName;
    std::vector<EffectParameter> mParameters;
    EffectStage mVertex;
    EffectStage mPixel;
};

// Reads a whole effect file. False, with the reason in error, for anything
// malformed; out is then incomplete.
bool ParseEffectFile(const uint8_t* data, uint32_t size, EffectFile& out, std::string& error);
