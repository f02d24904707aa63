// Material name resolution.
#include "engine/graphics/data/material/qv_MaterialPath.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"

int qv_Material_ResolvePath(const char* name, std::string& outPath, const QV::MaterialContext* context) {
    outPath.clear();
    // MT2 first, then the old binary form: a model that names "x.MTL" gets x.MT2 when both exist.
    if (!name || !qv_Content_FindMaterial(name, outPath, context))
        return kQvMaterialPath_NotFound;
    return outPath.find(".MT2") != std::string::npos ? kQvMaterialPath_MT2 : kQvMaterialPath_Old;
}
