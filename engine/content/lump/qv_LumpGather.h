// Gathering the models, materials and images under a lump, and replacing materials throughout a
// hierarchy (vehicle skins, texture preloading and counting, memory reports, the texture tools).
//
// A walk is depth first over the root's subtree. A filter, when given, answers per lump: 0 take the
// lump's model, 1 skip this lump but go on with its children, 2 skip the lump and its whole subtree.
// Without `recursive` only the root's own model (and own material) is taken.
//
// Every gathering adds only members not yet present, in walk order, and returns the collection's size.
// Gathered models, materials and images carry one reference each (an image's on its reference owner);
// the matching release gives them back and empties the collection. Sets take no reference, and neither
// do material entries (a model's part records, which live as long as the model's render geometry).
// Where two names differ only in the container the original kept (a list or a vector), both are kept
// here over one vector, and one calls the other.
//
// Threads: the caller owns the hierarchy for the duration of the walk.
#pragma once

#include <set>
#include <vector>

namespace QV {
class Lump;
class LumpObject;
class Material;
class Model;
struct ModelPart;
namespace Graphics {
class GpuResource;
}  // namespace Graphics
}  // namespace QV

using qvLumpGatherFilter = int (*)(QV::Lump* lump, void* user);
inline constexpr int kQvGatherTake = 0;
inline constexpr int kQvGatherSkipLump = 1;
inline constexpr int kQvGatherSkipSubtree = 2;

int qv_Lump_GatherModels(std::vector<QV::Model*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter, void* user);
// The models of the whole subtree (the filter called without a user value).
int qv_Lump_GatherModelVector(std::vector<QV::Model*>& list, QV::Lump* root, qvLumpGatherFilter filter);
// The materials of every model's parts, then the lumps' own materials (the whole walk when recursive,
// else the root's).
int qv_Lump_GatherMaterials(std::vector<QV::Material*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter,
                            void* user);
// The images of the materials of every model.
int qv_Lump_GatherImages(std::vector<QV::Graphics::GpuResource*>& images, QV::Lump* root, bool recursive,
                         qvLumpGatherFilter filter, void* user);
// The images of every material qv_Lump_GatherMaterials gathers over the whole subtree.
int qv_Lump_GatherImageSet(QV::Lump* root, std::set<QV::Graphics::GpuResource*>& images, qvLumpGatherFilter filter);
// The part records of every model of the walk.
int qv_Lump_GatherMaterialEntries(std::vector<QV::ModelPart*>& entries, QV::Lump* root, bool recursive,
                                  qvLumpGatherFilter filter, void* user);
int qv_Lump_GatherMaterialEntryList(std::vector<QV::ModelPart*>& entries, QV::Lump* root, bool recursive,
                                    qvLumpGatherFilter filter, void* user);
// qv_Lump_GatherMaterials over the whole subtree, every lump taken.
int qv_Lump_GatherPartMaterials(QV::Lump* root, std::vector<QV::Material*>& list);

int qv_Model_GatherMaterials(const QV::Model* model, std::vector<QV::Material*>& list);
int qv_Models_GatherMaterials(const std::vector<QV::Model*>& models, std::vector<QV::Material*>& list);
int qv_Models_GatherPartMaterials(const std::vector<QV::Model*>& models, std::vector<QV::Material*>& list);
int qv_Model_GatherImageSet(const QV::Model* model, std::set<QV::Graphics::GpuResource*>& images);
int qv_Models_GatherImageSet(const std::vector<QV::Model*>& models, std::set<QV::Graphics::GpuResource*>& images);
int qv_Models_GatherImages(const std::vector<QV::Model*>& models, std::vector<QV::Graphics::GpuResource*>& images);
int qv_Models_GatherMaterialEntries(const std::vector<QV::Model*>& models, std::vector<QV::ModelPart*>& entries);
int qv_Models_GatherMaterialEntryList(const std::vector<QV::Model*>& models, std::vector<QV::ModelPart*>& entries);
// A material's images: its texture table, or its layers' images when the table is empty.
int qv_Material_GatherImageSet(const QV::Material* material, std::set<QV::Graphics::GpuResource*>& images);
int qv_Materials_GatherImageSet(const std::vector<QV::Material*>& materials, std::set<QV::Graphics::GpuResource*>& images);
int qv_Materials_GatherImages(const std::vector<QV::Material*>& materials, std::vector<QV::Graphics::GpuResource*>& images);

// ---- The material library's collections (the texture tools' image sets) ----
// These follow the material's own kind: an old-style material (kMaterialFlag_OldStyle) gives its layers'
// images, any other its texture table.

// Called once per image (null images included) with, for a layer, its byte offset in the 40-byte layer
// records, and -1 for an entry of the texture table.
using qvMaterialTextureVisitor = void (*)(QV::Graphics::GpuResource* image, int layerOffset, void* user);
// 0.
int qv_Material_ForEachTexture(const QV::Material* material, qvMaterialTextureVisitor visitor, void* user);
// Every non-null image of the walk above not yet listed, with one reference.
void qv_Material_CollectTextures(const QV::Material* material, std::vector<QV::Graphics::GpuResource*>& list);
// Every material of the model's parts not yet listed, with one reference.
void qv_Model_CollectMaterials(const QV::Model* model, std::vector<QV::Material*>& list);
// The lump's own material, when it has one not yet listed, with one reference.
void qv_Lump_CollectMaterial(const QV::Lump* lump, std::vector<QV::Material*>& list);
// The models of the subtree's taken lumps, each once with a reference; the list's length.
int qv_Lump_CollectUniqueModels(QV::Lump* root, std::vector<QV::Model*>& list, qvLumpGatherFilter filter);
// A taken lump's model with the lump object that carries it (no reference, repeats kept). Without take
// only the root is looked at.
struct qvModelWithObject {
    QV::Model* model;
    QV::LumpObject* object;
};
void qv_Lump_CollectModels(QV::Lump* root, std::vector<qvModelWithObject>& list, bool take, qvLumpGatherFilter filter,
                           void* user);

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
