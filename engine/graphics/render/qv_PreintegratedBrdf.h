// The renderer's environment-BRDF image "preintegrated_env_brdf" (bound as "Env_BRDF"), made from the
// built-in 128 x 128 split-sum table, and the engine's writer of that table as a source header. The
// table itself is written at build time by tools/brdfgen, with the integration of
// qv_PreintegratedBrdfTable.h.
#pragma once

#include <cstdint>

class qvImage;

namespace QV::Graphics {

inline constexpr const char* kQvBrdfImageName = "preintegrated_env_brdf";
// Image flags of the table: GPU only, no mips, kept uncompressed.
inline constexpr std::uint32_t kQvBrdfImageFlags = 7;

// The built-in table (128 x 128 x 2 values, row by row).
const std::uint16_t* qv_Brdf_BuiltInTable();

// Creates the image and fills it row by row through a lock; null (nothing kept) when it cannot be made
// or locked. The caller owns the reference.
qvImage* CreatePreintegratedBrdfImage();
// Generates the table for size N and writes it as "qv_Preintegrated.himg" in the current folder through
// the file layer; false when N < 1 or the file cannot be written.
bool WritePreintegratedBrdfHeader(int size);

}  // namespace QV::Graphics
