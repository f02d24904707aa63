// The sample car: the checked-in object files and models are what the generator makes, and the car's
// object file loads with its models through the content system from the sample's content folder; the
// benchmark's cars are copies of it.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SampleCar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using qv_datagen_test::kContentRoot;

// Each loading test reads the sample's content folder through the content system.
class SampleCar : public qv_datagen_test::SampleDataTest {
protected:
    void OpenContent() {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
    }
};

TEST_F(SampleCar, CheckedInFilesAreWhatTheGeneratorMakes) {
    qv_datagen_test::ExpectCheckedInFilesAreWhatItMakes(qv_Datagen_WriteSampleCar, qv_Datagen_SampleCarFiles());
}

// The benchmark run's cars are the sample car under other names: their set-up files are the sample car's.
TEST_F(SampleCar, EachBenchmarkCarHasTheSampleCarsSetUpFiles) {
    for (const char* file : kQvSampleCarSetupFiles) {
        const std::string original = qv_files_test::ReadBytes(kContentRoot + "/Vehicles/Ironclad/" + file);
        ASSERT_FALSE(original.empty()) << file;
        for (const char* car : kQvBenchmarkCars) {
            EXPECT_EQ(qv_files_test::ReadBytes(kContentRoot + "/Vehicles/" + car + "/" + file), original)
                << car << "/" << file << ": run datagen data/sample";
        }
    }
}

// The handling file the developer console runs for Vanguard_R is the generator's, and sets the old model.
TEST_F(SampleCar, TheOldWheelHandlingFileIsWhatTheGeneratorMakes) {
    const std::string text = qv_Datagen_OldWheelHandling();
    EXPECT_EQ(qv_files_test::ReadBytes(kContentRoot + "/Vehicles/Vanguard_R/handling.cfg"), text) << "run datagen data/sample";
    EXPECT_NE(text.find("\nOldWheelModel on\n"), std::string::npos);
}

TEST_F(SampleCar, TheCarLoadsWithTheGeometryOfItsParts) {
    OpenContent();
    if (HasFatalFailure()) return;
    QV::LumpContext context;
    QV::Lump* car = QV::Lump::LoadFromFile("Vehicles\\Ironclad\\car", context);
    ASSERT_NE(car, nullptr);
    QV::Lump* body = QV::Lump::FindByName(car, "body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->object, nullptr);
    const QV::Model* model = body->object->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_GT(model->geometry->VertexCount(), 100u) << "a grid on every face, to crumple";
    EXPECT_EQ(model->boundMax.z, 1.9f);
    for (const char* name : {"bonnet", "bumper", "engine"}) {
        const QV::Lump* part = QV::Lump::FindByName(body, name);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_NE(part->object, nullptr) << name;
    }
    const QV::Lump* wheel = QV::Lump::FindByName(car, "wheel_rr");
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->localMatrix.m[3][2], -1.3f);
    EXPECT_EQ(wheel->localMatrix.m[3][1], 0.35f);
    delete car;
    QV::Lump* rim = QV::Lump::LoadFromFile("Vehicles\\WHEELS\\std_wheel\\RIM", context);
    ASSERT_NE(rim, nullptr);
    ASSERT_NE(rim->firstChild, nullptr);
    EXPECT_NE(rim->firstChild->object, nullptr);
    delete rim;
}

// The body stays in its box where the collision and the damage look (its bounds, its lowest points), with
// the cabin standing above it and the body's side cut away over each wheel, so the wheels show.
TEST_F(SampleCar, TheBodyIsShapedAboveItsBoxAndClearsTheWheels) {
    OpenContent();
    if (HasFatalFailure()) return;
    QV::LumpContext context;
    QV::Lump* car = QV::Lump::LoadFromFile("Vehicles\\Ironclad\\car", context);
    ASSERT_NE(car, nullptr);
    const QV::Lump* body = QV::Lump::FindByName(car, "body");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->object, nullptr);
    const QV::Model* model = body->object->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->boundMin.y, 0.3f);
    EXPECT_EQ(model->boundMax.y, 1.2f);
    float top = 0.0f;
    for (const qvV3& p : model->geometry->positions) {
        top = std::max(top, p.y);
        EXPECT_GE(p.y, 0.3f);
        EXPECT_GE(p.z, -2.0f);
        EXPECT_LE(p.z, 1.9f);
        // Over a wheel (its hub 1.3 from the middle, the tyre 0.35 round it) the body starts above the tyre.
        if (std::abs(std::abs(p.z) - 1.3f) < 0.35f) {
            EXPECT_GT(p.y, 0.7f) << p.z;
        }
    }
    EXPECT_GT(top, 1.5f) << "a cabin above the bonnet's line";
    delete car;
}

// Each piece of the wheel set is round about its axle (x) within its box, flattened where its box is cut
// short, in the tyre's rubber or the rim's metal.
TEST_F(SampleCar, TheWheelPiecesAreRoundInTheirOwnMaterials) {
    OpenContent();
    if (HasFatalFailure()) return;
    const struct {
        const char* piece;
        const char* material;
        float bottom;  // the box's lowest y: flat there when above the round's
        float radius;
        float centreY;
    } cases[] = {{"RIM", "rim", -0.22f, 0.22f, 0.0f},
                 {"TYRE", "tyre", -0.35f, 0.35f, 0.0f},
                 {"TYRE_PUNCTURED100", "tyre", -0.27f, 0.38f, -0.03f},
                 {"TYRE_DERIMMED", "tyre", -0.3f, 0.36f, 0.02f}};
    for (const auto& c : cases) {
        QV::LumpContext context;
        QV::Lump* root = QV::Lump::LoadFromFile((std::string("Vehicles\\WHEELS\\std_wheel\\") + c.piece).c_str(), context);
        ASSERT_NE(root, nullptr) << c.piece;
        ASSERT_NE(root->firstChild, nullptr) << c.piece;
        ASSERT_NE(root->firstChild->object, nullptr) << c.piece;
        const QV::Model* model = root->firstChild->object->GetModel();
        ASSERT_NE(model, nullptr) << c.piece;
        ASSERT_EQ(model->geometry->parts.size(), 1u) << c.piece;
        ASSERT_NE(model->geometry->parts[0].material, nullptr) << c.piece;
        // Found as the wheel folder's material file.
        EXPECT_EQ(model->geometry->parts[0].material->GetName(), std::string("Vehicles\\WHEELS\\std_wheel\\") + c.material)
            << c.piece;
        int onTheRound = 0, flat = 0;
        for (const qvV3& p : model->geometry->positions) {
            const float fromAxle = std::hypot(p.y - c.centreY, p.z);
            EXPECT_LE(fromAxle, c.radius + 1e-4f) << c.piece;
            EXPECT_GE(p.y, c.bottom - 1e-4f) << c.piece;
            if (std::abs(fromAxle - c.radius) < 1e-4f) ++onTheRound;
            if (std::abs(p.y - c.bottom) < 1e-4f && fromAxle < c.radius - 1e-3f) ++flat;
        }
        EXPECT_GE(onTheRound, 40) << c.piece << ": round, not a box";
        EXPECT_EQ(flat > 0, c.bottom > c.centreY - c.radius + 1e-3f) << c.piece;
        delete root;
    }
}

}  // namespace
