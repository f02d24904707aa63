// Gathering models, materials and images under a lump (each once, with a reference), the filter's three
// answers, and material replacement that moves references on models and on the lumps' own materials.
#include "engine/content/lump/qv_LumpGather.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_GpuResource.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv_lumpgather_test {

using QV::Lump;

// A model whose one part draws with the material.
QV::Model* PartModel(const char* name, QV::Material* material) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    model->geometry->parts.resize(1);
    model->geometry->parts[0].material = material;
    material->AddRef();
    return model;
}

Lump* Child(Lump* parent, const char* name, QV::Model* model) {
    Lump* child = new Lump(name);
    parent->AppendChild(child);
    if (model) {
        child->SetObject(model);
        model->Release();
    }
    return child;
}

// Skips lumps by their name's first letter: 's' the subtree, 'l' the lump alone.
int ByName(Lump* lump, void*) {
    if (!lump->name) return kQvGatherTake;
    if (lump->name[0] == 's') return kQvGatherSkipSubtree;
    if (lump->name[0] == 'l') return kQvGatherSkipLump;
    return kQvGatherTake;
}

}  // namespace qv_lumpgather_test

using namespace qv_lumpgather_test;

TEST(LumpGather, SharedMaterialsAndImagesAreGatheredOnceWithAReference) {
    auto* imageA = new QV::Graphics::GpuResource();
    auto* imageB = new QV::Graphics::GpuResource();
    auto* steel = new QV::Material("steel");
    steel->SetTexture(1, imageA);
    steel->SetTexture(2, imageB);
    {
        Lump root("root");
        Child(&root, "a", PartModel("a", steel));
        Child(&root, "b", PartModel("b", steel));
        std::vector<QV::Graphics::GpuResource*> images;
        EXPECT_EQ(qv_Lump_GatherImages(images, &root, true, nullptr, nullptr), 2);
        EXPECT_EQ(images, (std::vector<QV::Graphics::GpuResource*>{imageA, imageB}));
        const int held = imageA->GetRefCount();
        qv_Gather_Release(images);
        EXPECT_EQ(imageA->GetRefCount(), held - 1);
        EXPECT_TRUE(images.empty());

        std::vector<QV::Material*> materials;
        EXPECT_EQ(qv_Lump_GatherMaterials(materials, &root, true, nullptr, nullptr), 1);
        EXPECT_EQ(materials[0], steel);
        qv_Gather_Release(materials);

        std::set<QV::Graphics::GpuResource*> set;
        EXPECT_EQ(qv_Material_GatherImageSet(steel, set), 2);
    }
    steel->Release();
    imageA->Release();
    imageB->Release();
}

TEST(LumpGather, TheFilterSkipsALumpOrItsWholeSubtree) {
    auto* metal = new QV::Material("metal");
    {
        Lump root("root");
        Lump* lone = Child(&root, "lone", PartModel("lone", metal));
        Child(lone, "under-lone", PartModel("under-lone", metal));
        Lump* sub = Child(&root, "sub", PartModel("sub", metal));
        Child(sub, "under-sub", PartModel("under-sub", metal));
        std::vector<QV::Model*> models;
        EXPECT_EQ(qv_Lump_GatherModels(models, &root, true, ByName, nullptr), 1);
        EXPECT_STREQ(models[0]->name, "under-lone") << "1 skips only the lump, 2 the whole subtree";
        qv_Gather_Release(models);
        EXPECT_EQ(qv_Lump_GatherModels(models, &root, true, nullptr, nullptr), 4);
        qv_Gather_Release(models);
        EXPECT_EQ(qv_Lump_GatherModels(models, lone, false, nullptr, nullptr), 1) << "without recursion, the root's own";
        qv_Gather_Release(models);
    }
    metal->Release();
}

TEST(LumpGather, ReplacingWithOwnMaterialsMovesEveryReference) {
    auto* a = new QV::Material("A");
    auto* b = new QV::Material("B");
    {
        Lump root("root");
        Lump* child = Child(&root, "car", PartModel("car", a));
        child->SetMaterial(a);
        const int aBefore = a->GetRefCount();
        const int bBefore = b->GetRefCount();
        qv_Lump_ReplaceMaterialsWithOwn(&root, {a}, {b});
        EXPECT_EQ(child->GetMaterial(), b);
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, b);
        EXPECT_EQ(a->GetRefCount(), aBefore - 2);
        EXPECT_EQ(b->GetRefCount(), bBefore + 2);

        // Without the own materials only the models change.
        qv_Lump_ReplaceMaterials({b}, &root, {a});
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, a);
        EXPECT_EQ(child->GetMaterial(), b);
    }
    a->Release();
    b->Release();
}
