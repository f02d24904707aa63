// The sample's window icon, "Data_Misc\resources\icon_101.ico" (data/sample/Data_Misc/resources/): the
// picture the game shows as its window's big icon, 32 x 32 at 32 bits a pixel. A red badge with a dark
// rim and a white stripe across it, its round edge smoothed into the transparent corners.
//
// The bytes depend on nothing but this code and the icon writer, and the checked-in copy under
// data/sample is compared with them by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQvSampleIconFile = "Data_Misc/resources/icon_101.ico";
inline constexpr int kQvSampleIconSide = 32;

// The icon's pixels (0xAARRGGBB, top row first).
std::vector<std::uint32_t> qv_Datagen_SampleIconPixels();
// The icon file.
std::vector<std::uint8_t> qv_Datagen_SampleIcon();
// Writes it below the sample folder; false when it cannot be written.
bool qv_Datagen_WriteSampleIcon(const std::string& sampleFolder);
