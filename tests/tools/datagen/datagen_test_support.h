// What the sample-data generator's tests share: the sample's content folder, the fixture that starts the
// file layer and the graphics data's hooks (and stops the content system a test started), and the check
// that the checked-in files are byte for byte what a generator writes into a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "tests/engine/files/files_test_support.h"

namespace qv_datagen_test {

inline const std::string kContentRoot = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

// A path below the content folder as the generators name it ("\" separated) with "/" instead.
inline std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

class SampleDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_GraphicsData_Startup();
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
};

// Runs write on a fresh folder and compares each listed file with the checked-in one.
inline void ExpectCheckedInFilesAreWhatItMakes(const std::function<bool(const std::string&)>& write,
                                               const std::vector<std::string>& files) {
    qv_files_test::TempFolder folder;
    ASSERT_TRUE(write(folder.Path()));
    for (const std::string& file : files) {
        const std::string made = qv_files_test::ReadBytes(folder.Path() + "/" + Slashed(file));
        EXPECT_FALSE(made.empty()) << file;
        EXPECT_EQ(made, qv_files_test::ReadBytes(kContentRoot + "/" + Slashed(file))) << file << ": run datagen data/sample";
    }
}

}  // namespace qv_datagen_test
