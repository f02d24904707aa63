// Gathering the models, materials and images under a lump, and replacing materials throughout a
// hierarchy (vehicle skins, texture preloading and counting, memory reports).
//
// A walk is depth first over the root's subtree. A filter, when given, answers per lump: 0 take the
// lump's model, 1 skip this lump but go on with its children, 2 skip the lump and its whole subtree.
// Without `recursive` only the root's own model (and own material) is taken.
//
// Every gathering adds only members not yet present, in walk order, and returns the collection's size.
// Gathered models, materials and images carry one reference each (an image's on its reference owner);
// the matching release gives them back and empties the collection. Sets take no reference.
//
// Threads: the caller owns the hierarchy for the duration of the walk.
#pragma once

#include <set>
#include <vector>

namespace QV {
class Lump;
class Material;
class Model;
namespace Graphics {
class GpuResource;
}  // namespace Graphics
}  // namespace QV

using qvLumpGatherFilter = int (*)(QV::Lump* lump, void* user);
inline constexpr int kQvGatherTake = 0;
inline constexpr int kQvGatherSkipLump = 1;
inline constexpr int kQvGatherSkipSubtree = 2;

int qv_Lump_GatherModels(std::vector<QV::Model*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter, void* user);
// The materials of every model's parts, then the lumps' own materials (the whole walk when recursive,
// else the root's).
int qv_Lump_GatherMaterials(std::vector<QV::Material*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter,
                            void* user);
// The images of the materials of every model.
int qv_Lump_GatherImages(std::vector<QV::Graphics::GpuResource*>& images, QV::Lump* root, bool recursive,
                         qvLumpGatherFilter filter, void* user);
int qv_Model_GatherMaterials(const QV::Model* model, std::vector<QV::Material*>& list);
int qv_Models_GatherImages(const std::vector<QV::Model*>& models, std::vector<QV::Graphics::GpuResource*>& images);
// A material's images: its texture table, or its layers' images when the table is empty.
int qv_Material_GatherImageSet(const QV::Material* material, std::set<QV::Graphics::GpuResource*>& images);
int qv_Materials_GatherImages(const std::vector<QV::Material*>& materials, std::vector<QV::Graphics::GpuResource*>& images);

void qv_Gather_Release(std::vector<QV::Model*>& models);
void qv_Gather_Release(std::vector<QV::Material*>& materials);
void qv_Gather_Release(std::vector<QV::Graphics::GpuResource*>& images);

// For each i, old material i becomes new material i on every model of the root's subtree (references
// move with it). With the lumps' own materials too: a lump whose own material is old material i gets new
// material i. Lists of different lengths pair up to the shorter one.
void qv_Lump_ReplaceMaterials(const std::vector<QV::Material*>& oldMaterials, QV::Lump* root,
                              const std::vector<QV::Material*>& newMaterials);
void qv_Lump_ReplaceMaterialsWithOwn(QV::Lump* root, const std::vector<QV::Material*>& oldMaterials,
                                     const std::vector<QV::Material*>& newMaterials);
