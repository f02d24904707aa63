// What the model library asserts of the indices and answers its callers hand it: a face of the model, a
// corner of a triangle, room for every answer. Each broken rule in a child of its own: a process reports
// only its first fatal error.
#include <gtest/gtest.h>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>

namespace {

using QV::Model;

TEST(ModelContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"the corners of a face past the model's last",
         [] {
             Model* model = qv_Model_Create(3, 2, nullptr, "two faces", 0);
             std::uint32_t corners[3];
             qv_Model_GetFaceIndices(model, 2, corners);
         },
         "a face of the model"},
        {"a fourth corner of a triangle",
         [] {
             Model* model = qv_Model_Create(3, 1, nullptr, "one face", 0);
             (void)qv_Model_GetCornerUV(model, 0, 3);
         },
         "a corner of a triangle"},
        {"a vertex read into no record",
         [] {
             Model* model = qv_Model_Create(3, 1, nullptr, "one face", 0);
             qv_Model_GetVertex(model, 0, nullptr);
         },
         "a vertex record for the answer"},
        {"a sort of a negative count of indices",
         [] { qv_Model_SortVertexIndices(nullptr, nullptr, 0.0f, -1); }, "count indices into the positions"},
    });
}

TEST(ModelContracts, TheLastFaceIsAFaceOfTheModel) {
    Model* model = qv_Model_Create(3, 2, nullptr, "two faces", 0);
    for (int c = 0; c < 3; ++c) model->appData->faces[1].vertices[c] = 2 - c;
    std::uint32_t corners[3] = {};
    qv_Model_GetFaceIndices(model, 1, corners);
    EXPECT_EQ(corners[0], 2u);
    EXPECT_EQ(corners[2], 0u);
    model->Release();
}

}  // namespace
