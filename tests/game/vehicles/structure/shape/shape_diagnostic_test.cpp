// The shape diagnostics: collision forms shown by group, driver boxes shown as nine-point shapes with the
// translucent diagnostic material, and the failures that leave nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "game/vehicles/structure/model/CDriverBox.h"
#include "game/vehicles/structure/shape/ShapeDiagnostic.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

int Children(const QV::Lump* lump) { return QV::Lump::GetChildCount(lump); }

// Fixture for both tests. It adds a replaceable source for the diagnostic material and a helper
// that builds driver boxes in the structure owned by the base fixture.
class ShapeDiagnosticTest : public StructureTest {
protected:
    void TearDown() override {
        // The supplier lambda captures this fixture, so it is unhooked first. A lookup after the
        // fixture is gone would otherwise write into a destroyed vector.
        qv_Content_SetDefaultMaterialSupplier(nullptr);
        for (QV::Material* material : supplied) qv_Material_Release(material);
        StructureTest::TearDown();
    }
    // The diagnostic material is found by the content system; the tests supply one.
    void SupplyMaterial() {
        qv_Content_SetDefaultMaterialSupplier([this](const char* name) {
            auto* material = new QV::Material(name);
            // The extra reference keeps the material alive for the checks whatever the display
            // does with its own; TearDown gives it back.
            supplied.push_back(qv_Material_AddRef(material));
            return material;
        });
    }
    void AddBox(int points) {
        // The index equals the current count, so this relies on GetDriverBox making the box one
        // past the last.
        CDriverBox* box = Structure().GetDriverBox(Structure().GetDriverBoxCount());
        box->anchors.resize(static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) {
            // The low three bits of i pick a corner of the unit cube: 5 gives (1, 0, 1) and 7
            // gives (1, 1, 1). Point 8 has none of these bits set, so it falls on (0, 0, 0), the
            // same place as point 0.
            box->anchors[static_cast<std::size_t>(i)].primaryCurrent = {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                                                        static_cast<float>((i >> 2) & 1)};
        }
    }
    std::vector<QV::Material*> supplied;
};

TEST_F(ShapeDiagnosticTest, FormsShowByGroupAndNeverWhenDisabled) {
    QV::Lump* car = AddLump("body");
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    struct FormCase {
        std::uint16_t group;
        bool disabled;
    };
    // The last form repeats the first one's group, so the disabled flag alone sets the two apart.
    const FormCase forms[] = {{0, false}, {0x7FFF, false}, {5, false}, {0, true}};
    for (const FormCase& f : forms) {
        qvForm* form = qv_Form_CreateBoxFromBounds({{0, 0, 0}, {1, 1, 1}});
        form->collision_member_flags = f.group;
        form->disabled = f.disabled ? 1 : 0;
        shape->AppendForm(form);
        form->Release();  // the shape holds it now
    }
    qv_Lump_CreatePhysics(car, shape, nullptr);
    shape->Release();
    ShapeDiagnostic diagnostic(car);
    struct ModeCase {
        std::uint16_t group;
        int shown;
    };
    for (const ModeCase& m : {ModeCase{0x7FFF, 2}, ModeCase{0xFFFB, 1}, ModeCase{0xFFFE, 1}}) {
        diagnostic.ShowCollisionShape(m.group);
        ASSERT_NE(diagnostic.diagnosticLump, nullptr);
        EXPECT_EQ(diagnostic.diagnosticLump->parent, car);
        EXPECT_EQ(Children(diagnostic.diagnosticLump), m.shown) << std::hex << m.group;
        EXPECT_EQ(Children(car), 1) << "the previous display was removed";
    }
    diagnostic.Hide();
    EXPECT_EQ(diagnostic.diagnosticLump, nullptr);
    EXPECT_EQ(Children(car), 0);
    // This lump never gets physics, so there is no collision shape to read and no display lump may
    // appear.
    ShapeDiagnostic bodiless(AddLump("no body"));
    bodiless.ShowCollisionShape(0x7FFF);
    EXPECT_EQ(bodiless.diagnosticLump, nullptr);
}

TEST_F(ShapeDiagnosticTest, DriverBoxesAreNinePointShapesOrNothing) {
    QV::Lump* car = AddLump("body");
    ShapeDiagnostic diagnostic(car);
    // The box has its full nine points, so the missing material is the only reason left for the
    // refusal.
    AddBox(9);
    EXPECT_FALSE(diagnostic.ShowDriverBoxes(&Structure())) << "without the material";
    EXPECT_EQ(Children(car), 0);
    Structure().driverBoxes.clear();
    SupplyMaterial();
    EXPECT_FALSE(diagnostic.ShowDriverBoxes(&Structure())) << "no driver boxes";
    // The list was emptied above, which makes this the first box, the one whose point count is
    // tested here.
    AddBox(8);
    EXPECT_FALSE(diagnostic.ShowDriverBoxes(&Structure())) << "a first box of eight points";
    EXPECT_EQ(Children(car), 0) << "nothing is left behind";

    // The eight-point box has to go, or it would still stand first and the call would be refused
    // again.
    Structure().driverBoxes.clear();
    AddBox(9);
    AddBox(9);
    ASSERT_TRUE(diagnostic.ShowDriverBoxes(&Structure()));
    ASSERT_NE(diagnostic.diagnosticLump, nullptr);
    EXPECT_EQ(Children(diagnostic.diagnosticLump), 2);
    const QV::Model* model = diagnostic.diagnosticLump->GetChild(0)->GetObject()->AsModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr);
    EXPECT_EQ(model->appData->vertices.size(), 9u);
    // A closed surface of triangles over nine points has 2 * 9 - 4 = 14 faces.
    ASSERT_EQ(model->appData->faces.size(), 14u);
    // Anchor 7 was placed at (1, 1, 1), so its z of 1 shows up again at the same vertex index.
    EXPECT_EQ(model->appData->vertices[7].position.z, 1.0f);
    EXPECT_EQ(model->appData->faces[8].vertices[2], 8) << "the pyramid toward point 8";
    // Calling back() on an empty vector is undefined, hence the assert. The last entry is the
    // material supplied most recently, even if earlier refused calls had asked for one too.
    ASSERT_FALSE(supplied.empty());
    EXPECT_FLOAT_EQ(supplied.back()->mDiffuseColour[3], 0.5f) << "half opaque";
    EXPECT_EQ(supplied.back()->mFlags & QV::kMaterialFlag_DoubleSided, 0u);
}

}  // namespace
