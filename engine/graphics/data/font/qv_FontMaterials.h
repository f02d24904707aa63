// The materials font pages are drawn with: five material sets per font, each a map from atlas page to
// QV::Material holding one reference per entry. The current set (0..4) is the one the text path asks.
#pragma once

#include "engine/graphics/data/font/qv_Font.h"

// Every page of the font's chain maps to material in set 0 (made when missing): one reference added per
// page, the material it replaces released.
void qv_Font_SetPageMaterial(qvFont* font, QV::Material* material);
// The material of page in the current set, or null.
QV::Material* qv_Font_GetPageMaterial(const qvFont* font, const qvImage* page);
