// Resolving a material name to its file through the content system ("#MATERIAL": "MT2", then the old "MTL").
#pragma once

#include <string>

namespace QV {
class MaterialContext;
}

inline constexpr int kQvMaterialPath_NotFound = 0;
inline constexpr int kQvMaterialPath_MT2 = 1;
inline constexpr int kQvMaterialPath_Old = 2;

// 0 not found; 1 found, and the resolved path holds ".MT2" (case-sensitive); 2 another file (an old
// material file). outPath receives the resolved path.
int qv_Material_ResolvePath(const char* name, std::string& outPath, const QV::MaterialContext* context);
