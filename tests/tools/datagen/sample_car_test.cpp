// The sample car: the checked-in object files and models are what the generator makes, and the car's
// object file loads with its models through the content system from the sample's content folder; the
// benchmark's cars are copies of it.
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/tools/datagen/datagen_test_support.h"
#include "tools/datagen/qv_SampleCar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using qv_datagen_test::kContentRoot;

class SampleCar : public qv_datagen_test::SampleDataTest {};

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

TEST_F(SampleCar, TheCarLoadsWithTheGeometryOfItsParts) {
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(kContentRoot.c_str(), "", true, 1), 0);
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

}  // namespace
