// Light files (".light", content folder "#LIGHT") and the light chunks of object files.
//
// Light record body, little-endian 32-bit words (the version word, where present, stands before it):
//
//   offset  field
//   0       kind code: 0 point, 1 directional, 2 spot (the object's first two kinds swapped)
//   4       red, green, blue, intensity (4 x f32)
//   20      range;  24 inner angle;  28 outer angle (degrees);  32 shadow near
//   36      flags without 0x200 and 0x10
//   40      shadow map width, height (u32);  48 orthographic width, height;  56 depth bias;  60 fade
//   64      cascade count, strength, shadow view near, far       (versions 2 and 3 only)
//   80      two reserved words, written 0 and 0xFF000000
//   88      gobo scale u, v;  96 gobo offset u, v
//   104     n, then n bytes of gobo name (no terminator), zero bytes to a multiple of four
//
// Versions 0 and 1 lack the four words at 64..79 (the later offsets move down by 16). A light without
// shadows writes 0, 0, 1, 1, 0, 1, 0, 0, 0, 0 in the ten words at 40..79. A light file is the version word
// 3 and a version-2 body: at least 112 bytes.
//
// Object-file chunks: "LITg" = version word; 0..2: an inline body of that version; 3 or more: u32 m, m
// bytes of the light file's name with its terminator, zero bytes to a multiple of four. "LITd" = the
// 16-byte legacy record (packed colour, range, inner and outer angle) of a directional light.
//
// Reads are bounded by the cursor: a record or name that runs past its data gives null with nothing
// made. Lights loaded by name are shared through the light library unless the context's light options
// (bit 0) ask for a private copy.
#pragma once

#include "engine/graphics/data/light/qv_Light.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/platform/qv_ByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {
class LightContext;
class Lump;
class LumpContext;
}  // namespace QV

struct qvFileHandle;

// The light-load option of a context's lightValue: the caller gets a private copy.
inline constexpr std::uint32_t kQvLightLoadUnshared = 0x1;
// The smallest light file: the version word and a version-2 body without gobo name.
inline constexpr std::size_t kQvLightFileMinBytes = 112;
inline constexpr std::uint32_t kQvLightFileVersion = 3;

std::uint32_t qv_Light_KindToFileCode(std::int32_t kind);
// The object kind of a file code, or -1 for an unknown code.
std::int32_t qv_Light_FileCodeToKind(std::uint32_t code);

// The version word and the body (the file's layout).
void qv_Light_WriteRecord(const QV::Light& light, QV::LumpWriter& out);
// qv_Light_CheckFileHeader: 3 for a file image of at least 112 bytes whose version word is 3, else 0.
std::uint32_t qv_Light_CheckFileHeader(QV::ByteCursor& cursor, std::size_t size);
// A light from a body of the given version; lump only names the light in warnings.
QV::Light* qv_Light_ReadRecord(QV::Lump* lump, QV::ByteCursor& cursor, std::uint32_t version, const QV::LightContext* context);
// A light of legacy kind 5, 6 or 7 (directional, point, spot) from the 16-byte legacy record; other kinds
// give null without reading.
QV::Light* qv_Light_ReadLegacyRecord(std::uint32_t legacyKind, QV::ByteCursor& cursor);
// The chunk of save type code (the cursor after the save type).
QV::Light* qv_Light_ReadChunk(QV::ByteCursor& cursor, std::uint32_t code, QV::Lump* lump, const QV::LightContext* context);
// The light of a light file named name, with one reference for the caller, or null.
QV::Light* qv_Light_LoadByName(const char* name, QV::Lump* lump, const QV::LightContext* context);
// Writes the light to path with its extension replaced by ".light"; false when it cannot be written.
bool qv_Light_SaveFile(const QV::Light& light, const char* path);
// Registers the "LITg" and "LITd" chunk readers and the lump hooks that read lights.
void qv_Light_InstallHooks();
