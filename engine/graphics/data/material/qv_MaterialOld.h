// Old binary material files (".MTL"): the format materials were stored in before MT2, written by tool
// versions 2.3, 3.0-3.2, 4.0-4.7, 5.0 and the current 5.1. LoadThisMaterial reads one file image into an
// old material record (colours, flags, substance, up to 255 texture layers) and loads the textures of the
// first eight layers; the material load turns the record into a QV::Material on the "MTL_emulation"
// effect (qv_Material_LoadOldFile), and qv_Material_WriteOldFile writes a material back as a 5.1 file.
//
// Layout (little-endian, packed). Every file starts with a u16 version, major in the high byte:
//
//   2.3  (66 bytes)   name0 char[16] @2, name1 char[16] @18, old flags @34, code @38, mode0 @42,
//                     mode1 @46, colour % 3 x u8 @50, diffuse % 3 x u8 @53, factor % u8 @61, value @62
//   3.0, 3.1 (148)    names char[32] @2/@34/@66, old flags @98, per layer (code, factor, mode) @102+12i,
//                     colour % @138, diffuse % @141, value @144
//   3.2 - 5.1         u32 layer count @2 (low byte used), layer records from @6, then a trailer whose
//                     fields grow with the version (see the reader)
//
// Layer records: 3.2 (44 bytes) char[32] name, code, factor, mode; 4.0/4.1 (47) adds address U, V and
// option2 bytes; 4.2-4.4 (48) adds a bit byte; 4.5-4.7 (62) name, code, factor, mode, param0-2, address
// U, V, option2, option0, option1, bits; 5.0/5.1 a u32 name length n, the name padded with zeros to a
// multiple of four, then the 4.5 fields (and in 5.1 one more byte for flags2).
//
// Outside data: every field is read through the bounded cursor. A file that ends inside its version's
// content stops there, is logged "LoadThisMaterial::Truncated material file '%s'" and gives 30 (not fully
// loaded): whatever was read stays. A fixed name field without a terminator, a 5.x name of 255 bytes or
// more and a texture path of 512 characters or more leave the layer without a texture, logged like a
// texture that does not load.
//
// Threads: a load runs on whichever thread loads the material; each load has its own record. The list of
// live records is changed under its lock and the record's count is interlocked.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/model/qv_Material.h"

namespace QV {
class MaterialContext;
}

// Results of LoadThisMaterial.
inline constexpr int kQvOldMaterial_Current = 0;    // a 5.1 file
inline constexpr int kQvOldMaterial_Converted = 59; // an older version
inline constexpr int kQvOldMaterial_TooNew = 30;    // a newer version, or a truncated file
inline constexpr std::uint16_t kQvOldMaterialVersion = 0x0501;
// Layers whose textures are loaded and copied into the material; later layers keep their defaults.
inline constexpr int kQvOldMaterialTextureLayers = 8;
// Texture paths are kept in buffers of this many characters, terminator included.
inline constexpr std::size_t kQvOldMaterialPathChars = 512;
// 5.x texture names hold at most 254 bytes.
inline constexpr std::uint32_t kQvOldMaterialNameBytes = 255;
// The packed word every record starts with: 0xBF00 plus the integer part of 255 x cos(7.5 degrees).
inline constexpr std::uint16_t kQvOldMaterialPackedWord = 0xBFFC;
// Layer flags the first layer always carries.
inline constexpr std::uint8_t kQvOldMaterialFirstLayerFlags = 0x60;

// One old material file read into memory, before it becomes a QV::Material.
struct qvOldMaterial {
    std::uint32_t reserved = 0;
    std::int32_t substance = 0;
    std::uint32_t flags = 0;   // material flags, converted from the file's old flags
    std::uint32_t flags2 = 0;
    std::uint16_t packedWord = 0;
    float emissive[3] = {};
    float value = 0.0f;
    float diffuse[3] = {};
    std::uint8_t byteValue = 0;
    std::uint8_t layerCount = 0;
    float specular[3] = {};
    float specularPower = 0.0f;
    std::vector<QV::MaterialLayer> layers;  // layerCount records; each holds a reference on its image
    std::uint32_t oldValue = 0;
    std::uint32_t surfaceFlags = 0;
    std::atomic<std::int32_t> referenceCount{1};
    std::uint32_t nameHash = 0;
    std::string name;            // the path without its four-character extension
    std::size_t shortName = 0;   // offset into name of the part after the last backslash
    qvOldMaterial* next = nullptr;  // a chained record, released with this one
};

// A record for path (count 1, listed): the name is the path without a trailing ".xxx".
qvOldMaterial* qv_OldMaterial_Create(const char* path);
// Drops one reference; the last one releases the chained record, the layers with their images and the
// record, which leaves the list.
void qv_OldMaterial_Release(qvOldMaterial* record);
// The number of live records.
int qv_OldMaterial_CountLive();
// Reads a u32 of old flags at the cursor (which moves past it) and returns the material flags it stands for.
std::uint32_t qv_OldMaterial_ConvertFlags(const std::uint8_t*& cursor);
// The same conversion of a value already read.
std::uint32_t qv_OldMaterial_ConvertFlagWord(std::uint32_t oldFlags);
// The emissive colour the files before 4.7 derive from their colour: (c - 0.5) x 2 when red is at least
// one half, else black.
void qv_OldMaterial_SetEmissiveFromColour(qvOldMaterial* record, float red, float green, float blue);
// Address bytes: 1 to 5 unchanged, anything else -1 (or 0).
int qv_OldMaterial_MapAddress(int value);
int qv_OldMaterial_MapAddressOrZero(int value);

// Reads one old material file image into the record and loads the textures of its first eight layers
// through the context. folder: where the textures of 2.3 to 3.1 files are (joined with a backslash).
// Returns kQvOldMaterial_Current, _Converted or _TooNew; the version read goes to outVersion when given.
int LoadThisMaterial(qvOldMaterial* record, const char* folder, const void* data, std::size_t size,
                     std::uint16_t* outVersion, const QV::MaterialContext* context);

// Fills the material from old material file bytes: old-style layers on the "MTL_emulation" effect, the
// default texture and the first two layers' images bound, the record's colours and flags. A newer or
// truncated file marks the material not fully loaded (0xC00), an older one converted (0x1400). The
// textures of 2.3 to 3.1 files are looked for in the path's folder. Returns true.
bool qv_Material_LoadOldFile(QV::Material* material, const char* path, const void* data, std::size_t size,
                             const QV::MaterialContext* context);

// Results of qv_Material_WriteOldFile.
inline constexpr int kQvMaterialWrite_Ok = 0;
inline constexpr int kQvMaterialWrite_CannotCreate = 20;
inline constexpr int kQvMaterialWrite_NotLoaded = 30;
inline constexpr int kQvMaterialWrite_BuiltIn = 35;

// Writes the material as a 5.1 old material file at path (".MTL" appended unless it ends so, in any case).
// 35 for the two built-in materials, 30 for a material not fully loaded, 20 when the file cannot be
// created (or the path has 512 characters or more); with keepExisting an existing file is left as it is
// (0). The emissive colour is written in display gamma, so that reading the file back gives it again.
int qv_Material_WriteOldFile(const QV::Material* material, const char* path, bool keepExisting);
