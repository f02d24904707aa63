// Fonts by file name: the atlas image is loaded by name (it carries the font data block) and the font is
// built from it, or the font already registered under the name's base name is shared.
//
// Loads are synchronous: the decode thread is suspended around the image load so that the glyph metrics
// exist when the call returns, unless the image's upload is still pending, in which case the build is
// queued on the deferred graphics work and runs once the upload is done.
//
// Threads: the fonts' thread only (the one that initialised the font system).
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

// The registered font of fileName's base name with one more reference; else a new font in slot, named
// and registered, built from the image loaded by name with imageLoadFlags (atlas sides need not be
// powers of two). Null, with nothing registered, when no image loads.
qvFont* qv_Font_Load(const char* fileName, int slot, std::uint32_t imageLoadFlags);
// qv_Font_Load with the name narrowed (units of 256 and above become ' ').
qvFont* qv_Font_LoadW(const char16_t* fileName, int slot, std::uint32_t imageLoadFlags);
// What the menu library's data manager asks for a font entry: the same as qv_Font_Load, with the entry's
// index as the slot.
qvFont* qv_Font_GetOrLoad(const char* name, std::uint32_t index, std::uint32_t imageLoadFlags);
// Rebuilds the font from its image loaded again by the font's name: material sets, glyphs and image are
// dropped first; without an image the font stays without glyphs. Nothing for a null font or while its
// build is queued (the queued build would race the reload).
void qv_Font_Reload(qvFont* font);
// Reloads every font of the name registry.
void qv_Font_ReloadAll();
