// The font system, font creation, the name and alias registries, and release.
#include "engine/graphics/data/font/qv_Font.h"

#include <cstring>
#include <new>

#include "engine/graphics/data/font/qv_FontBlocks.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontSystem.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/font/qv_FontsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringCase.h"

namespace {

// Base names are kept in buffers of 260 characters; a longer one is not a font file name.
constexpr std::size_t kQvFontBaseNameLimit = 259;

// The initial colour-set table: white, red, cyan, black, the default shadow, green, blue, yellow,
// magenta, white; 31 is the default font's shadow.
void FontFillColourSets(qvFontSystem& state) {
    // The top byte is alpha, followed by red, green and blue. The default shadow 0xC8000000 is
    // therefore black at 200 / 255, about 78 per cent opacity.
    constexpr std::uint32_t kInitial[10] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FFFFu, 0xFF000000u, 0xC8000000u,
                                            0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFF00FFu, 0xFFFFFFFFu};
    // Resets the whole table first, so sets 10 to 30 hold the default-constructed value and
    // nothing survives from an earlier start.
    for (qvFontColourSet& set : state.colourSets) set = qvFontColourSet{};
    for (int i = 0; i < 10; ++i)
        for (std::uint32_t& c : state.colourSets[static_cast<std::size_t>(i)].colours) c = kInitial[i];
    for (std::uint32_t& c : state.colourSets[31].colours) c = 0xFF000000u;
}

// The part of path after its last '\' or '/'; false when it is too long to be a font's base name.
bool FontBaseNameOf(const char* path, std::string& out) {
    // On false, for a null or overlong name, out is left as it was.
    if (!path) return false;
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    // Only the part after the last separator is measured, so a long directory does not matter. The
    // extension is kept: "fonts/ui\Main.fnt" gives "MAIN.FNT". A path ending in a separator gives
    // an empty name and still returns true, but qv_Font_Register takes no empty names.
    const std::size_t length = std::strlen(base);
    if (length > kQvFontBaseNameLimit) return false;
    out.assign(base, length);
    // Matches the upper case that qv_Font_SetName stores, which makes look-ups by path ignore
    // case.
    qv_String_ToUpper(out);
    return true;
}

}  // namespace

// The common way to the state, with the owner check. Before initialisation the check lets any
// thread through, so that the default font can be built for measuring text before the system
// starts.
qvFontSystem& qv_Font_State() {
    qvFontSystem& state = qv_GraphicsData_FontsState().system;
    QV_ASSERT_MSG(!state.initialised || state.owner == std::this_thread::get_id(),
                  "fonts are used from the thread that initialised them");
    return state;
}

namespace {

// What the default font holds: its atlas, glyph table, material sets and blocks.
void FreeDefaultFont(qvFont& font) {
    // Every pointer is nulled and every count zeroed after its release, so a second call finds
    // nothing to free. The null image also tells qv_Font_GetDefault to build the font again.
    if (font.image) qv_Image_Release(font.image);
    font.image = nullptr;
    qv_Mem_FreeIfSet(font.glyphs);
    font.glyphs = nullptr;
    font.glyphCount = font.glyphCapacity = 0;
    qv_Font_ReleaseMaterialSets(&font);
    qv_Font_FreeBlockList(&font);
}

}  // namespace

void qv_Font_InitSystem() {
    // Takes the state directly, so a repeated call from another thread simply returns instead of
    // tripping the owner assertion.
    qvFontSystem& state = qv_GraphicsData_FontsState().system;
    if (state.initialised) return;
    // Recorded before the initialised flag is raised, because from then on qv_Font_State compares
    // the calling thread with it.
    state.owner = std::this_thread::get_id();
    state.slots.fill(nullptr);
    state.names.clear();
    state.aliases.clear();
    FontFillColourSets(state);
    // A default font made before the system started (text measured without a device) is given back, not
    // dropped with its table.
    FreeDefaultFont(state.defaultFont);
    // Destroying and rebuilding in place returns every field to its default while the record keeps
    // its address. What the record owns has to be released first, since its raw pointers are lost
    // here.
    state.defaultFont.~qvFont();
    new (&state.defaultFont) qvFont();
    state.initialised = true;
    qv_Font_InstallSetupBuilder();
    qv_Text_ResetState();
}

// Frees what the default font holds but leaves its other fields alone; the next qv_Font_GetDefault
// sets them afresh. It does nothing while the system is down, unlike qv_Font_ClearDefaultRecord.
void qv_Font_FreeDefault() {
    qvFontSystem& state = qv_Font_State();
    if (!state.initialised) return;
    FreeDefaultFont(state.defaultFont);
}

// Works whether or not the system is initialised, and resets the whole record as well as freeing
// its contents.
void qv_Font_ClearDefaultRecord() {
    qvFontSystem& state = qv_Font_State();
    FreeDefaultFont(state.defaultFont);
    state.defaultFont.~qvFont();
    new (&state.defaultFont) qvFont();
}

void qv_Font_ShutdownSystem() {
    qvFontSystem& state = qv_Font_State();
    if (!state.initialised) return;
    // Must run while the flag is still set, as qv_Font_FreeDefault returns at once when it is not.
    qv_Font_FreeDefault();
    // The tables hold plain pointers without references, so clearing them deletes no font; those
    // still alive go with their last qv_Font_Release.
    state.slots.fill(nullptr);
    state.names.clear();
    state.aliases.clear();
    state.initialised = false;
    state.owner = std::thread::id();
    qv_Text_ResetState();
}

// Reads the state without the owner check, so it can be asked from a thread that does not own the
// fonts.
bool qv_Font_IsSystemInitialised() { return qv_GraphicsData_FontsState().system.initialised; }

bool qv_Font_IsOwnerThread() {
    const qvFontSystem& state = qv_GraphicsData_FontsState().system;
    return state.initialised && state.owner == std::this_thread::get_id();
}

// Hands out the record as it stands, possibly without atlas or glyphs; qv_Font_GetDefault is the
// call that builds it.
qvFont* qv_Font_DefaultRecord() { return &qv_Font_State().defaultFont; }

// Takes the lowest free slot. With all slots taken it returns null and leaves the error state
// alone, so only an allocation failure reports an error.
qvFont* qv_Font_Create() {
    qvFontSystem& state = qv_Font_State();
    for (int slot = 0; slot < kQvFontSlotCount; ++slot) {
        if (state.slots[static_cast<std::size_t>(slot)]) continue;
        qvFont* font = new (std::nothrow) qvFont();
        if (!font) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        font->slot = slot;
        font->kind = kQvFontKind_Runtime;
        state.slots[static_cast<std::size_t>(slot)] = font;
        return font;
    }
    return nullptr;
}

// A slot outside the table is allowed and gives a font that no slot leads to. A glyph count below
// 1 gives a font without a glyph table.
qvFont* qv_Font_CreateInSlot(int slot, int glyphCount) {
    qvFontSystem& state = qv_Font_State();
    qvFont* font = new (std::nothrow) qvFont();
    if (!font) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (glyphCount >= 1) {
        // The records start zeroed. They must come from the qv_Mem allocator, because
        // qv_Font_Release gives them back through it.
        font->glyphs = static_cast<qvFontGlyph*>(qv_Mem_Calloc(static_cast<std::size_t>(glyphCount), sizeof(qvFontGlyph)));
        if (!font->glyphs) {
            // The font is not in any table yet, so deleting it is all the cleanup needed.
            delete font;
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        font->glyphCount = font->glyphCapacity = glyphCount;
    }
    font->slot = slot;
    if (slot >= 0 && slot < kQvFontSlotCount) state.slots[static_cast<std::size_t>(slot)] = font;
    return font;
}

qvFont* qv_Font_Get(int slot) {
    if (slot < 0 || slot >= kQvFontSlotCount) return nullptr;
    return qv_Font_State().slots[static_cast<std::size_t>(slot)];
}

void qv_Font_MarkRuntime(qvFont* font) {
    if (font) font->kind = kQvFontKind_Runtime;
}

// Drops one reference and tears the font down with the last: a count of 2 becomes 1 and returns, a
// count of 1 runs everything below. All registries that could still lead to the font are cleared
// before the delete.
void qv_Font_Release(qvFont* font) {
    if (!font) return;
    qvFontSystem& state = qv_Font_State();
    QV_ASSERT(font->referenceCount > 0);
    if (--font->referenceCount > 0) return;
    // A build still waiting on the deferred graphics work would otherwise run on a freed font.
    if (qvImage* queued = qv_Font_CancelSetup(font)) qv_Image_Release(queued);
    // A clone holds a reference to its source, so this may in turn free the source.
    if (font->source) {
        qv_Font_Release(font->source);
        font->source = nullptr;
    }
    qv_Font_ReleaseMaterialSets(font);
    qv_Font_FreeBlockList(font);
    qv_Mem_FreeIfSet(font->glyphs);
    font->glyphs = nullptr;
    if (font->image) qv_Image_Release(font->image);
    font->image = nullptr;
    qv_Text_ForgetFont(font);
    // The slot is cleared only if it still holds this font, as qv_Font_CreateInSlot may have put
    // another one there since.
    if (font->slot >= 0 && font->slot < kQvFontSlotCount && state.slots[static_cast<std::size_t>(font->slot)] == font)
        state.slots[static_cast<std::size_t>(font->slot)] = nullptr;
    // A clone shares its source's names but was never registered under them.
    auto named = state.names.find(font->baseName);
    if (named != state.names.end() && named->second == font) state.names.erase(named);
    // Several aliases can lead to one font, so the whole map is walked. Erasing hands back the
    // next iterator, which keeps the loop valid.
    for (auto it = state.aliases.begin(); it != state.aliases.end();)
        it = it->second == font ? state.aliases.erase(it) : std::next(it);
    delete font;
}

// Stores the full path and its last part in upper case; null clears both and still succeeds. The
// registry is not updated, so to rename a registered font call qv_Font_Unregister first, while the
// old base name is still there to find the entry, and qv_Font_Register afterwards.
int qv_Font_SetName(qvFont* font, const char* name) {
    if (!font) return qv_Error_Set(kQvFontError_NoFont);
    font->name.clear();
    font->baseName.clear();
    if (!name) return 0;
    font->name = name;
    qv_String_ToUpper(font->name);
    const std::size_t cut = font->name.find_last_of("\\/");
    font->baseName = cut == std::string::npos ? font->name : font->name.substr(cut + 1);
    return 0;
}

void qv_Font_Register(qvFont* font) {
    if (!font || font->baseName.empty()) return;
    // Takes no reference, and replaces an earlier font of the same base name.
    qv_Font_State().names[font->baseName] = font;
}

void qv_Font_Unregister(qvFont* font) {
    if (!font) return;
    qv_Font_State().names.erase(font->baseName);
}

qvFont* qv_Font_FindByName(const char* path) {
    std::string base;
    if (!FontBaseNameOf(path, base)) return nullptr;
    return qv_Font_FindByBaseName(base.c_str());
}

// The name must already be in upper case and without a directory, since it is compared as given.
// The font comes back without a new reference.
qvFont* qv_Font_FindByBaseName(const char* baseName) {
    if (!baseName) return nullptr;
    qvFontSystem& state = qv_Font_State();
    auto it = state.names.find(baseName);
    if (it == state.names.end()) return nullptr;
    // An entry that is itself a clone resolves to the font it was cloned from.
    return it->second->source ? it->second->source : it->second;
}

bool qv_Font_IsRegistered(const char* path) {
    std::string base;
    return FontBaseNameOf(path, base) && qv_Font_IsRegisteredBaseName(base.c_str());
}

bool qv_Font_IsRegisteredBaseName(const char* baseName) {
    return baseName && qv_Font_State().names.count(baseName) != 0;
}

// The file must be registered already. The alias is bound to the font itself, not to its file
// name, and adds no reference; an existing alias is redirected to the new font.
bool qv_Font_AddAlias(const char* alias, const char* fileName) {
    qvFont* font = qv_Font_FindByName(fileName);
    if (!font || !alias) return false;
    std::string key = alias;
    qv_String_ToUpper(key);
    qv_Font_State().aliases[key] = font;
    return true;
}

qvFont* qv_Font_FindByAlias(const char* alias) {
    if (!alias) return nullptr;
    std::string key = alias;
    qv_String_ToUpper(key);
    qvFontSystem& state = qv_Font_State();
    auto it = state.aliases.find(key);
    return it == state.aliases.end() ? nullptr : it->second;
}

void qv_Font_ClearAliases() { qv_Font_State().aliases.clear(); }

// Returns a copy of the pointers, so the caller can release fonts while going through it without
// disturbing the map. Clones are listed as themselves, not as their sources.
std::vector<qvFont*> qv_Font_GetRegistered() {
    std::vector<qvFont*> fonts;
    for (const auto& entry : qv_Font_State().names) fonts.push_back(entry.second);
    return fonts;
}

const qvFontColourSet& qv_Font_GetColourSet(int index) {
    qvFontSystem& state = qv_Font_State();
    // A bad index falls back to set 0, so there is always a set to refer to. The setter below
    // ignores such an index instead.
    if (index < 0 || index >= kQvFontColourSetCount) index = 0;
    return state.colourSets[static_cast<std::size_t>(index)];
}

void qv_Font_SetColourSet(int index, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3,
                          std::uint32_t blendMode) {
    if (index < 0 || index >= kQvFontColourSetCount) return;
    // Replaces the whole set, blend mode included. References handed out by qv_Font_GetColourSet
    // see the new values, and writing set 31 changes the default font's shadow.
    qv_Font_State().colourSets[static_cast<std::size_t>(index)] = qvFontColourSet{{c0, c1, c2, c3}, blendMode};
}
