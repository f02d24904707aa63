// CZorvFont and the menus' font list: named fonts that menu scripts add (ui:add_font) and text parts
// draw with, each keeping its current and default size, colour and alpha over one engine font.
//
// The list is a process-wide QV::CountedService: each menu system object holds one use; it keeps the
// fonts in insertion order; adding a font under a name in use replaces that font (the new one comes
// last, the others keep their order). Fonts
// are found by their exact name (case matters).
//
// A font whose file cannot be loaded (or loaded while the engine's font system is down) keeps no engine
// font; Prepare then hands out the built-in default font.
//
// Threads: the thread that runs the menu passes (which is also the fonts' thread of the engine).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/services/qv_CountedService.h"

struct qvFont;

class CZorvFont {
public:
    static constexpr std::uint32_t kDefaultColour = 0xFFFFFFFFu;
    static constexpr float kDefaultAlpha = 1.0f;

    // Defaults (and current values) width x height, white, opaque; the next process-wide id; no engine
    // font until Load.
    CZorvFont(const char* name, const char* file, float width, float height);
    CZorvFont(const CZorvFont&) = delete;
    CZorvFont& operator=(const CZorvFont&) = delete;
    // Gives back the engine font's reference.
    ~CZorvFont();

    // Resolves the file under "#ZORV_FONT" with the extension "IMG", loads the engine font under this
    // font's id and resets the current values to the defaults. A file that does not resolve or load
    // leaves no engine font. Called off the font system's thread, the engine font is loaded by the first
    // Prepare on that thread instead.
    void Load();

    void SetWidth(float width) { m_width = width; }
    void SetHeight(float height) { m_height = height; }
    void SetAlpha(float alpha) { m_alpha = alpha; }
    void SetColour(std::uint32_t colour) { m_colour = colour; }
    void SetColourAlpha(std::uint32_t colour, float alpha) {
        m_colour = colour;
        m_alpha = alpha;
    }
    // The colour with red, green and blue each multiplied by brightness and rounded (alpha byte kept),
    // and the alpha.
    void SetColourScaled(std::uint32_t colour, float alpha, float brightness);
    void ResetSize();
    void ResetAlpha() { m_alpha = m_defaultAlpha; }
    void ResetAlphaColour();
    void ResetAll();

    // The engine font ready to draw with (loaded now when its load waits for this thread): its vertex
    // colours take this font's colour and alpha. The built-in default font (its line height computed
    // when still 0) when there is no engine font.
    qvFont* Prepare();

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    std::uint32_t GetColour() const { return m_colour; }
    float GetAlpha() const { return m_alpha; }
    float GetDefaultWidth() const { return m_defaultWidth; }
    float GetDefaultHeight() const { return m_defaultHeight; }
    std::uint32_t GetDefaultColour() const { return m_defaultColour; }
    float GetDefaultAlpha() const { return m_defaultAlpha; }
    const std::string& GetFileName() const { return m_file; }
    const std::string& GetName() const { return m_name; }
    std::int32_t GetId() const { return m_id; }
    qvFont* GetEngineFont() const { return m_engineFont; }

    // The process-wide id counter back to 0 (tests).
    static void ResetIds();

private:
    float m_height;
    float m_width;
    std::uint32_t m_colour = kDefaultColour;
    float m_alpha = kDefaultAlpha;
    std::string m_file;
    std::string m_name;
    float m_defaultWidth;
    float m_defaultHeight;
    std::uint32_t m_defaultColour = kDefaultColour;
    float m_defaultAlpha = kDefaultAlpha;
    std::int32_t m_id;
    qvFont* m_engineFont = nullptr;  // one reference, or null
    bool m_loadPending = false;      // Load ran off the font system's thread: Prepare loads the engine font
    void LoadEngineFont();
};

// The font list: entries in insertion order.
class CZorvFontList {
public:
    struct Entry {
        std::unique_ptr<CZorvFont> font;
        std::string name;
    };
    std::vector<Entry> entries;
};

using CZorvFontListService = QV::CountedService<CZorvFontList>;

// Counted creation and destruction of the list (the last release destroys every font).
void qv_ZorvFont_Acquire();
void qv_ZorvFont_Release();
// Makes, loads and appends a font; one of the same name is destroyed first. The new font, or null
// while the list does not exist.
CZorvFont* qv_ZorvFont_Add(const char* name, const char* file, float width, float height);
// The font of the first entry named exactly so; null when absent or without a list.
CZorvFont* qv_ZorvFont_Find(const char* name);
// Destroys every font; the list stays.
void qv_ZorvFont_Clear();
// The engine font of the first entry; null when the list is empty or absent.
qvFont* qv_ZorvFont_GetFirst();
