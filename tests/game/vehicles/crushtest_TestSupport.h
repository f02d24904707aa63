// Shared by the crush test tests: the vehicle fixture with a race whose level has a lump tree, a crush test
// controller constructed for it, and script files written into the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/crushtest/CrushTestFile.h"
#include "support/temp_folder.h"
#include "vehicle_TestSupport.h"

namespace qv_crushtest_test {

using CrushRace = qv_vehicle_test::LevelRace;

class CrushTestFixture : public qv_vehicle_test::VehicleTest {
protected:
    void SetUp() override {
        VehicleTest::SetUp();
        qv_File_Init();
        level = std::make_unique<QV::Lump>("level");
        race.level = level.get();
        Vehicles_SetRace(&race);
        controller = std::make_unique<CrushTestController>();
        CrushTest_Construct(controller.get(), nullptr);
        CrushTest_Reset(controller.get());
    }
    void TearDown() override {
        controller.reset();  // its lumps leave the level first
        Vehicles_SetRace(nullptr);
        level.reset();
        VehicleTest::TearDown();
    }
    // Writes the text as a script file and loads it; the loader's result.
    int LoadText(const std::string& xml, const char* name = "CrushTest_0.xml") {
        const std::string path = temp.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << xml;
        return CrushTest_LoadScriptFile(controller.get(), path);
    }
    const std::vector<CCrushTestObject>& Script() {
        static const std::vector<CCrushTestObject> none;
        return controller->script ? *controller->script : none;
    }

    qv_test::TempFolder temp;
    CrushRace race;
    std::unique_ptr<QV::Lump> level;
    std::unique_ptr<CrushTestController> controller;
};

}  // namespace qv_crushtest_test
