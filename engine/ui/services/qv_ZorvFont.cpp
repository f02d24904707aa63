#include "engine/ui/services/qv_ZorvFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontLoad.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"

namespace {

constexpr const char* kQvFontFolder = "#ZORV_FONT";
constexpr const char* const kQvFontExtensions[] = {"IMG", ""};
constexpr std::uint32_t kQvFontLoadFlags = 0;

std::atomic<std::int32_t> g_nextFontId{0};

std::uint32_t ScaleChannel(std::uint32_t colour, int shift, float brightness) {
    const float channel = static_cast<float>((colour >> shift) & 0xFFu) * brightness;
    long rounded = std::lround(channel);
    if (rounded < 0) rounded = 0;
    if (rounded > 255) rounded = 255;
    return static_cast<std::uint32_t>(rounded) << shift;
}

}  // namespace

CZorvFont::CZorvFont(const char* name, const char* file, float width, float height)
    : m_height(height),
      m_width(width),
      m_file(file ? file : ""),
      m_name(name ? name : ""),
      m_defaultWidth(width),
      m_defaultHeight(height),
      m_id(g_nextFontId.fetch_add(1, std::memory_order_relaxed)) {}

CZorvFont::~CZorvFont() {
    if (m_engineFont) qv_Font_Release(m_engineFont);
}

void CZorvFont::ResetIds() { g_nextFontId.store(0, std::memory_order_relaxed); }

void CZorvFont::Load() {
    // Menu packages load on the start-up loader's thread, but engine fonts are made on the font system's
    // own thread: elsewhere the load waits for the first Prepare there.
    m_loadPending = qv_Font_IsSystemInitialised() && !qv_Font_IsOwnerThread();
    if (!m_loadPending) LoadEngineFont();
    ResetAll();
}

void CZorvFont::LoadEngineFont() {
    std::string path;
    // The engine's fonts exist only while its font system runs; without it the font draws with the
    // default font. The engine loads atlases by name, without the extension.
    if (!m_engineFont && qv_Font_IsSystemInitialised() &&
        qv_Content_FindFile(kQvFontFolder, kQvFontExtensions, m_file, path, true, nullptr)) {
        m_engineFont = qv_Font_Load(path.c_str(), m_id, kQvFontLoadFlags);
    }
}

void CZorvFont::SetColourScaled(std::uint32_t colour, float alpha, float brightness) {
    m_colour = (colour & 0xFF000000u) | ScaleChannel(colour, 16, brightness) | ScaleChannel(colour, 8, brightness) |
               ScaleChannel(colour, 0, brightness);
    m_alpha = alpha;
}

void CZorvFont::ResetSize() {
    m_width = m_defaultWidth;
    m_height = m_defaultHeight;
}

void CZorvFont::ResetAlphaColour() {
    m_alpha = m_defaultAlpha;
    m_colour = m_defaultColour;
}

void CZorvFont::ResetAll() {
    ResetSize();
    ResetAlphaColour();
}

qvFont* CZorvFont::Prepare() {
    if (m_loadPending && qv_Font_IsOwnerThread()) {
        m_loadPending = false;
        LoadEngineFont();
    }
    if (!m_engineFont) {
        qvFont* fallback = qv_Font_GetDefault();
        if (fallback && fallback->lineHeight == 0.0f) qv_Font_ComputeLineHeight(fallback);
        return fallback;
    }
    const std::uint32_t alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(m_alpha * 255.0f)) & 0xFFu;
    const std::uint32_t colour = (alpha << 24) | (m_colour & 0x00FFFFFFu);
    for (std::uint32_t& vertex : m_engineFont->colours) vertex = colour;
    // left out(graphics/data): the engine font's pending page selection resolved, and its drawing width
    // and height set to this font's current size: the engine font's layout is described with neither (it
    // draws from its glyphs and its two scales), so setting them would change nothing drawn.
    return m_engineFont;
}

// ---- The list ----------------------------------------------------------------------------------------

void qv_ZorvFont_Acquire() { CZorvFontListService::Acquire(); }

void qv_ZorvFont_Release() { CZorvFontListService::Release(); }

CZorvFont* qv_ZorvFont_Add(const char* name, const char* file, float width, float height) {
    CZorvFontList* list = CZorvFontListService::Get();
    if (!list) return nullptr;
    auto font = std::make_unique<CZorvFont>(name, file, width, height);
    font->Load();
    CZorvFont* added = font.get();
    const std::string key = name ? name : "";
    // The old font of the name goes; the others keep their order and the new one comes last.
    std::erase_if(list->entries, [&](const CZorvFontList::Entry& entry) { return entry.name == key; });
    list->entries.push_back({std::move(font), key});
    return added;
}

CZorvFont* qv_ZorvFont_Find(const char* name) {
    CZorvFontList* list = CZorvFontListService::Get();
    if (!list || !name) return nullptr;
    for (const CZorvFontList::Entry& entry : list->entries) {
        if (entry.name == name) return entry.font.get();
    }
    return nullptr;
}

void qv_ZorvFont_Clear() {
    if (CZorvFontList* list = CZorvFontListService::Get()) list->entries.clear();
}

qvFont* qv_ZorvFont_GetFirst() {
    CZorvFontList* list = CZorvFontListService::Get();
    if (!list || list->entries.empty()) return nullptr;
    return list->entries.front().font->GetEngineFont();
}
