// Mesh part records: shared and cloned materials on copy, release, clear and the vertex format.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_MeshPart.h"

#include <gtest/gtest.h>

namespace qv_mesh_part_test {

TEST(MeshPart, CopiesShareOrCloneTheMaterialAndReleaseTheOldOne) {
    QV::Material* paint = new QV::Material("paint");
    QV::Material* old = new QV::Material("old");
    QV::ModelPart source;
    source.material = paint;
    // The part gives a reference back in qv_MeshPart_Release, so the test takes one for it when it
    // sets the pointer by hand.
    paint->AddRef();
    source.list.indices = {0, 1, 2};
    source.flags = 0x1;
    source.radius = 2.0f;
    QV::ModelPart shared;
    shared.material = old;
    old->AddRef();
    qv_MeshPart_CopyFrom(&shared, source, 0);
    EXPECT_EQ(shared.material, paint);
    // One reference each for the test, source and shared.
    EXPECT_EQ(paint->GetRefCount(), 3);
    EXPECT_EQ(old->GetRefCount(), 1) << "the old material was released";
    EXPECT_EQ(shared.list.indices.size(), 3u);
    EXPECT_EQ(shared.radius, 2.0f);
    QV::ModelPart own;
    qv_MeshPart_CopyFrom(&own, source, kQvMeshPartCopy_UniqueMaterial);
    ASSERT_NE(own.material, nullptr);
    EXPECT_NE(own.material, paint);
    EXPECT_EQ(own.material->GetName(), "paint");
    // Still 3: own holds a clone, not another reference to paint.
    EXPECT_EQ(paint->GetRefCount(), 3);

    // Clear empties the index list and drops flag 0x1, which source was given above.
    qv_MeshPart_Clear(&shared);
    EXPECT_TRUE(shared.list.indices.empty());
    EXPECT_EQ(shared.flags & 0x1, 0u);
    for (QV::ModelPart* part : {&source, &shared, &own}) {
        qv_MeshPart_Release(part);
        EXPECT_EQ(part->material, nullptr);
    }
    // Only the test's own reference is left, and the two calls below give back those on paint and
    // old.
    EXPECT_EQ(paint->GetRefCount(), 1);
    paint->Release();
    old->Release();
}

// The stride of 16 follows from the format passed in; the test never sets it itself.
TEST(MeshPart, TheVertexFormatBringsItsStride) {
    QV::ModelPart part;
    qv_MeshPart_SetVertexFormat(&part, 0x804);
    EXPECT_EQ(part.vertexFormat, 0x804u);
    EXPECT_EQ(part.vertexStride, 16u);
    EXPECT_EQ(part.inputLayout, 0u);
}

}  // namespace qv_mesh_part_test
