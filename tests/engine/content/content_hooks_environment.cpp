// The lump hooks that the material and model code install when the first material or model is made. A
// fixture that saves the whole hook table before that first one and puts it back afterwards would take
// them away from every later test of the binary (a lump would then hold its material uncounted), so that a
// test's result would hang on which test ran first: they are installed before the first test.
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"

#include <gtest/gtest.h>

namespace {

class ContentLumpHooks : public ::testing::Environment {
public:
    void SetUp() override {
        qv_Material_InstallLumpHooks();
        qv_Model_InstallLumpHooks();
    }
};

[[maybe_unused]] ::testing::Environment* const kContentLumpHooks =
    ::testing::AddGlobalTestEnvironment(new ContentLumpHooks);

}  // namespace
