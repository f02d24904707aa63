// The DirectInput stand-in's library: found by name and entry as the real one is at run time, missing or
// refusing when a test says so, and its loads counted.
#include "platform/dinput/qvDI_Input.h"

#include <gtest/gtest.h>

namespace qvdi_library_test {

TEST(QvDILibrary, TheFactoryIsFoundByLibraryAndEntryNameOnly) {
    EXPECT_EQ(qvDI_LoadLibrary("XINPUT1_3.DLL"), nullptr);
    EXPECT_EQ(qvDI_LoadLibrary(nullptr), nullptr);
    qvDIModule* module = qvDI_LoadLibrary("dinput8.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(qvDI_GetLibraryLoads(), 1);
    EXPECT_EQ(qvDI_GetProcAddress(module, "DirectInputCreate"), nullptr);
    EXPECT_EQ(qvDI_GetProcAddress(nullptr, "DirectInput8Create"), nullptr);
    const qvDIDirectInput8CreateFn create = qvDI_GetProcAddress(module, "DirectInput8Create");
    ASSERT_NE(create, nullptr);
    qvDirectInput8* input = nullptr;
    ASSERT_EQ(create(nullptr, QVDI_VERSION, &input, nullptr), QVDI_OK);
    EXPECT_EQ(input->Release(), 0u);

    qvDI_SetFactoryRefuses(true);
    EXPECT_EQ(create(nullptr, QVDI_VERSION, &input, nullptr), QVDIERR_GENERIC);
    EXPECT_EQ(input, nullptr);
    qvDI_SetFactoryRefuses(false);
    qvDI_FreeLibrary(module);
    EXPECT_EQ(qvDI_GetLibraryLoads(), 0);

    qvDI_SetLibraryPresent(false);
    EXPECT_EQ(qvDI_LoadLibrary("DINPUT8.DLL"), nullptr);
    EXPECT_EQ(qvDI_GetLibraryLoads(), 0);
    qvDI_SetLibraryPresent(true);
}

}  // namespace qvdi_library_test
