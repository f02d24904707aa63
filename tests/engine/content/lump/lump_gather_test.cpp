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
    // The new model carries its creator's reference, which passes to the caller; Child hands it on
    // to a lump.
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    model->geometry->parts.resize(1);
    model->geometry->parts[0].material = material;
    // The part keeps a raw pointer, so its reference must be counted by hand here. The test's own
    // reference stays separate and is given back with the Release at the end of each test.
    material->AddRef();
    return model;
}

// Takes over the caller's reference to the model. A null model leaves a plain lump without an
// object. The parent owns the child from the append on, so the tests never delete it themselves.
Lump* Child(Lump* parent, const char* name, QV::Model* model) {
    Lump* child = new Lump(name);
    parent->AppendChild(child);
    if (model) {
        child->SetObject(model);
        // SetObject has taken a reference of its own, so dropping the creator's leaves the lump as
        // the holder and the model goes when the lump does.
        model->Release();
    }
    return child;
}

// Skips lumps by their name's first letter: 's' the subtree, 'l' the lump alone.
int ByName(Lump* lump, void*) {
    // A lump may have no name, and this has to be settled before the first letter is read below.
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
        // The root lives in an inner scope so that the lumps and their models are gone before the
        // test drops its own references to the material and the images.
        Lump root("root");
        Child(&root, "a", PartModel("a", steel));
        Child(&root, "b", PartModel("b", steel));
        std::vector<QV::Graphics::GpuResource*> images;
        // Both models draw with steel, so its two images are met twice in the walk, yet the result
        // is 2 and not 4. They come out in the order of texture slots 1 and 2.
        EXPECT_EQ(qv_Lump_GatherImages(images, &root, true, nullptr, nullptr), 2);
        EXPECT_EQ(images, (std::vector<QV::Graphics::GpuResource*>{imageA, imageB}));
        // Read while the list still holds its reference, so releasing the list must lower the
        // count by exactly one, however many the material accounts for.
        const int held = imageA->GetRefCount();
        qv_Gather_Release(images);
        EXPECT_EQ(imageA->GetRefCount(), held - 1);
        EXPECT_TRUE(images.empty());

        std::vector<QV::Material*> materials;
        EXPECT_EQ(qv_Lump_GatherMaterials(materials, &root, true, nullptr, nullptr), 1);
        EXPECT_EQ(materials[0], steel);
        qv_Gather_Release(materials);

        // The set is filled from one material directly, without a lump walk, and unlike the
        // vectors above it is not passed to qv_Gather_Release.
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
        // "lone" is passed over but its child is still visited, and "under-lone" begins with 'u',
        // so it is taken. "under-sub" would be taken by its name too, but the walk never gets
        // below "sub".
        EXPECT_EQ(qv_Lump_GatherModels(models, &root, true, ByName, nullptr), 1);
        EXPECT_STREQ(models[0]->name, "under-lone") << "1 skips only the lump, 2 the whole subtree";
        qv_Gather_Release(models);
        // Without a filter all four models come out; the root adds nothing, as it has no object.
        // The vector is empty again at this point because the release above cleared it.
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
        // Two references are at stake: the one held by the model's part and the one held by the
        // lump's own material. Both must leave a and arrive at b, hence the difference of 2 on
        // each side below.
        const int aBefore = a->GetRefCount();
        const int bBefore = b->GetRefCount();
        qv_Lump_ReplaceMaterialsWithOwn(&root, {a}, {b});
        EXPECT_EQ(child->GetMaterial(), b);
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, b);
        EXPECT_EQ(a->GetRefCount(), aBefore - 2);
        EXPECT_EQ(b->GetRefCount(), bBefore + 2);

        // Without the own materials only the models change.
        qv_Lump_ReplaceMaterials({b}, &root, {a});
        // In this call the old materials come first and the new ones last, with the root in
        // between. The part goes from b back to a, while the lump's own material stays b.
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, a);
        EXPECT_EQ(child->GetMaterial(), b);
    }
    a->Release();
    b->Release();
}

TEST(LumpGather, EntriesSetsAndTheLumpsOwnMaterialsOverTheWholeWalk) {
    auto* image = new QV::Graphics::GpuResource();
    auto* paint = new QV::Material("paint");
    auto* glass = new QV::Material("glass");
    paint->SetTexture(0, image);
    {
        Lump root("root");
        root.SetMaterial(glass);
        Lump* body = Child(&root, "body", PartModel("body", paint));
        QV::Model* bodyModel = body->GetObject()->GetModel();
        // The name begins with 's', so with ByName this lump and its glass part drop out, while
        // the calls without a filter find them.
        Lump* sub = Child(&root, "sub", PartModel("sub", glass));

        std::vector<QV::ModelPart*> entries;
        EXPECT_EQ(qv_Lump_GatherMaterialEntries(entries, &root, true, ByName, nullptr), 1);
        // An entry is the address of a part inside the model's own vector, so it holds good only
        // while the model lives and its parts are not resized.
        EXPECT_EQ(entries[0], &bodyModel->geometry->parts[0]);
        EXPECT_EQ(qv_Lump_GatherMaterialEntryList(entries, &root, true, nullptr, nullptr), 2) << "each entry once";
        const int paintHeld = paint->GetRefCount();
        entries.clear();  // entries carry no reference
        EXPECT_EQ(paint->GetRefCount(), paintHeld);

        // The part materials first, then the lumps' own; the image set reaches through every material.
        std::vector<QV::Material*> materials;
        // The walk meets paint on body and glass on sub. The root's own glass is then already in
        // the list, so the count stays at 2.
        EXPECT_EQ(qv_Lump_GatherPartMaterials(&root, materials), 2);
        EXPECT_EQ(materials, (std::vector<QV::Material*>{paint, glass}));
        qv_Gather_Release(materials);
        std::set<QV::Graphics::GpuResource*> set;
        // Paint has the single image and glass has none, so two materials yield one image.
        EXPECT_EQ(qv_Lump_GatherImageSet(&root, set, nullptr), 1);
        EXPECT_EQ(paint->GetRefCount(), paintHeld) << "the materials it went through are given back";

        std::vector<QV::Model*> models;
        EXPECT_EQ(qv_Lump_GatherModelVector(models, &root, ByName), 1);
        std::set<QV::Graphics::GpuResource*> modelImages;
        EXPECT_EQ(qv_Models_GatherImageSet(models, modelImages), 1);
        // The entries were cleared above, so the single result is body's part alone.
        EXPECT_EQ(qv_Models_GatherMaterialEntries(models, entries), 1);
        EXPECT_EQ(qv_Models_GatherMaterials(models, materials), 1);
        qv_Gather_Release(materials);
        qv_Gather_Release(models);

        // The library's collections: the lump's own material, the models with the objects carrying them.
        qv_Lump_CollectMaterial(&root, materials);
        // The second call finds glass in the list already and adds nothing. Paint is absent
        // because it belongs to a part further down, not to the root itself.
        qv_Lump_CollectMaterial(&root, materials);
        EXPECT_EQ(materials, (std::vector<QV::Material*>{glass}));
        qv_Gather_Release(materials);
        std::vector<qvModelWithObject> pairs;
        qv_Lump_CollectModels(&root, pairs, true, nullptr, nullptr);
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0].model, bodyModel);
        EXPECT_EQ(pairs[0].object, body->GetObject());
        EXPECT_EQ(pairs[1].object, sub->GetObject());
        // The pairs are simply cleared, not passed to qv_Gather_Release as the model and material
        // vectors are.
        pairs.clear();
        qv_Lump_CollectModels(&root, pairs, false, nullptr, nullptr);
        EXPECT_TRUE(pairs.empty()) << "without take only the root, which has no model";
        EXPECT_EQ(qv_Lump_CollectUniqueModels(&root, models, nullptr), 2);
        qv_Gather_Release(models);
    }
    paint->Release();
    glass->Release();
    image->Release();
}

// Collects what the visitor sees.
struct Visits {
    std::vector<QV::Graphics::GpuResource*> images;
    std::vector<int> offsets;
};
// The user pointer must be a Visits. Images and offsets are pushed together, so equal indices in
// the two vectors belong to the same call.
void Visit(QV::Graphics::GpuResource* image, int offset, void* user) {
    static_cast<Visits*>(user)->images.push_back(image);
    static_cast<Visits*>(user)->offsets.push_back(offset);
}

TEST(MaterialCollect, OldStyleMaterialsGiveTheirLayersAndOthersTheirTable) {
    auto* a = new QV::Graphics::GpuResource();
    auto* b = new QV::Graphics::GpuResource();
    auto* old = new QV::Material("old");
    old->SetLayerCount(3);
    old->GetLayers()[0].SetImage(a);
    // Layer 1 is left without an image and layer 2 repeats the image of layer 0, which gives both
    // a gap and a duplicate to handle.
    old->GetLayers()[2].SetImage(a);
    old->SetTexture(5, b);  // an old-style material's table is not what it draws its layers with
    Visits visits;
    // The visitor is called for the empty layer as well, with a null image, so a visitor has to
    // cope with null.
    EXPECT_EQ(qv_Material_ForEachTexture(old, Visit, &visits), 0);
    EXPECT_EQ(visits.images, (std::vector<QV::Graphics::GpuResource*>{a, nullptr, a}));
    // Consecutive layers lie 40 apart, so layer 2 is reported at 2 * 40 = 80.
    EXPECT_EQ(visits.offsets, (std::vector<int>{0, 40, 80}));
    std::vector<QV::Graphics::GpuResource*> list;
    const int held = a->GetRefCount();
    qv_Material_CollectTextures(old, list);
    // Unlike the visitor, the collection drops the null and the repeat: a, null, a becomes one
    // entry with one reference.
    EXPECT_EQ(list, (std::vector<QV::Graphics::GpuResource*>{a}));
    EXPECT_EQ(a->GetRefCount(), held + 1);
    qv_Gather_Release(list);

    // With no layers left the material counts as one with a table, so the image in slot 5, ignored
    // until now, is what comes out.
    old->SetLayerCount(0);
    qv_Material_CollectTextures(old, list);
    EXPECT_EQ(list, (std::vector<QV::Graphics::GpuResource*>{b}));
    qv_Gather_Release(list);
    old->Release();
    a->Release();
    b->Release();
}
