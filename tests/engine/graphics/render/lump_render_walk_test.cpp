// The render walk of a lump subtree: visiting order, world matrices from the parents, disabled
// subtrees, and the per-model step.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/render/qv_LumpRenderWalk.h"
#include "engine/maths/vector/qv_Matrix.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_stepped;

void RecordStep(QV::Model*, QV::Lump* lump, QV::RenderContext*, QV::Renderer*) { g_stepped.emplace_back(lump->name); }

qvM34 Translation(float x, float y, float z) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// root - a (a1 (a1x), a2) - b (b1); every lump carries the model except b, and each is moved along x by
// its depth with a quarter turn at a, so a wrong product order shows in the translations.
class RenderWalk : public testing::Test {
protected:
    void SetUp() override {
        g_stepped.clear();
        model = new QV::Model("walked");
        root = new QV::Lump("root");
        for (const char* name : {"a", "a1", "a1x", "a2", "b", "b1"}) lumps[name] = new QV::Lump(name);
        lumps["root"] = root;
        root->AppendChild(lumps["a"]);
        root->AppendChild(lumps["b"]);
        lumps["a"]->AppendChild(lumps["a1"]);
        lumps["a"]->AppendChild(lumps["a2"]);
        lumps["a1"]->AppendChild(lumps["a1x"]);
        lumps["b"]->AppendChild(lumps["b1"]);
        for (auto& [name, lump] : lumps) {
            if (name != "b") lump->SetObject(model);
            lump->flags |= QV::Lump::ACTIVE;
            lump->flags &= ~QV::Lump::MATRIX_CHANGED;
            lump->localMatrix = Translation(1.0f, 0.0f, 0.0f);
        }
        // a turns a quarter about z: its children's x offsets become y offsets.
        qvM34& a = lumps["a"]->localMatrix;
        a.m[0][0] = 0.0f;
        a.m[0][1] = 1.0f;
        a.m[1][0] = -1.0f;
        a.m[1][1] = 0.0f;
        root->worldMatrix = Translation(10.0f, 0.0f, 0.0f);
    }
    void TearDown() override {
        delete root;
        model->Release();
    }
    QV::Model* model = nullptr;
    QV::Lump* root = nullptr;
    std::map<std::string, QV::Lump*> lumps;
};

TEST_F(RenderWalk, VisitsParentsFirstInSiblingOrderWithWorldFromTheParent) {
    EXPECT_EQ(qv_Lump_RenderWalk(root, nullptr, nullptr, RecordStep), nullptr);
    EXPECT_EQ(g_stepped, (std::vector<std::string>{"root", "a", "a1", "a1x", "a2", "b1"})) << "b has no model";
    EXPECT_FALSE(root->flags & QV::Lump::MATRIX_CHANGED) << "the root has no parent to take a world from";
    for (const char* name : {"a", "a1", "a1x", "a2", "b", "b1"}) {
        const QV::Lump* lump = lumps[name];
        EXPECT_TRUE(lump->flags & QV::Lump::MATRIX_CHANGED) << name;
        qvM34 expected;
        qv_M34_Mul(&expected, lump->localMatrix, lump->parent->worldMatrix);
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col < 3; ++col) EXPECT_FLOAT_EQ(lump->worldMatrix.m[row][col], expected.m[row][col]) << name;
        }
    }
    // Rows as vectors: a1 = its offset turned by a, then a's place (11 + (0, 1)).
    EXPECT_FLOAT_EQ(lumps["a1"]->worldMatrix.m[3][0], 11.0f);
    EXPECT_FLOAT_EQ(lumps["a1"]->worldMatrix.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(lumps["a1x"]->worldMatrix.m[3][1], 2.0f);
}

TEST_F(RenderWalk, ADisabledLumpSkipsItsSubtreeAndTheWalkGoesOn) {
    const struct {
        const char* disabled;
        std::vector<std::string> stepped;
    } cases[] = {
        {"a1", {"root", "a", "a2", "b1"}},        // its next sibling follows
        {"a2", {"root", "a", "a1", "a1x", "b1"}},  // the sibling found by climbing follows
        {"b1", {"root", "a", "a1", "a1x", "a2"}},  // the last lump: the walk ends
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.disabled);
        g_stepped.clear();
        for (auto& [name, lump] : lumps) lump->flags = (lump->flags | QV::Lump::ACTIVE) & ~QV::Lump::MATRIX_CHANGED;
        lumps[each.disabled]->flags &= ~QV::Lump::ACTIVE;
        EXPECT_EQ(qv_Lump_RenderWalk(root, nullptr, nullptr, RecordStep), nullptr);
        EXPECT_EQ(g_stepped, each.stepped);
        EXPECT_FALSE(lumps[each.disabled]->flags & QV::Lump::MATRIX_CHANGED);
    }
}

TEST_F(RenderWalk, StartsAndEndsWithinTheGivenSubtree) {
    EXPECT_EQ(qv_Lump_RenderWalk(lumps["a1"], nullptr, nullptr, RecordStep), nullptr);
    EXPECT_EQ(g_stepped, (std::vector<std::string>{"a1", "a1x"})) << "a1's sibling a2 is not part of its subtree";
    EXPECT_EQ(qv_Lump_RenderWalk(nullptr, nullptr, nullptr, RecordStep), nullptr);
    g_stepped.clear();
    lumps["a"]->flags &= ~QV::Lump::ACTIVE;
    EXPECT_EQ(qv_Lump_RenderWalk(lumps["a"], nullptr, nullptr, RecordStep), lumps["a"]) << "a disabled start is handed back";
    EXPECT_TRUE(g_stepped.empty());
}

}  // namespace
