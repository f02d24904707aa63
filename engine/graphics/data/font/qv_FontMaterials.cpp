// Font material sets.
#include "engine/graphics/data/font/qv_FontMaterials.h"

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"

void qv_Font_SetPageMaterial(qvFont* font, QV::Material* material) {
    if (!font) return;
    std::unique_ptr<qvFontMaterialMap>& set = font->materialSets[0];
    if (!set) set = std::make_unique<qvFontMaterialMap>();
    for (const qvImage* page = font->image; page; page = page->next) {
        if (material) material->AddRef();
        QV::Material*& entry = (*set)[page];
        if (entry) qv_Material_Release(entry);
        entry = material;
    }
}

QV::Material* qv_Font_GetPageMaterial(const qvFont* font, const qvImage* page) {
    if (!font || font->materialSet < 0 || font->materialSet >= kQvFontMaterialSetCount) return nullptr;
    const std::unique_ptr<qvFontMaterialMap>& set = font->materialSets[static_cast<std::size_t>(font->materialSet)];
    if (!set) return nullptr;
    auto it = set->find(page);
    return it == set->end() ? nullptr : it->second;
}
