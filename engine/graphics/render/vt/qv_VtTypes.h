// Virtual texturing: what every part of it shares.
//
// A level's environment textures live in one large virtual texture, cut into square pages of three
// layers (diffuse, normal, specular) that are streamed page by page into a cache of physical page slots.
// This folder holds the manager (qv_VtManager.h) and its parts: the feedback source and request lists
// (qv_VtAnalysis.h, qv_VtRequests.h), the texture set's description (qv_VtTextureSet.h), the page store
// of the three layers with its page load requests (qv_VtPageStore.h), the layer loaders and page files
// (qv_VtLayerLoader.h), the load handlers (qv_VtLoadHandlers.h), the pages pending, in flight and failed
// (qv_VtRequestSet.h), the physical page cache (qv_VtPageCache.h) and the page table (qv_VtPageTable.h).
//
// Page id (32 bits): bits 0-11 column x at the page's level, bits 12-23 row y, bits 24-31 the level
// (0 the finest); a page of level m covers 2^m by 2^m pages of level 0. The page words of
// qv_PageWord.h are the same values.
//
// Packed page entry (the texel of a feedback image and the page loaders' key), as a little-endian word:
// level << 24 | x low byte << 16 | y low byte << 8 | y high nibble << 4 | x high nibble
// (qv_PageWord_FromCompact reads it back).
#pragma once

#include <cstdint>
#include <string>

namespace QV {

class IContentTree;

inline constexpr int kVtLayerCount = 3;
inline constexpr std::uint32_t kVtSetupFailed = 20;

// "Diffuse", "Normal", "Specular" and "_D", "_N", "_S"; an index above 2 counts as 0.
const char* qv_Vt_LayerName(std::uint32_t layer);
const char* qv_Vt_LayerSuffix(std::uint32_t layer);

inline std::uint32_t qv_Vt_PageId(std::uint32_t x, std::uint32_t y, std::uint32_t level) {
    return (x & 0xFFFu) | ((y & 0xFFFu) << 12) | ((level & 0xFFu) << 24);
}
inline std::uint32_t qv_Vt_PageX(std::uint32_t id) { return id & 0xFFFu; }
inline std::uint32_t qv_Vt_PageY(std::uint32_t id) { return (id >> 12) & 0xFFFu; }
inline std::uint32_t qv_Vt_PageLevel(std::uint32_t id) { return id >> 24; }
// The page id moved to level n: x and y shift right by n - m when n is coarser, left by m - n when finer
// (bits past 12 are dropped), and n is written into bits 24-31.
std::uint32_t qv_Vt_Relevel(std::uint32_t id, std::uint32_t level);
// The packed page entry of a page id (its level's low nibble kept).
std::uint32_t qv_Vt_PackEntry(std::uint32_t id);

// The number of halvings of size until it is at most limit (0 when it already is, or limit is 0).
std::uint32_t qv_Vt_HalvingsTo(std::uint32_t size, std::uint32_t limit);

// The set-up record of one level, filled by the game's race set-up.
struct VtSettings {
    IContentTree* contentOwner = nullptr;     // every look-up of the layer loaders
    IContentTree* specularContent = nullptr;  // each layer's page archives
    IContentTree* normalContent = nullptr;
    IContentTree* diffuseContent = nullptr;
    std::string baseFolder = "VirtualTextures";
    std::string environment;                  // the level name
    std::uint32_t cacheColumns = 32;          // the physical cache in pages
    std::uint32_t cacheRows = 32;
    std::uint8_t minLevel = 1;                // finest level feedback and prefetch ask for
    std::uint8_t maxLevel = 14;               // coarsest level prefetch asks for; feedback's upper clamp
    std::uint32_t shaderValue = 0;            // handed unchanged into the materials' constants
    std::uint32_t analysisWidth = 128;        // the feedback render target
    std::uint32_t analysisHeight = 360;
    std::uint8_t specularGamma = 1;           // non-zero: that layer's page texture is in sRGB space
    std::uint8_t diffuseGamma = 1;
};

// Whether a virtual-texturing manager exists (set by its constructor, cleared by its destructor).
bool qv_Vt_ManagerExists();
// Counts a manager made (true) or deleted (false); the manager calls it.
void qv_Vt_NoteManager(bool created);

}  // namespace QV
