// The display enumeration over the headless DXGI layer's hardware profile.
#include <gtest/gtest.h>

#include "engine/graphics/device/qv_DisplayEnumeration.h"
#include "platform/d3d11/qvDXGI_Enumeration.h"

namespace {

class DisplayEnumeration : public ::testing::Test {
protected:
    // The profile is process-wide, so the default is restored after each test, even one that an
    // ASSERT cut short.
    ~DisplayEnumeration() override { qvDXGI_SetProfile(qvDXGI_DefaultProfile()); }
};

TEST_F(DisplayEnumeration, AdaptersInOrderWithTheFirstPrimary) {
    qvDXGIHardwareProfile profile;
    qvDXGIAdapterDesc adapter = {};
    for (const char* name : {"First", "Second"}) {
        qvDXGI_SetDescription(&adapter, name);
        // The sum grows over the loop, 1 << 30 and then 2 << 30 bytes; push_back copied the first
        // record before the second change.
        adapter.dedicatedVideoMemory += 1ull << 30;
        profile.adapters.push_back(adapter);
    }
    qvDXGI_SetProfile(profile);
    std::vector<qvDisplayAdapter> adapters;
    EXPECT_EQ(qv_Display_EnumerateAdapters(&adapters), 0);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].description, u"First");
    EXPECT_TRUE(adapters[0].primary);
    EXPECT_EQ(adapters[1].dedicatedVideoMemory, 2ull << 30);
    EXPECT_FALSE(adapters[1].primary);
    EXPECT_EQ(adapters[1].index, 1u);
}

// A size and rate listed in several formats is one mode; the order is the order met.
TEST_F(DisplayEnumeration, ModesAreDistinctOverFormats) {
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();
    // By format, the fifth value, the order is 10, 28, 87: 800x600, then 1280x720 and 1920x1080 at
    // 60, then 1280x720 at 144. The repeat of 1280x720 at 60 is dropped, which leaves four.
    profile.modes = {{1280, 720, 60, 1, 28, 0, 0}, {1920, 1080, 60, 1, 28, 0, 0}, {1280, 720, 60, 1, 87, 0, 0},
                     {1280, 720, 144, 1, 87, 0, 0}, {800, 600, 60, 1, 10, 0, 0}};
    qvDXGI_SetProfile(profile);
    std::vector<qvDisplayMode> modes;
    EXPECT_EQ(qv_Display_EnumerateModes(&modes), 0);
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(modes[0].width, 800u);  // format 10 comes first
    EXPECT_EQ(modes[1].width, 1280u);
    EXPECT_EQ(modes[2].width, 1920u);
    EXPECT_EQ(modes[3].refreshNumerator, 144u);
    // A null list and hardware without modes give different codes.
    EXPECT_EQ(qv_Display_EnumerateModes(nullptr), kQvDisplayNoList);
    qvDXGI_SetProfile(qvDXGIHardwareProfile{});
    EXPECT_EQ(qv_Display_EnumerateModes(&modes), kQvDisplayUnsupported);
}

// The numbers are those of the default profile, as no other is set; it has one output, so display
// 1 fails.
TEST_F(DisplayEnumeration, TheDesktopIsThePrimaryDevicesCurrentMode) {
    EXPECT_EQ(qv_Display_GetPrimaryDisplayIndex(), 0);
    int width = 0, height = 0, bits = 0;
    EXPECT_TRUE(qv_Display_GetCurrentSettings(0, &width, &height, &bits));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(bits, 32);
    EXPECT_FALSE(qv_Display_GetCurrentSettings(1, &width, &height, &bits));
}

}  // namespace
