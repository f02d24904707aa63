// Model, material and image gatherings over lump hierarchies, and material replacement.
#include "engine/content/lump/qv_LumpGather.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/lump/qv_LumpObject.h"

#include <algorithm>

namespace {

QV::Model* GatherModelOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

// Membership is by pointer identity through a linear search, which keeps a gathering in walk order
// at the price of a scan of the whole list for each candidate.
template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The reference is taken only when the model really enters the list, so each entry added here is
// matched by exactly one Release in qv_Gather_Release. Entries a caller put in beforehand count as
// present and get no reference from here, so they must already carry their own if that release is
// used on the list.
void AddModel(std::vector<QV::Model*>& list, QV::Model* model) {
    if (!model || Contains(list, model)) return;
    model->AddRef();
    list.push_back(model);
}

void AddMaterial(std::vector<QV::Material*>& list, QV::Material* material) {
    if (!material || Contains(list, material)) return;
    material->AddRef();
    list.push_back(material);
}

void AddImage(std::vector<QV::Graphics::GpuResource*>& list, QV::Graphics::GpuResource* image) {
    if (!image || Contains(list, image)) return;
    // The count lives on the image's reference owner, not on the image, so the matching release
    // has to go through GetReferenceOwner() as well.
    image->GetReferenceOwner()->AddRef();
    list.push_back(image);
}

// The lumps a gathering visits, in walk order.
std::vector<QV::Lump*> Walk(QV::Lump* root, bool recursive, qvLumpGatherFilter filter, void* user) {
    std::vector<QV::Lump*> lumps;
    if (!root) return lumps;
    if (!recursive) {
        // Without recursion there are no children to go on to, so both skip answers mean the same
        // here: the result is empty.
        if (!filter || filter(root, user) == kQvGatherTake) lumps.push_back(root);
        return lumps;
    }
    // The walk finishes before a caller touches the first model, so the filter sees the whole
    // hierarchy before any list grows. An answer that is neither take nor skip-subtree falls
    // through to NextInSubtree: the lump is left out but its children are still asked about.
    for (QV::Lump* each = root; each;) {
        const int answer = filter ? filter(each, user) : kQvGatherTake;
        if (answer == kQvGatherSkipSubtree) {
            each = each->NextSkippingChildren(root);
            continue;
        }
        if (answer == kQvGatherTake) lumps.push_back(each);
        each = each->NextInSubtree(root);
    }
    return lumps;
}

// The material must not be null; the callers test it first. Layers are read only when the texture
// table has no entries at all: a table holding a single null entry still counts as filled, so it
// yields no image and the layers are not consulted.
void MaterialImages(const QV::Material* material, std::vector<QV::Graphics::GpuResource*>& images) {
    // In the material's own order (a set would order them by address).
    const auto& entries = material->GetTextures().entries;
    if (!entries.empty()) {
        for (const auto& entry : entries) AddImage(images, entry.object);
        return;
    }
    for (const QV::MaterialLayer& layer : material->GetLayers()) AddImage(images, layer.image);
}

// The stored pointers are addresses of elements inside the geometry's parts, with no reference
// behind them. Whatever rebuilds or frees that container leaves them dangling. The const on the
// model does not reach the geometry behind its pointer, so callers may write to the records.
void AddEntries(std::vector<QV::ModelPart*>& entries, const QV::Model* model) {
    if (!model || !model->geometry) return;
    for (QV::ModelPart& part : model->geometry->parts) {
        if (!Contains(entries, &part)) entries.push_back(&part);
    }
}

void ReplaceOnModels(QV::Lump* root, QV::Material* from, QV::Material* to) {
    // Lumps can share a model; this list makes each model go through the replacement once per
    // call. It holds no references, as it lives only for the walk.
    std::vector<QV::Model*> done;
    for (QV::Lump* each = root; each; each = each->NextInSubtree(root)) {
        QV::Model* model = GatherModelOf(each);
        if (!model || Contains(done, model)) continue;
        done.push_back(model);
        // The callee takes the new material before the old one, the reverse of this function's own
        // parameter order.
        qv_Model_ReplaceMaterial(model, to, from);
    }
}

}  // namespace

int qv_Lump_GatherModels(std::vector<QV::Model*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter, void* user) {
    for (QV::Lump* lump : Walk(root, recursive, filter, user)) AddModel(list, GatherModelOf(lump));
    // The size includes what the list held on entry: 3 entries before and 2 new models give 5. A
    // caller who wants the number added must subtract the earlier size.
    return static_cast<int>(list.size());
}

int qv_Lump_GatherModelVector(std::vector<QV::Model*>& list, QV::Lump* root, qvLumpGatherFilter filter) {
    return qv_Lump_GatherModels(list, root, true, filter, nullptr);
}

int qv_Lump_GatherMaterials(std::vector<QV::Material*>& list, QV::Lump* root, bool recursive, qvLumpGatherFilter filter,
                            void* user) {
    const std::vector<QV::Lump*> lumps = Walk(root, recursive, filter, user);
    for (QV::Lump* lump : lumps) qv_Model_GatherMaterials(GatherModelOf(lump), list);
    // The filter governs only the part materials gathered above. This second walk does not ask it,
    // so a lump the filter refused still contributes its own material, and own materials come
    // after all newly added part materials.
    if (recursive) {
        for (QV::Lump* each = root; each; each = each->NextInSubtree(root)) AddMaterial(list, each->GetMaterial());
    } else if (root) {
        AddMaterial(list, root->GetMaterial());
    }
    return static_cast<int>(list.size());
}

int qv_Lump_GatherImages(std::vector<QV::Graphics::GpuResource*>& images, QV::Lump* root, bool recursive,
                         qvLumpGatherFilter filter, void* user) {
    // Only materials on model parts are looked at. A lump's own material adds nothing here,
    // whereas qv_Lump_GatherImageSet includes it because it goes through qv_Lump_GatherMaterials.
    for (QV::Lump* lump : Walk(root, recursive, filter, user)) {
        const QV::Model* model = GatherModelOf(lump);
        if (!model || !model->geometry) continue;
        for (const QV::ModelPart& part : model->geometry->parts) {
            if (part.material) MaterialImages(part.material, images);
        }
    }
    return static_cast<int>(images.size());
}

int qv_Lump_GatherImageSet(QV::Lump* root, std::set<QV::Graphics::GpuResource*>& images, qvLumpGatherFilter filter) {
    std::vector<QV::Material*> materials;
    qv_Lump_GatherMaterials(materials, root, true, filter, nullptr);
    qv_Materials_GatherImageSet(materials, images);
    // Gives back the references the temporary list took. The set keeps bare pointers, so its
    // images stay valid only as long as something else holds them.
    qv_Gather_Release(materials);
    return static_cast<int>(images.size());
}

int qv_Lump_GatherMaterialEntries(std::vector<QV::ModelPart*>& entries, QV::Lump* root, bool recursive,
                                  qvLumpGatherFilter filter, void* user) {
    for (QV::Lump* lump : Walk(root, recursive, filter, user)) AddEntries(entries, GatherModelOf(lump));
    return static_cast<int>(entries.size());
}

int qv_Lump_GatherMaterialEntryList(std::vector<QV::ModelPart*>& entries, QV::Lump* root, bool recursive,
                                    qvLumpGatherFilter filter, void* user) {
    return qv_Lump_GatherMaterialEntries(entries, root, recursive, filter, user);
}

int qv_Lump_GatherPartMaterials(QV::Lump* root, std::vector<QV::Material*>& list) {
    return qv_Lump_GatherMaterials(list, root, true, nullptr, nullptr);
}

int qv_Models_GatherMaterials(const std::vector<QV::Model*>& models, std::vector<QV::Material*>& list) {
    // Null models in the input are tolerated, since the per-model function tests for them.
    for (const QV::Model* model : models) qv_Model_GatherMaterials(model, list);
    return static_cast<int>(list.size());
}

int qv_Models_GatherPartMaterials(const std::vector<QV::Model*>& models, std::vector<QV::Material*>& list) {
    return qv_Models_GatherMaterials(models, list);
}

int qv_Model_GatherImageSet(const QV::Model* model, std::set<QV::Graphics::GpuResource*>& images) {
    if (model && model->geometry) {
        for (const QV::ModelPart& part : model->geometry->parts) qv_Material_GatherImageSet(part.material, images);
    }
    return static_cast<int>(images.size());
}

int qv_Models_GatherImageSet(const std::vector<QV::Model*>& models, std::set<QV::Graphics::GpuResource*>& images) {
    for (const QV::Model* model : models) qv_Model_GatherImageSet(model, images);
    return static_cast<int>(images.size());
}

int qv_Models_GatherMaterialEntries(const std::vector<QV::Model*>& models, std::vector<QV::ModelPart*>& entries) {
    for (const QV::Model* model : models) AddEntries(entries, model);
    return static_cast<int>(entries.size());
}

int qv_Models_GatherMaterialEntryList(const std::vector<QV::Model*>& models, std::vector<QV::ModelPart*>& entries) {
    return qv_Models_GatherMaterialEntries(models, entries);
}

int qv_Materials_GatherImageSet(const std::vector<QV::Material*>& materials, std::set<QV::Graphics::GpuResource*>& images) {
    for (const QV::Material* material : materials) qv_Material_GatherImageSet(material, images);
    return static_cast<int>(images.size());
}

int qv_Model_GatherMaterials(const QV::Model* model, std::vector<QV::Material*>& list) {
    if (model && model->geometry) {
        for (const QV::ModelPart& part : model->geometry->parts) AddMaterial(list, part.material);
    }
    return static_cast<int>(list.size());
}

int qv_Models_GatherImages(const std::vector<QV::Model*>& models, std::vector<QV::Graphics::GpuResource*>& images) {
    for (const QV::Model* model : models) {
        if (!model || !model->geometry) continue;
        for (const QV::ModelPart& part : model->geometry->parts) {
            if (part.material) MaterialImages(part.material, images);
        }
    }
    return static_cast<int>(images.size());
}

// Makes the same choice between table and layers as MaterialImages, but a set orders its members
// by address, so the order of the textures is lost. Null images are kept out, and a null material
// leaves the set unchanged.
int qv_Material_GatherImageSet(const QV::Material* material, std::set<QV::Graphics::GpuResource*>& images) {
    if (!material) return static_cast<int>(images.size());
    const auto& entries = material->GetTextures().entries;
    if (!entries.empty()) {
        for (const auto& entry : entries) {
            if (entry.object) images.insert(entry.object);
        }
    } else {
        for (const QV::MaterialLayer& layer : material->GetLayers()) {
            if (layer.image) images.insert(layer.image);
        }
    }
    return static_cast<int>(images.size());
}

int qv_Materials_GatherImages(const std::vector<QV::Material*>& materials, std::vector<QV::Graphics::GpuResource*>& images) {
    for (const QV::Material* material : materials) {
        if (material) MaterialImages(material, images);
    }
    return static_cast<int>(images.size());
}

// Calls Release on every entry without a null test, which holds for lists filled by the gatherings
// because they refuse null. Clearing afterwards drops pointers that may have lost their last
// reference and makes a second call do nothing.
void qv_Gather_Release(std::vector<QV::Model*>& models) {
    for (QV::Model* model : models) model->Release();
    models.clear();
}

void qv_Gather_Release(std::vector<QV::Material*>& materials) {
    for (QV::Material* material : materials) material->Release();
    materials.clear();
}

void qv_Gather_Release(std::vector<QV::Graphics::GpuResource*>& images) {
    for (QV::Graphics::GpuResource* image : images) image->GetReferenceOwner()->Release();
    images.clear();
}

void qv_Lump_ReplaceMaterials(const std::vector<QV::Material*>& oldMaterials, QV::Lump* root,
                              const std::vector<QV::Material*>& newMaterials) {
    const std::size_t pairs = std::min(oldMaterials.size(), newMaterials.size());
    // Each pair is carried through the whole subtree before the next begins, so order matters when
    // a material stands in both lists. With old {A, B} and new {B, C}, a part using A becomes B in
    // the first pass and C in the second.
    for (std::size_t i = 0; i < pairs; ++i) {
        if (oldMaterials[i] != newMaterials[i]) ReplaceOnModels(root, oldMaterials[i], newMaterials[i]);
    }
}

void qv_Lump_ReplaceMaterialsWithOwn(QV::Lump* root, const std::vector<QV::Material*>& oldMaterials,
                                     const std::vector<QV::Material*>& newMaterials) {
    qv_Lump_ReplaceMaterials(oldMaterials, root, newMaterials);
    const std::size_t pairs = std::min(oldMaterials.size(), newMaterials.size());
    for (QV::Lump* each = root; each; each = each->NextInSubtree(root)) {
        for (std::size_t i = 0; i < pairs; ++i) {
            if (each->GetMaterial() != oldMaterials[i] || oldMaterials[i] == newMaterials[i]) continue;
            each->SetMaterial(newMaterials[i]);  // references the new one, releases the old
            // A lump's own material takes at most one step: with old {A, B} and new {B, C}, A ends
            // as B. Without the break the later pairs would be compared against the material just
            // set.
            break;
        }
    }
}

// ---- The material library's collections ---------------------------------------------------------

namespace {

// The 40-byte layer records of the old material format, by which layer offsets are counted.
constexpr int kLayerRecordBytes = 40;

// The user pointer must be the address of an image vector, as qv_Material_CollectTextures passes
// it. Null images from the visit are dropped by AddImage.
void CollectImage(QV::Graphics::GpuResource* image, int /*layerOffset*/, void* user) {
    AddImage(*static_cast<std::vector<QV::Graphics::GpuResource*>*>(user), image);
}

}  // namespace

int qv_Material_ForEachTexture(const QV::Material* material, qvMaterialTextureVisitor visitor, void* user) {
    if (!material || !visitor) return 0;
    // The flag decides here, not whether the table is empty, so for some materials this can visit
    // other images than MaterialImages gathers.
    if (material->mFlags & QV::kMaterialFlag_OldStyle) {
        int offset = 0;
        for (const QV::MaterialLayer& layer : material->GetLayers()) {
            visitor(layer.image, offset, user);
            // Advances for layers without an image too, so the offset always identifies the layer:
            // the third layer is reported at 80 whatever the first two hold.
            offset += kLayerRecordBytes;
        }
        return 0;
    }
    for (const auto& entry : material->GetTextures().entries) visitor(entry.object, -1, user);
    return 0;
}

void qv_Material_CollectTextures(const QV::Material* material, std::vector<QV::Graphics::GpuResource*>& list) {
    qv_Material_ForEachTexture(material, CollectImage, &list);
}

void qv_Model_CollectMaterials(const QV::Model* model, std::vector<QV::Material*>& list) {
    qv_Model_GatherMaterials(model, list);
}

void qv_Lump_CollectMaterial(const QV::Lump* lump, std::vector<QV::Material*>& list) {
    if (lump) AddMaterial(list, lump->GetMaterial());
}

int qv_Lump_CollectUniqueModels(QV::Lump* root, std::vector<QV::Model*>& list, qvLumpGatherFilter filter) {
    return qv_Lump_GatherModels(list, root, true, filter, nullptr);
}

void qv_Lump_CollectModels(QV::Lump* root, std::vector<qvModelWithObject>& list, bool take, qvLumpGatherFilter filter,
                           void* user) {
    // The take argument serves as the recursive switch of the walk.
    for (QV::Lump* lump : Walk(root, take, filter, user)) {
        // A non-null model implies a non-null lump->object, because GatherModelOf reads the model
        // through it. Neither pointer is referenced, so this list must not outlive the hierarchy's
        // hold on them.
        if (QV::Model* model = GatherModelOf(lump)) list.push_back({model, lump->object});
    }
}
