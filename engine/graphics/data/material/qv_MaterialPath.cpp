// Material name resolution.
#include "engine/graphics/data/material/qv_MaterialPath.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"

int qv_Material_ResolvePath(const char* name, std::string& outPath, const QV::MaterialContext* context) {
    static const char* const kExtensions[] = {"MT2", ""};
    outPath.clear();
    if (!name || !qv_Content_FindFile("#MATERIAL", kExtensions, name, outPath, false, context))
        return kQvMaterialPath_NotFound;
    return outPath.find(".MT2") != std::string::npos ? kQvMaterialPath_MT2 : kQvMaterialPath_Old;
}
