// The materials font pages are drawn with: five material sets per font, each a map from atlas page to
// QV::Material holding one reference per entry. The current set (0..4) is the one the text path asks.
//
// A font built from its image gets its default material in set 0 (qv_Font_SetupMaterials): the material
// file of the font's own name in the "#MATERIAL" location, else the shared "font_base" there, else none
// (the pages are then drawn with their image alone). Further sets are made by the program for other
// ways of drawing the same pages (qv_Font_CreateMaterialSet), and a set's materials can get private
// copies (qv_Font_CloneMaterialSet).
//
// Threads: the fonts' thread only, as every font operation.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

// The effect and material flag of the materials a page gets on demand (qv_Font_GetOrCreatePageMaterial).
inline constexpr const char* kQvFontPageEffect = "simple_trans_tex_unlit";
// The shared material of fonts without a material file of their own.
inline constexpr const char* kQvFontBaseMaterial = "font_base";

// Every page of the font's chain maps to material in set 0 (made when missing): one reference added per
// page, the material it replaces released.
void qv_Font_SetPageMaterial(qvFont* font, QV::Material* material);
// Empties and destroys every material set of the font (each entry's reference released).
void qv_Font_ReleaseMaterialSets(qvFont* font);
// The material of page in the current set, or null.
QV::Material* qv_Font_GetPageMaterial(const qvFont* font, const qvImage* page);
// The default material of a font just built: "<font name>.MT2" found in "#MATERIAL" is loaded, else
// "font_base.MT2" found there, else nothing happens. The material draws with the lighting technique
// "Alpha_only" when the atlas holds alpha alone (pixel formats 3, 10 and 13), else "Default"; it becomes
// every page's material in set 0, set 0 becomes current, and the load's own reference is dropped.
void qv_Font_SetupMaterials(qvFont* font);
// The material of page in the current set (the set made when missing). A page of the font without one
// gets a new stand-alone material named after the font on that page, with the effect
// "simple_trans_tex_unlit" and flag 0x200000 (sorted after the scene's alpha); the set holds it. Null for
// a page that is not the font's.
QV::Material* qv_Font_GetOrCreatePageMaterial(qvFont* font, const qvImage* page);
// Fills material set setIndex (0..4; others do nothing; the set made when missing) for every page: the
// set's material, or a new stand-alone material named after the font on that page, gains flagBits, takes
// effectName, techniqueName as lighting technique when given, and one sampler state at the diffuse
// sampler id: the default description with clamped addressing and all three filters samplerFilter (1
// point, 2 linear, 3 anisotropic), made once for the call (none without a render device, or for a filter
// the device refuses: the materials then keep theirs). The current set does not change.
void qv_Font_CreateMaterialSet(qvFont* font, int setIndex, std::uint32_t flagBits, const char* effectName,
                               const char* techniqueName, std::int32_t samplerFilter);
// For every material of set setIndex (0..4): a copy named "font_clone" becomes the material's source key
// (it holds the copy's reference; the copy stored there before is released). With either mask non-zero,
// the copy's flag word becomes (flags | setMask) & ~clearMask over the masks' low 32 bits.
void qv_Font_CloneMaterialSet(qvFont* font, int setIndex, std::uint64_t setMask, std::uint64_t clearMask);
