#pragma once

// Animation packages: zip archives holding "anim.bin" (any number of
// animations), "build.bin" (at most one build) and the build's atlas
// textures. A build is a set of named symbols, each a short run of frames cut
// from the atlases as textured triangles; an animation says, frame by frame,
// which symbol frames to draw and with which 2-D affine placement. One
// AnimationFile holds everything read from one package; the animation
// manager owns the files and indexes them (animmanager.h).
//
// Packages come from downloaded mods as well as from the game, so every
// count read from one is bounded by the bytes its entry really holds before
// anything is allocated for it, every per-record count by what is left of
// its total, and every vertex range by its vertex array; a package that
// breaks any of these fails whole with one log line.

#include "mathlib/aabb.h"

#include "systemlib/hashedstring.h"
#include "systemlib/polymorphicbase.h"
#include "systemlib/resourcemanager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AnimationFile;
class AtlasLookup;
class Renderer;

// One vertex of a build, the layout of the files and of the vertex buffers:
// POSITION three floats, then TEXCOORD0 three floats (w picks the atlas).
struct AnimVertex
{
    float x, y, z, u, v, w;
};
static_assert(sizeof(AnimVertex) == 24, "AnimVertex is 24 bytes in files and buffers");

// How Anim::GetFrame reads its time.
enum AnimPlayMode : uint32_t
{
    ANIM_PLAY_ONCE = 0,    // the last frame is held
    ANIM_PLAY_LOOP = 1,    // the time wraps at the animation's length
    ANIM_PLAY_PERCENT = 2, // the time is a fraction, 0 to 1, of the animation
};

// One symbol frame placed in an animation frame: a point (x, y) of the symbol
// frame goes to (a·x + c·y + tx, b·x + d·y + ty).
struct AnimElement
{
    HashedString mLayer;
    HashedString mSymbol;
    uint32_t mSymbolFrame = 0;
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;
};

struct AnimFrame
{
    AABB mBounds;
    const HashedString* mEvents = nullptr; // into the file's event array
    uint32_t mNumEvents = 0;
    // Into the file's element array; listed top first, drawn last to first.
    const AnimElement* mElements = nullptr;
    uint32_t mNumElements = 0;
};

class Anim
{
public:
    // The frame to show at time in the play mode; null for an animation
    // without frames or an unknown mode. A time that makes the index
    // negative in the once and loop modes selects the last frame.
    const AnimFrame* GetFrame(uint32_t mode, float time) const;

    AnimationFile* mFile = nullptr;
    const AnimFrame* mFrames = nullptr; // the first of its frames in the file's array
    float mFrameRate = 0.0f;
    HashedString mBank;
    uint32_t mNumFrames = 0;
    std::string mName;
    uint8_t mFacings = 0xFF; // bit i: serves facing i
    float mLength = 0.0f;    // seconds
};

// A frame of a symbol: the animation frame numbers it serves and its
// triangles in the build's vertex arrays.
struct BuildFrame
{
    uint32_t mFrameNumber = 0;
    uint32_t mDuration = 0;
    uint32_t mFirstVertex = 0xFFFFFFFFu;
    uint32_t mNumVertices = 0;
    uint32_t mFirstVertex2 = 0xFFFFFFFFu; // in the second vertex array
    uint32_t mNumVertices2 = 0;
    AABB mBounds = AABB(Vector3(-50.0f, -50.0f, 0.0f), Vector3(50.0f, 50.0f, 0.0f));
    float mDiagonal = 0.0f;
};

struct BuildSymbol
{
    HashedString mName;
    const BuildFrame* mFrames = nullptr; // the first of its frames in the build's array
    uint32_t mNumFrames = 0;
};

class AnimBuild
{
public:
    // Build textures take samplers 0 and 1 only: the animation draw keeps the
    // erosion texture on sampler 2 and the film scratch on sampler 4, which a
    // third atlas would otherwise replace.
    static constexpr uint32_t kMaxBoundTextures = 2;

    // Whether the build has a symbol of that hash.
    bool HasSymbol(uint32_t hash) const;
    // The symbol's frame that serves animation frame number n (number <= n <
    // number + duration); null when the symbol or such a frame is missing.
    const BuildFrame* FindSymbolFrame(const HashedString& symbol, uint32_t n) const;
    // Puts texture i on sampler i (at most kMaxBoundTextures) with the
    // filters: 0 nearest, 1 linear; mip filter 0 none, 1 nearest, 2 linear.
    void BindTextures(Renderer& renderer, uint32_t filter, uint32_t mipFilter) const;

    AnimationFile* mFile = nullptr;
    std::string mName;
    std::vector<std::string> mAtlasNames;  // entry names from the file
    std::vector<ResourceHandle> mTextures; // texture manager handles, sampler order
    std::vector<BuildSymbol> mSymbols;     // ascending by hash, as the file lists them
    std::vector<BuildFrame> mFrames;       // every symbol's frames, in file order
    ResourceHandle mVertexBuffer = INVALID_RESOURCE_HANDLE;
    ResourceHandle mVertexBuffer2 = INVALID_RESOURCE_HANDLE; // only with a second array
    std::vector<AnimVertex> mVertices;                       // as read; picking tests triangles against them
    std::vector<AnimVertex> mVertices2;
    uint32_t mNumVertices = 0;
    uint32_t mNumVertices2 = 0;
    uint32_t mNumSymbols = 0;
    uint32_t mNumFrames = 0;
};

class AnimationFile : public PolymorphicBase
{
public:
    AnimationFile() = default;
    // Frees the records and the build. Vertex buffers and textures are the
    // renderer's: the manager releases them (ReleaseRenderResources).
    ~AnimationFile() override;
    AnimationFile(const AnimationFile&) = delete;
    AnimationFile& operator=(const AnimationFile&) = delete;

    // Reads the package at path (through the file layer) into this empty
    // file and makes its vertex buffers and textures. False, with a log line,
    // when the file cannot be opened or an entry is malformed; a readable
    // file that is not a zip archive, or has neither entry, loads empty.
    bool LoadFile(Renderer& renderer, const char* path);
    // Gives this empty file a build made from the atlas loaded under the
    // name: one single-frame symbol of 6 vertices per region, scale units
    // wide. No build (two log lines tell why) when no such atlas is loaded.
    void CreateFromAtlas(Renderer& renderer, const AtlasLookup* atlases, const char* atlasName, float scale);

    // The entries' readers, without a renderer: fill this file's records from
    // the bytes of one entry. A wrong magic reads as nothing (true); false,
    // with the reason in error, for a malformed entry (the file is then left
    // without the entry's records).
    bool ReadAnimations(const uint8_t* data, size_t size, std::string& error);
    bool ReadBuild(const uint8_t* data, size_t size, std::string& error);

    // Makes the vertex buffers of the build from its vertex copies.
    void CreateVertexBuffers(Renderer& renderer);
    // Releases the build's vertex buffers and textures (the manager calls it
    // before the file goes).
    void ReleaseRenderResources(Renderer& renderer);

    const std::string& GetName() const { return mName; }
    const std::vector<Anim>& GetAnims() const { return mAnims; }
    AnimBuild* GetBuild() const { return mBuild; }
    uint32_t GetNumAnims() const { return mNumAnims; }
    uint32_t GetNumFrames() const { return mNumFrames; }
    uint32_t GetNumElements() const { return mNumElements; }
    uint32_t GetNumEvents() const { return mNumEvents; }

private:
    void LoadTextures(Renderer& renderer, const void* archive);

    std::string mName;
    std::vector<Anim> mAnims;
    std::vector<AnimElement> mElements;
    std::vector<AnimFrame> mFrames;
    std::vector<HashedString> mEvents;
    uint32_t mNumEvents = 0;
    uint32_t mNumAnims = 0;
    uint32_t mNumFrames = 0;
    uint32_t mNumElements = 0;
    AnimBuild* mBuild = nullptr; // owned
};
