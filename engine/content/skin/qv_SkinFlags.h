// The flag word of a skinned model's pose (QV::SkinnedModel::skinFlags), one constant per bit.
//
// Playback sets these from worker jobs while the frame code reads them, so the word is atomic and every
// change is an interlocked operation; see qv_SkinnedModel.h.
#pragma once

#include <cstdint>

// Lumps drive bones through the attachment table (the bone lumps are bound).
inline constexpr std::uint32_t kQvSkin_BoneLumpsBound = 0x1;
// The wanted frame changed and the pose has not been evaluated since.
inline constexpr std::uint32_t kQvSkin_PosePending = 0x2;
// Frames are blended with the normalised linear blend instead of the spherical one.
inline constexpr std::uint32_t kQvSkin_LinearBlend = 0x4;
// The clip's root motion does not move the lump.
inline constexpr std::uint32_t kQvSkin_RootMotionOff = 0x8;
// The pose was evaluated and the palette has not been rebuilt from it.
inline constexpr std::uint32_t kQvSkin_PaletteDirty = 0x10;

// Five single bits covering 0x1F: no two meanings share a bit.
static_assert((kQvSkin_BoneLumpsBound | kQvSkin_PosePending | kQvSkin_LinearBlend | kQvSkin_RootMotionOff |
               kQvSkin_PaletteDirty) == 0x1F,
              "each skin flag has a bit of its own");
