// Environment geometry built in code: a square ground mesh raised from an 8-bit height map and textured
// with "GroundMatt" (optionally modulated by a second texture), and skyboxes, inward-facing cubes of
// half-size 50 whose six sides carry the materials "skybox0" .. "skybox5", all showing one image or each
// its own image file.
//
// Height map: raw bytes, one unsigned height per sample, rows one after another, no header; an N x N grid
// for N = the integer part of the square root of the file size (surplus bytes are ignored). The grid's
// spacing is S / N, so it spans -S/2 .. S/2 - S/N on X and Z; heights are byte x Hs / 255.
//
// Every builder makes its model with the protocol of the procedural models (qv_ModelPrimitives.h): null
// with last error 14 when the model cannot be had, finalised with every pass but 0x40. The skyboxes set
// their own corner colours (0xFF7F7F7F) instead of taking them from the materials.
//
// Ownership: the caller holds the model's one reference. The materials made here are held by the
// model's render parts (and, for the six-file skybox, by the caller's output list when one is given).
//
// Threads: the loading thread; images are loaded through a temporary content context.
#pragma once

#include <cstdint>
#include <vector>

class qvImage;
namespace QV {
class Material;
class Model;
}  // namespace QV

// The flag-word bits the skybox materials get.
inline constexpr std::uint32_t kQvSkyboxMaterialFlags = 0x40008000u;
// The flag-word bit a two-layer ground material gets (and the lit bit 0x80 it loses).
inline constexpr std::uint32_t kQvGroundSecondLayerFlag = 0x40000000u;
// Characters per name in the six-file skybox's block.
inline constexpr int kQvSkyboxFileNameChars = 32;

// The ground of the height-map file (N² vertices, 2(N - 1)² faces). Null without touching the last error
// when the file cannot be opened; null with last error 30 for a map of fewer than 4 bytes (no grid).
QV::Model* qv_Model_CreateGround(const char* name, const char* heightMapFile, const char* secondTextureFile,
                                 const char* textureFile, float size, float heightScale);
// A skybox whose six materials show the image (8 vertices, 12 faces).
QV::Model* qv_Model_CreateSkybox(const char* name, qvImage* image);
// A skybox whose side s shows the image file at files + 32 s (six names of 32 characters each, or null
// for no images), each side tessellated into 2 x 25 faces. With an output list, it is replaced by the six
// materials, each with a reference of the list's.
QV::Model* qv_Model_CreateSkyboxFromFiles(const char* name, const char* files, std::vector<QV::Material*>* materials);
