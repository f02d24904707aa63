// The pieces every generated level is made of: lumps holding a box or a mesh in a named material, the
// object files they are saved to, a level's occlusion tome, and its text files (numbers written as the
// hand-written files write them). The loop (qv_SampleLevel) and the arena (qv_SampleArena) share them.
//
// Threads: call from one thread; the graphics data's hooks installed (qv_GraphicsData_Startup) and the file
// layer started.
#pragma once

#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "tools/datagen/qv_DatagenMesh.h"

namespace QV {
class Lump;
class Material;
}  // namespace QV

// root / name with "\" made "/".
std::string qv_Datagen_DiskPath(const std::string& root, const std::string& name);
qvM34 qv_Datagen_Identity();
qvM34 qv_Datagen_At(const qvV3& at);
// An empty material that carries only the name (the model files keep the name; the game reads the
// material's own file beside the level).
QV::Material* qv_Datagen_NamedMaterial(const char* name);
// A new lump holding a box model (in the material, or the engine's default), placed at `at`.
QV::Lump* qv_Datagen_BoxLump(const char* lumpName, const char* modelName, const qvBox& box, const qvM34& at,
                             QV::Material* material = nullptr);
// A new lump holding the mesh as a model in the named material (bounds: the mesh's own, or `bounds`).
QV::Lump* qv_Datagen_MeshLump(const char* lumpName, const char* modelName, const char* materialName, const DatagenMesh& mesh,
                              const qvBox* bounds = nullptr);
// The lump tree saved as the object file name (".CNT" added) in the folder, made first.
bool qv_Datagen_SaveLump(QV::Lump& root, const std::string& folder, const char* name);
// An accessory type's object file: a root named as the type with one box lump "marker".
bool qv_Datagen_SaveMarker(const std::string& dataRoot, const char* folder, const char* rootName, const char* modelName,
                           const qvBox& box);
// World matrices and bounds brought up to date over the tree (before an octree build or a tome).
void qv_Datagen_UpdateWorld(QV::Lump& root);
// A level's occlusion tome (dataRoot/Umbra/<set>.tome): one object per model lump with the key the engine
// gives it, one cluster round the whole level. The tree's world bounds must be up to date.
bool qv_Datagen_SaveTome(const QV::Lump& level, const std::string& dataRoot, const char* folder, const char* set);
// A text file below the data root (the name "\" separated).
bool qv_Datagen_SaveText(const std::string& dataRoot, const std::string& name, const std::string& text);
// Text with every line end made CR LF, as the text data files have them.
std::string qv_Datagen_CrLf(const std::string& text);
// A number as the hand-written files have them: three decimals at most, no trailing zeros, "-0" as "0".
std::string qv_Datagen_Number(float value);
std::string qv_Datagen_Triple(const qvV3& v);
