// Old binary material files: the record, the reader, the conversion into a material and the 5.1 writer.
#include "engine/graphics/data/material/qv_MaterialOld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialsState.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace {

// ---- Versions ------------------------------------------------------------------------------------------

constexpr std::uint16_t kQvVersion23 = 0x0203;
// The high byte is the major version and the low byte the minor, so 0x0405 is 4.5 and plain
// numeric comparison puts versions in order. The reader relies on this in tests such as version >=
// kQvVersion45.
constexpr std::uint16_t kQvVersion30 = 0x0300;
constexpr std::uint16_t kQvVersion31 = 0x0301;
constexpr std::uint16_t kQvVersion32 = 0x0302;
constexpr std::uint16_t kQvVersion40 = 0x0400;
constexpr std::uint16_t kQvVersion41 = 0x0401;
constexpr std::uint16_t kQvVersion42 = 0x0402;
constexpr std::uint16_t kQvVersion43 = 0x0403;
constexpr std::uint16_t kQvVersion45 = 0x0405;
constexpr std::uint16_t kQvVersion46 = 0x0406;
constexpr std::uint16_t kQvVersion47 = 0x0407;
constexpr std::uint16_t kQvVersion50 = 0x0500;

// Both sizes count the two version bytes, which Read has already consumed, hence the "- 2" where
// they are checked. For 2.3: 2 + two names of 16 + 16 bytes of flags, code and modes + 6 colour
// bytes + 5 skipped + 1 factor + 4 = 66. For 3.0 and 3.1: 2 + three names of 32 + 4 + three layers
// of 12 + 6 + 4 = 148.
constexpr std::size_t kQvSize23 = 66;
constexpr std::size_t kQvSize3x = 148;
// FixedName reads into a buffer of kQvFixedName + 1 characters, so no fixed field may be wider
// than kQvFixedName.
constexpr std::size_t kQvFixedName23 = 16;
constexpr std::size_t kQvFixedName = 32;
constexpr int kQvFixedLayers = 3;  // 2.3 to 3.1 files always describe three layers
constexpr float kQvPercent = 0.01f;
constexpr std::uint8_t kQvNoCode = 255;  // 2.3-3.1: the layer has no blend code; it becomes code 0, mode 3
constexpr std::uint8_t kQvNoCodeMode = 3;
constexpr std::uint8_t kQvMode32Plain = 6;  // 3.2: mode 6 is mode 0 with option2 set
constexpr std::uint16_t kQvAddressWrap = 1;
constexpr std::uint16_t kQvAddressClamp = 3;
constexpr int kQvAddressLast = 4;           // addresses above this (and below 1) fall back to wrap
// The two map functions let 5 through, but it lies above kQvAddressLast, so Read still turns a 5
// from a file into wrap.
constexpr int kQvAddressStoredLast = 5;

// The 4.x test is a range, so 4.4 is accepted although it has no constant of its own; it is read
// with the 4.3 layout because the next layout change is tested as >= 4.5.
bool IsKnownVersion(std::uint16_t version) {
    return version == kQvVersion23 || version == kQvVersion30 || version == kQvVersion31 ||
           version == kQvVersion32 || (version >= kQvVersion40 && version <= kQvVersion47) ||
           version == kQvVersion50 || version == kQvOldMaterialVersion;
}

// ---- Flags -----------------------------------------------------------------------------------------------

struct OldFlagBit {
    // Tested against the flag word of the file; bits that no row lists are dropped.
    std::uint32_t oldBit;
    std::uint32_t newBit;
};
constexpr OldFlagBit kQvOldFlagBits[] = {
    {0x00000001u, 0x10000000u}, {0x00000004u, 0x20000000u}, {0x00000040u, 0x04000000u},
    {0x00000080u, QV::kMaterialFlag_Marked}, {0x00000100u, 0x00000040u}, {0x00000200u, QV::kMaterialFlag_PostSortAlpha},
    {0x00000400u, QV::kMaterialFlag_Lit}, {0x00000800u, 0x40000000u}, {0x00010000u, QV::kMaterialFlag_NoSortAlpha},
    {0x00040000u, QV::kMaterialFlag_DoubleSided}, {0x00080000u, QV::kMaterialFlag_Unpickable},
    {0x00800000u, QV::kMaterialFlag_NotDrawn}, {0x02000000u, 0x08000000u},
};
// Two old bits pick one blend kind outright: the kind bits and the lit bit go, and one kind is set.
constexpr std::uint32_t kQvOldBlendA = 0x00100000u;
constexpr std::uint32_t kQvOldBlendB = 0x00008000u;
// Covers 0x10000000, 0x20000000 and 0x40000000, which the table above can also set from old bits
// 0x1, 0x4 and 0x800; an outright blend kind has to clear them first or two kinds would be set
// together.
constexpr std::uint32_t kQvBlendKinds = 0x70000000u;
constexpr std::uint32_t kQvBlendKindA = 0x40000000u;
constexpr std::uint32_t kQvBlendKindB = 0x20000000u;

// Layer bits of 4.2 and later files and the layer flags they stand for.
constexpr std::uint8_t kQvLayerBitsFrom[] = {0x01, 0x02, 0x04, 0x08};
constexpr std::uint8_t kQvLayerBitsTo[] = {0x04, 0x08, 0x10, 0x80};
constexpr std::uint8_t kQvLayerFlags2Bit = 0x01;

// Translates the first count file bits, ignoring the rest. With count 4, bits 0x05 give 0x04 |
// 0x10 = 0x14; with count 1 the same byte gives 0x04, because only bit 0 is looked at.
std::uint8_t LayerFlagsFromBits(std::uint8_t bits, int count) {
    QV_ASSERT_MSG(count >= 0 && static_cast<std::size_t>(count) <= std::size(kQvLayerBitsFrom), "one bit per layer the file can flag");
    std::uint8_t flags = 0;
    for (int i = 0; i < count; ++i)
        if (bits & kQvLayerBitsFrom[i]) flags = static_cast<std::uint8_t>(flags | kQvLayerBitsTo[i]);
    return flags;
}

// The inverse for the writer: 0x14 gives 0x05 again. Layer flags outside the four in
// kQvLayerBitsTo have no file bit and are not stored.
std::uint8_t BitsFromLayerFlags(std::uint8_t flags) {
    std::uint8_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (flags & kQvLayerBitsTo[i]) bits = static_cast<std::uint8_t>(bits | kQvLayerBitsFrom[i]);
    return bits;
}

// ---- The list of live records --------------------------------------------------------------------------

// ---- Reading ----------------------------------------------------------------------------------------------

// One texture of the reader's name table: the path to load, or the name that cannot be a path.
struct OldTextureName {
    std::string path;
    // Set for a name without a terminator or one that is too long. The path then only serves the
    // log line in LoadTextures, which does not try to load it.
    bool unusable = false;
};

// Parses one file into a record in two phases. Read walks the bytes strictly in file order, fills
// the record and collects texture names in m_names; LoadTextures then turns those names into
// images on the record's layers. Read has to run first, and LoadTextures also works after a failed
// Read, with the names entered before the data ran out.
class OldReader {
public:
    OldReader(qvOldMaterial* record, const char* folder, const void* data, std::size_t size)
        : m_record(record), m_folder(folder ? folder : ""), m_in(data, size) {}

    // The version (0 when the file cannot hold one); false when the file ends inside its content.
    bool Read(std::uint16_t& version);
    void LoadTextures(const QV::MaterialContext* context);

private:
    bool ReadFixed23();
    bool ReadFixed3x(std::uint16_t version);
    bool ReadLayered(std::uint16_t version);
    // Leaves layer and name untouched when the data runs out. A null name means the caller only
    // wants the record stepped over.
    bool ReadLayer(std::uint16_t version, QV::MaterialLayer& layer, OldTextureName* name);
    bool ReadTrailer(std::uint16_t version);
    void MakeLayers(int count);
    // A fixed name field: the text before its terminator; unusable without one.
    OldTextureName FixedName(std::size_t width, bool relative);
    void Enter(int layer, OldTextureName name);
    void FixNoCode(int layers);

    qvOldMaterial* m_record;
    std::string m_folder;
    QV::ByteCursor m_in;
    // Indexed by layer number; an entry with an empty path means the layer names no texture.
    OldTextureName m_names[kQvOldMaterialTextureLayers];
};

// Replaces all layers, so it must run before anything is stored in them. Layer 0 starts with its
// own flags, which ReadLayer carries over and adds to.
void OldReader::MakeLayers(int count) {
    QV_ASSERT_MSG(count >= 0 && count <= 0xFF, "a layer count the record's byte holds");
    m_record->layerCount = static_cast<std::uint8_t>(count);
    m_record->layers.assign(static_cast<std::size_t>(count), QV::MaterialLayer());
    // Zero is outside the accepted addresses 1 to 4, so a layer whose addresses the file never
    // sets ends up as wrap in the last step of Read.
    for (QV::MaterialLayer& layer : m_record->layers) layer.addressU = layer.addressV = 0;  // zero-filled
    if (count > 0) m_record->layers[0].flags = kQvOldMaterialFirstLayerFlags;
}

// Takes width bytes whatever the text length, so the cursor lands on the next field. A relative
// name gets the folder in front, with a backslash added if the folder does not end in a separator:
// folder "mats" and "wood" give "mats\wood". An empty name stays empty, or the folder itself would
// look like a texture path.
OldTextureName OldReader::FixedName(std::size_t width, bool relative) {
    OldTextureName name;
    char field[kQvFixedName + 1] = {};
    m_in.ReadBytes(field, width);
    // The search covers only the field, not the extra zero byte of the buffer, so a name that
    // fills all its bytes counts as unterminated.
    const void* end = std::memchr(field, 0, width);
    if (!end) {
        name.path.assign(field, width);
        name.unusable = true;
        return name;
    }
    name.path.assign(field);
    if (!name.path.empty() && relative && !m_folder.empty()) {
        const char last = m_folder.back();
        name.path = m_folder + (last == '\\' || last == '/' ? "" : "\\") + name.path;
    }
    return name;
}

// Files a name under its layer. Layers past the texture limit and empty names are ignored, and a
// path of kQvOldMaterialPathChars characters or more is kept for the log but marked unusable.
void OldReader::Enter(int layer, OldTextureName name) {
    QV_ASSERT_MSG(layer >= 0, "a layer of the material, none negative");
    if (layer >= kQvOldMaterialTextureLayers || (name.path.empty() && !name.unusable)) return;
    if (name.path.size() >= kQvOldMaterialPathChars) name.unusable = true;
    m_names[layer] = std::move(name);
}

// Codes arrive here already cut to a byte, so a file value of 0xFFFFFFFF is 255 and counts as no
// code.
void OldReader::FixNoCode(int layers) {
    for (int i = 0; i < layers; ++i) {
        QV::MaterialLayer& layer = m_record->layers[static_cast<std::size_t>(i)];
        if (layer.code != kQvNoCode) continue;
        layer.code = 0;
        layer.mode = kQvNoCodeMode;
    }
}

bool OldReader::ReadFixed23() {
    // Checking the full size up front means the reads below cannot run out halfway through the
    // layout.
    if (m_in.Left() < kQvSize23 - 2) return false;
    MakeLayers(kQvFixedLayers);
    std::vector<QV::MaterialLayer>& layers = m_record->layers;
    Enter(0, FixedName(kQvFixedName23, true));
    Enter(1, FixedName(kQvFixedName23, true));
    m_record->flags = qv_OldMaterial_ConvertFlagWord(m_in.U32());
    // One code is stored for both layers, and it is read once; each layer then has a mode of its
    // own.
    layers[0].code = layers[1].code = static_cast<std::uint8_t>(m_in.U32());
    layers[0].mode = static_cast<std::uint8_t>(m_in.U32());
    layers[1].mode = static_cast<std::uint8_t>(m_in.U32());
    // Colour bytes are percentages: 75 becomes 0.75 and 100 becomes 1.0. The first colour is not
    // stored as it is; it only feeds the emissive colour at the end.
    float colour[3];
    for (float& c : colour) c = m_in.U8() * kQvPercent;
    for (float& c : m_record->diffuse) c = m_in.U8() * kQvPercent;
    // These five bytes are not used, but they must be stepped over to reach the factor.
    m_in.Skip(5);
    layers[0].factor = layers[1].factor = m_in.U8() * kQvPercent;
    m_record->oldValue = m_in.U32();
    // Only two layers are described in a 2.3 file; the third keeps what MakeLayers gave it.
    FixNoCode(2);
    qv_OldMaterial_SetEmissiveFromColour(m_record, colour[0], colour[1], colour[2]);
    return m_in.Ok();
}

// Reads the 3.0 and 3.1 layout, which differ only in the numbering of the blend codes. Unlike 2.3,
// it holds three names and a separate code, factor and mode for each layer.
bool OldReader::ReadFixed3x(std::uint16_t version) {
    if (m_in.Left() < kQvSize3x - 2) return false;
    MakeLayers(kQvFixedLayers);
    std::vector<QV::MaterialLayer>& layers = m_record->layers;
    for (int i = 0; i < kQvFixedLayers; ++i) Enter(i, FixedName(kQvFixedName, true));
    m_record->flags = qv_OldMaterial_ConvertFlagWord(m_in.U32());
    for (QV::MaterialLayer& layer : layers) {
        layer.code = static_cast<std::uint8_t>(m_in.U32());
        m_in.ReadF32(&layer.factor);
        layer.mode = static_cast<std::uint8_t>(m_in.U32());
    }
    float colour[3];
    for (float& c : colour) c = m_in.U8() * kQvPercent;
    for (float& c : m_record->diffuse) c = m_in.U8() * kQvPercent;
    m_record->oldValue = m_in.U32();
    FixNoCode(kQvFixedLayers);
    // Code 3 becomes 2 and code 5 becomes 4, while codes of 6 and above stay as they are. Layers
    // without a code were set to 0 just before, and 0 maps to itself.
    if (version == kQvVersion30) {
        // 3.0 numbered its blend codes differently.
        static constexpr std::uint8_t kRemap[] = {0, 1, 1, 2, 2, 4};
        for (QV::MaterialLayer& layer : layers)
            if (layer.code < sizeof kRemap) layer.code = kRemap[layer.code];
    }
    qv_OldMaterial_SetEmissiveFromColour(m_record, colour[0], colour[1], colour[2]);
    return m_in.Ok();
}

// Reads one layer of a 3.2 or later file. The fields grow with the version, and each test must sit
// at the place its field has in the file, because one wrong skip shifts everything after it. The
// result is built in a local and copied over at the end, so a cut-off layer does not leave half
// its values in the record.
bool OldReader::ReadLayer(std::uint16_t version, QV::MaterialLayer& layer, OldTextureName* name) {
    OldTextureName text;
    if (version >= kQvVersion50) {
        std::uint32_t length = 0;
        if (!m_in.ReadU32(&length)) return false;
        // Names are padded to a multiple of four bytes: length 5 occupies 8, so 3 bytes follow the
        // text. Widening before the addition keeps a length near 0xFFFFFFFF from wrapping to a
        // small number where size_t has 64 bits.
        const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~static_cast<std::size_t>(3);
        // An oversized name costs the layer its texture but not the file: its bytes are skipped
        // and the remaining fields are read as usual. The placeholder text is what the log shows.
        if (length >= kQvOldMaterialNameBytes) {
            text.unusable = true;
            text.path = "<texture name of " + std::to_string(length) + " bytes>";
            if (!m_in.Skip(padded)) return false;
        } else {
            text.path.resize(length);
            if (!m_in.ReadBytes(text.path.data(), length) || !m_in.Skip(padded - length)) return false;
        }
    } else {
        if (m_in.Left() < kQvFixedName) return false;
        text = FixedName(kQvFixedName, false);
    }
    std::uint32_t code = 0;
    std::uint32_t mode = 0;
    QV::MaterialLayer read;
    // Keeps the starting flags of the first layer, since the copy at the end replaces the whole
    // layer.
    read.flags = layer.flags;
    if (!m_in.ReadU32(&code) || !m_in.ReadF32(&read.factor) || !m_in.ReadU32(&mode)) return false;
    read.code = static_cast<std::uint8_t>(code);
    read.mode = static_cast<std::uint8_t>(mode);
    if (version == kQvVersion32) {
        // A 3.2 file has no address bytes, so addressing follows from the mode: 1, 2, 7 and 12
        // clamp, the others wrap. This has to look at the mode before 6 is rewritten to 0.
        const bool clamp = read.mode == 1 || read.mode == 2 || read.mode == 7 || read.mode == 12;
        read.addressU = read.addressV = clamp ? kQvAddressClamp : kQvAddressWrap;
        if (read.mode == kQvMode32Plain) {
            read.mode = 0;
            read.option2 = 1;
        }
    } else {
        // From 4.5 on, a layer has three more 32-bit parameters before the address bytes and two
        // more option bytes after option2.
        const bool params = version >= kQvVersion45;
        if (params && (!m_in.ReadU32(&read.param0) || !m_in.ReadU32(&read.param1) || !m_in.ReadU32(&read.param2)))
            return false;
        std::uint8_t u = 0, v = 0;
        if (!m_in.ReadU8(&u) || !m_in.ReadU8(&v) || !m_in.ReadU8(&read.option2)) return false;
        // An unmapped address is -1, which becomes 65535 in the 16-bit field; Read later sees it
        // as above 4 and makes it wrap.
        read.addressU = static_cast<std::uint16_t>(qv_OldMaterial_MapAddress(u));
        read.addressV = static_cast<std::uint16_t>(qv_OldMaterial_MapAddress(v));
        if (params && (!m_in.ReadU8(&read.option0) || !m_in.ReadU8(&read.option1))) return false;
        if (version >= kQvVersion42) {
            std::uint8_t bits = 0;
            if (!m_in.ReadU8(&bits)) return false;
            // Files of 4.2 to 4.4 use only the lowest bit of this byte; from 4.5 on, four bits
            // count.
            read.flags = static_cast<std::uint8_t>(read.flags | LayerFlagsFromBits(bits, params ? 4 : 1));
        }
        if (version == kQvOldMaterialVersion) {
            std::uint8_t bits2 = 0;
            if (!m_in.ReadU8(&bits2)) return false;
            if (bits2 & kQvLayerFlags2Bit) read.flags2 = kQvLayerFlags2Bit;
        }
    }
    layer = read;
    if (name) *name = std::move(text);
    return true;
}

// Reads what follows the layers. The locals start from the record's present values, so a field the
// version does not have keeps its default, except that a 4.1 file gets the value 1.0. Fields must
// be read in this order, which the writer repeats for the newest version.
bool OldReader::ReadTrailer(std::uint16_t version) {
    qvOldMaterial& r = *m_record;
    std::int32_t substance = r.substance;
    float value = version == kQvVersion41 ? 1.0f : r.value;
    std::uint8_t byteValue = r.byteValue;
    std::uint16_t packedWord = r.packedWord;
    if (version >= kQvVersion43) substance = static_cast<std::int32_t>(m_in.U32());
    if (version >= kQvVersion42) {
        m_in.ReadF32(&value);
        byteValue = m_in.U8();
    }
    if (version >= kQvVersion45) packedWord = m_in.U16();
    // The word is only converted once the whole trailer has been read.
    const std::uint32_t oldFlags = m_in.U32();
    float colour[3] = {}, diffuse[3] = {}, specular[3] = {r.specular[0], r.specular[1], r.specular[2]};
    float power = r.specularPower;
    for (float& c : colour) m_in.ReadF32(&c);
    for (float& c : diffuse) m_in.ReadF32(&c);
    if (version >= kQvVersion41) {
        for (float& c : specular) m_in.ReadF32(&c);
        m_in.ReadF32(&power);
    }
    const std::uint32_t oldValue = m_in.U32();
    const std::uint32_t surfaceFlags = version >= kQvVersion46 ? m_in.U32() : r.surfaceFlags;
    if (!m_in.Ok()) return false;  // a trailer is taken whole or not at all
    r.substance = substance;
    r.value = value;
    r.byteValue = byteValue;
    r.packedWord = packedWord;
    r.flags = qv_OldMaterial_ConvertFlagWord(oldFlags);
    std::copy(diffuse, diffuse + 3, r.diffuse);
    std::copy(specular, specular + 3, r.specular);
    r.specularPower = power;
    r.oldValue = oldValue;
    r.surfaceFlags = surfaceFlags;
    // From 4.7 on the file holds the emissive colour itself; earlier files hold a plain colour
    // from which it is derived.
    if (version >= kQvVersion47) std::copy(colour, colour + 3, r.emissive);
    else qv_OldMaterial_SetEmissiveFromColour(m_record, colour[0], colour[1], colour[2]);
    return true;
}

bool OldReader::ReadLayered(std::uint16_t version) {
    std::uint32_t count = 0;
    if (!m_in.ReadU32(&count)) return false;
    // Only the low byte counts, because the record keeps its layer count in a byte: 0x0103 is read
    // as 3 layers.
    const int layers = static_cast<int>(count & 0xFF);
    MakeLayers(layers);
    if (layers == 0 && version == kQvOldMaterialVersion)
        qv_Log("Missing layers in old style material %s", m_record->name.c_str());
    for (int i = 0; i < layers; ++i) {
        QV::MaterialLayer& layer = m_record->layers[static_cast<std::size_t>(i)];
        if (i < kQvOldMaterialTextureLayers) {
            OldTextureName name;
            if (!ReadLayer(version, layer, &name)) return false;
            Enter(i, std::move(name));
        } else {
            // Only the first eight layers are used: later records are stepped over and keep their zeros.
            QV::MaterialLayer skipped;
            // The record is parsed, not ignored, because its length depends on the version and its
            // name, and the trailer starts only after the last layer.
            if (!ReadLayer(version, skipped, nullptr)) return false;
        }
    }
    return ReadTrailer(version);
}

// Picks the layout by version, then brings all addresses into range. A version that is not known
// reads nothing more and still returns true, with no layers made; LoadThisMaterial then judges it
// by its number. False means only that the data ran out.
bool OldReader::Read(std::uint16_t& version) {
    version = 0;
    if (!m_in.ReadU16(&version)) return false;
    if (version != kQvOldMaterialVersion)
        qv_LogChannel(kQvLogChannelMaterials, "LoadThisMaterial::Loading material '%s', version %d.%d",
                      m_record->name.c_str(), version >> 8, version & 0xFF);
    // Set before any layout is read, because ReadTrailer falls back on it for files older than
    // 4.5, which have no such word.
    m_record->packedWord = kQvOldMaterialPackedWord;
    bool whole = true;
    if (version == kQvVersion23) whole = ReadFixed23();
    else if (version == kQvVersion30 || version == kQvVersion31) whole = ReadFixed3x(version);
    else if (IsKnownVersion(version)) whole = ReadLayered(version);
    // Runs even after a short read, so all layers that were made have addresses from 1 to 4. A 0
    // left by MakeLayers, a 5 and a 65535 all become wrap.
    for (QV::MaterialLayer& layer : m_record->layers) {
        if (layer.addressU < 1 || layer.addressU > kQvAddressLast) layer.addressU = kQvAddressWrap;
        if (layer.addressV < 1 || layer.addressV > kQvAddressLast) layer.addressV = kQvAddressWrap;
    }
    return whole;
}

void LogUnloadedTexture(const char* path, const QV::MaterialContext* context) {
    qv_LogChannel(kQvLogChannelMaterials, "LoadThisMaterial::Could not load texture. %s", path);
    // Without a context the macros of the default one are listed, so the log shows the table in
    // either case.
    const QV::PathMacroTable& macros = context ? context->GetMacroTable() : qv_DefaultLumpContext().GetMacroTable();
    for (std::uint32_t i = 0; i < macros.GetCount(); ++i)
        qv_LogChannel(kQvLogChannelMaterials, "\t%-32.32s\t%s", macros.GetEntry(i).name, macros.GetEntry(i).value);
}

// A missing or unusable texture is logged and leaves its layer without an image; it does not make
// the load fail.
void OldReader::LoadTextures(const QV::MaterialContext* context) {
    for (int i = 0; i < kQvOldMaterialTextureLayers; ++i) {
        const OldTextureName& name = m_names[i];
        if (name.path.empty()) continue;
        qvImage* image = name.unusable ? nullptr : qv_Image_Load(name.path.c_str(), context);
        if (!image) {
            LogUnloadedTexture(name.path.c_str(), context);
            continue;
        }
        if (static_cast<std::size_t>(i) < m_record->layers.size()) m_record->layers[static_cast<std::size_t>(i)].SetImage(image);
        qv_Image_Release(image);  // the layer holds its own
    }
}

// The folder part of a path, separator included ("" without one).
std::string TextureFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    const char* other = std::strrchr(path, '/');
    if (!slash || (other && other > slash)) slash = other;
    return slash ? std::string(path, static_cast<std::size_t>(slash - path + 1)) : std::string();
}

// Puts a texture in the material's slot and, when SetTextureSlot returns true, clears the image
// the effect holds under the same id. The VirtualUploaded state bit is dropped in either case. The
// effect must already be set on the material for its image to be cleared.
void BindOldTexture(QV::Material* material, std::int32_t id, QV::Graphics::GpuResource* texture) {
    if (material->SetTextureSlot(id, texture) && material->GetEffect()) material->GetEffect()->SetImage(static_cast<std::uint32_t>(id), nullptr);
    material->mState &= ~QV::kMaterialState_VirtualUploaded;
}

constexpr int kQvOldMaterialSampler = 0;

}  // namespace

// ---- Records ----------------------------------------------------------------------------------------------

qvOldMaterial* qv_OldMaterial_Create(const char* path) {
    auto* record = new qvOldMaterial();
    std::string name = path ? path : "";
    // Cuts an extension only if it has exactly three characters: "mats\wood.mtl" becomes
    // "mats\wood", while "wood.jpeg" is left whole. The hash and the short name are taken after
    // this cut.
    if (name.size() >= 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
    record->name = name;
    record->nameHash = qv_HashNameRotXor(record->name.c_str());
    const std::size_t slash = record->name.find_last_of('\\');
    // An offset into name, not a copy: for "mats\wood" it is 5. Only a backslash counts as
    // separator here.
    record->shortName = slash == std::string::npos ? 0 : slash + 1;
    qvOldMaterialRecords& records = qv_GraphicsData_MaterialsState().oldRecords;
    qvLockGuard<qvMutex> guard(records.lock);
    records.live.push_back(record);
    return record;
}

// Drops one reference; fetch_sub returns the count before the drop, so only the caller that sees 1
// goes on to destroy the record. Null is accepted, which also ends the walk along next.
void qv_OldMaterial_Release(qvOldMaterial* record) {
    if (!record || record->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Done before the lock below is taken, because a nested release that destroys its record takes
    // the same lock.
    qv_OldMaterial_Release(record->next);
    {
        qvOldMaterialRecords& records = qv_GraphicsData_MaterialsState().oldRecords;
        qvLockGuard<qvMutex> guard(records.lock);
        // The record leaves the list before it is deleted, so whoever walks the list under the
        // lock does not meet a dead pointer.
        records.live.erase(std::remove(records.live.begin(), records.live.end(), record), records.live.end());
    }
    delete record;  // the layers release their transforms and images
}

int qv_OldMaterial_CountLive() {
    qvOldMaterialRecords& records = qv_GraphicsData_MaterialsState().oldRecords;
    qvLockGuard<qvMutex> guard(records.lock);
    return static_cast<int>(records.live.size());
}

// Translates bit by bit through the table, then lets the two outright blend bits override. For
// 0x00100401 the table sets 0x10000000 and the lit flag; bit A then clears both and sets
// 0x40000000, which is the result.
std::uint32_t qv_OldMaterial_ConvertFlagWord(std::uint32_t oldFlags) {
    std::uint32_t flags = 0;
    for (const OldFlagBit& bit : kQvOldFlagBits)
        if (oldFlags & bit.oldBit) flags |= bit.newBit;
    if (oldFlags & (kQvOldBlendA | kQvOldBlendB)) {
        flags &= ~(kQvBlendKinds | QV::kMaterialFlag_Lit);
        flags |= (oldFlags & kQvOldBlendA) ? kQvBlendKindA : kQvBlendKindB;
    }
    return flags;
}

// Reads the word in little-endian order and moves the caller's cursor past it; four readable bytes
// must be there, as no length is checked.
std::uint32_t qv_OldMaterial_ConvertFlags(const std::uint8_t*& cursor) {
    const std::uint32_t oldFlags = QV::LittleEndian::ReadU32(cursor);
    cursor += 4;
    return qv_OldMaterial_ConvertFlagWord(oldFlags);
}

// The upper half of the range becomes the glow, and red alone decides whether there is one: (0.75,
// 0.5, 0.5) gives (0.5, 0, 0), and a red of 0.4 gives black whatever the other two are.
void qv_OldMaterial_SetEmissiveFromColour(qvOldMaterial* record, float red, float green, float blue) {
    if (red >= 0.5f) {
        record->emissive[0] = (red - 0.5f) * 2.0f;
        record->emissive[1] = (green - 0.5f) * 2.0f;
        record->emissive[2] = (blue - 0.5f) * 2.0f;
    } else {
        record->emissive[0] = record->emissive[1] = record->emissive[2] = 0.0f;
    }
}

// Used when reading: 1 to 5 pass unchanged, and -1 marks everything else.
int qv_OldMaterial_MapAddress(int value) { return value >= 1 && value <= kQvAddressStoredLast ? value : -1; }
// Used when writing, where the address has to fit one byte: values outside 1 to 5 are stored as 0,
// which the reader turns into wrap.
int qv_OldMaterial_MapAddressOrZero(int value) { return value >= 1 && value <= kQvAddressStoredLast ? value : 0; }

// ---- Loading ----------------------------------------------------------------------------------------------

int LoadThisMaterial(qvOldMaterial* record, const char* folder, const void* data, std::size_t size,
                     std::uint16_t* outVersion, const QV::MaterialContext* context) {
    // The TooNew result also stands for a missing record and a truncated file, so callers treat it
    // as "not usable" rather than as a statement about the version.
    if (!record) return kQvOldMaterial_TooNew;
    OldReader reader(record, folder, data, size);
    std::uint16_t version = 0;
    const bool whole = reader.Read(version);
    // Reported before the outcome is judged, so the caller gets the version of a truncated file
    // too, or 0 if not even that could be read.
    if (outVersion) *outVersion = version;
    // Runs before the truncation check, so a cut-off file still gets the textures whose names were
    // read.
    reader.LoadTextures(context);
    if (!whole) {
        qv_LogChannel(kQvLogChannelMaterials, "LoadThisMaterial::Truncated material file '%s'", record->name.c_str());
        return kQvOldMaterial_TooNew;
    }
    if (version < kQvOldMaterialVersion) {
        qv_LogChannel(kQvLogChannelMaterials, "LoadThisMaterial::Old version loaded, conversion needed.");
        return kQvOldMaterial_Converted;
    }
    if (version > kQvOldMaterialVersion) {
        qv_LogChannel(kQvLogChannelMaterials, "LoadThisMaterial::A newer version loaded than this exe can't deal with.");
        return kQvOldMaterial_TooNew;
    }
    return kQvOldMaterial_Current;
}

// Reads the file into a temporary record and copies that into the material. It returns false only
// for a null material: a file that cannot be used still returns true, and the material carries the
// NotLoaded flag instead, which WriteOldFile checks.
bool qv_Material_LoadOldFile(QV::Material* material, const char* path, const void* data, std::size_t size,
                             const QV::MaterialContext* context) {
    if (!material) return false;
    const char* name = path ? path : "";
    qvOldMaterial* record = qv_OldMaterial_Create(name);
    const int result = LoadThisMaterial(record, TextureFolderOf(name).c_str(), data, size, nullptr, context);

    std::uint32_t baseFlags = QV::kMaterialFlag_OldStyle;
    if (result == kQvOldMaterial_TooNew) {
        baseFlags = QV::kMaterialFlag_OldStyle | QV::kMaterialFlag_NotLoaded;
        material->mFlags |= baseFlags;
    } else if (result == kQvOldMaterial_Converted) {
        baseFlags = QV::kMaterialFlag_OldStyle | QV::kMaterialFlag_Converted;
    }
    material->mPackedWord = kQvOldMaterialPackedWord;
    // Comes before the copy loop, which indexes the material's layers by the record's layer
    // numbers.
    material->SetLayerCount(record->layerCount);
    // Set before the binding below, which clears images and samplers on the effect the material
    // has at that moment.
    material->SetEffect(kQvOldMaterialEffect);
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        // The default texture goes in first and a first layer with an image replaces it. Without a
        // graphics system the slot gets null.
        BindOldTexture(material, QV::Graphics::kQvTexId_DiffuseColour, use ? use->GetDefaultTexture() : nullptr);
        if (material->SetSamplerSlot(QV::Graphics::kQvSamplerId_Diffuse, qv_GetCachedSamplerState(kQvOldMaterialSampler)) &&
            material->GetEffect())
            material->GetEffect()->ClearSampler(QV::Graphics::kQvSamplerId_Diffuse);
        const std::int32_t layerTextures[] = {QV::Graphics::kQvTexId_DiffuseColour, QV::Graphics::kQvTexId_DiffuseColour2};
        for (std::size_t i = 0; i < record->layers.size(); ++i) {
            const QV::MaterialLayer& source = record->layers[i];
            // A layer without a texture leaves the default texture bound rather than none at all.
            if (i < 2 && source.image) BindOldTexture(material, layerTextures[i], source.image);
            // Layers past the texture limit exist in the material's count, but nothing is copied
            // into them.
            if (i >= static_cast<std::size_t>(kQvOldMaterialTextureLayers)) continue;
            QV::MaterialLayer& target = material->GetLayers()[i];
            target = source;
            auto* image = dynamic_cast<qvImage*>(source.image);
            // The copied layer refers to the root of the image, while the slot above was bound to
            // the layer's own image. A resource that is not a qvImage is kept as it is.
            target.SetImage(image ? qv_Image_GetRoot(image) : source.image);
            // Only 0 and 1 are kept for this option; a larger value from the file counts as 0.
            if (target.option2 >= 2) target.option2 = 0;
        }
    }
    material->mSubstance = record->substance;
    material->mPackedWord = record->packedWord;
    // Replaces the flags outright, so none from before the load survive; the surface flags further
    // down are added to the existing ones instead.
    material->mFlags = baseFlags | record->flags;
    for (int i = 0; i < 3; ++i) {
        // The record keeps the value as the file has it and the power is applied only here;
        // WriteOldFile applies the inverse.
        material->mEmissiveColour[i] = std::pow(record->emissive[i], QV::kMaterialEmissiveGamma);
        material->mDiffuseColour[i] = record->diffuse[i];
        material->mSpecularColour[i] = record->specular[i];
    }
    material->mSpecPower = record->specularPower;
    material->mOldFormatValue = record->oldValue;
    material->mSurfaceFlags |= record->surfaceFlags;
    material->mState &= ~QV::kMaterialState_DataUploaded;
    // Everything needed has been copied by now; the record is only a carrier between file and
    // material.
    qv_OldMaterial_Release(record);
    return true;
}

// ---- Writing ----------------------------------------------------------------------------------------------

namespace {

// The image's file name without folder and extension ("" without an image).
std::string LayerTextureName(const QV::Graphics::GpuResource* resource) {
    const auto* image = dynamic_cast<const qvImage*>(resource);
    const char* name = image ? qv_Image_GetName(image) : nullptr;
    if (!name) return std::string();
    std::string text(name);
    const std::size_t slash = text.find_last_of("\\/");
    if (slash != std::string::npos) text.erase(0, slash + 1);
    const std::size_t dot = text.find_last_of('.');
    if (dot != std::string::npos) text.erase(dot);
    return text;
}

}  // namespace

// Builds the whole file in memory and opens the target only afterwards, so the refusals at the top
// leave the disk untouched. The field order must stay in step with ReadLayer and ReadTrailer for
// the 5.1 version.
int qv_Material_WriteOldFile(const QV::Material* material, const char* path, bool keepExisting) {
    if (!material || !path) return kQvMaterialWrite_CannotCreate;
    if (material == qv_Material_GetDefault() || material == qv_Material_GetInvalidUV()) return kQvMaterialWrite_BuiltIn;
    if (material->mFlags & QV::kMaterialFlag_NotLoaded) return kQvMaterialWrite_NotLoaded;
    std::string target(path);
    if (target.size() >= kQvOldMaterialPathChars) return kQvMaterialWrite_CannotCreate;
    // The extension is compared without regard to case: "wood.mtl" stays, "wood" becomes
    // "wood.MTL". The length test comes first because the comparison starts four characters before
    // the end.
    if (target.size() < 4 || strcasecmp(target.c_str() + target.size() - 4, ".MTL") != 0) target += ".MTL";
    // An existing file is left as it is and counts as success; the test uses the name with its
    // extension, the one that would be written.
    if (keepExisting && qv_FileExists(target.c_str())) return kQvMaterialWrite_Ok;

    std::vector<std::uint8_t> bytes;
    QV::ByteWriter<std::vector<std::uint8_t>> out(bytes);
    out.U16(kQvOldMaterialVersion);
    const std::vector<QV::MaterialLayer>& layers = material->GetLayers();
    out.U32(static_cast<std::uint32_t>(layers.size()));
    for (const QV::MaterialLayer& layer : layers) {
        const std::string name = LayerTextureName(layer.image);
        out.U32(static_cast<std::uint32_t>(name.size()));
        out.Bytes(name.data(), name.size());
        // Zero bytes up to a multiple of four, matching the reader's rounding: a 5-character name
        // gets 3, a 4-character or empty one gets none. The length written before it excludes
        // them.
        for (std::size_t pad = name.size(); pad % 4 != 0; ++pad) out.U8(0);
        out.U32(layer.code);
        out.F32(layer.factor);
        out.U32(layer.mode);
        out.U32(layer.param0);
        out.U32(layer.param1);
        out.U32(layer.param2);
        out.U8(static_cast<std::uint8_t>(qv_OldMaterial_MapAddressOrZero(layer.addressU)));
        out.U8(static_cast<std::uint8_t>(qv_OldMaterial_MapAddressOrZero(layer.addressV)));
        // option2 comes before option0 and option1, just as ReadLayer takes them.
        out.U8(layer.option2);
        out.U8(layer.option0);
        out.U8(layer.option1);
        out.U8(BitsFromLayerFlags(layer.flags));
        out.U8(static_cast<std::uint8_t>(layer.flags2 & kQvLayerFlags2Bit));
    }
    out.U32(static_cast<std::uint32_t>(material->mSubstance));
    // Four zero bytes, which the reader takes as the float 0.0.
    out.U32(0);  // value
    out.U8(0);   // byte value
    out.U16(material->mPackedWord);
    out.U32(0);  // old flags
    // Kept linear in memory; the file holds display gamma, which the reader raises to linear again.
    for (float c : material->mEmissiveColour) out.F32(c > 0.0f ? std::pow(c, 1.0f / QV::kMaterialEmissiveGamma) : c);
    for (int i = 0; i < 3; ++i) out.F32(material->mDiffuseColour[i]);
    for (float c : material->mSpecularColour) out.F32(c);
    out.F32(material->mSpecPower);
    out.U32(material->mOldFormatValue);
    out.U32(material->mSurfaceFlags);

    qvFileHandle* file = qv_FOpen(target.c_str(), "wb");
    if (!file) return kQvMaterialWrite_CannotCreate;
    // A short write is reported with the same code as a file that could not be opened; the file is
    // closed in either case.
    const bool written = qv_FWrite(file, bytes.data(), bytes.size()) == bytes.size();
    qv_FClose(file);
    return written ? kQvMaterialWrite_Ok : kQvMaterialWrite_CannotCreate;
}
