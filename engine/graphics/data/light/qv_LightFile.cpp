// Light files and light chunks: the record's reader and writer, the chunks and loading by name.
#include "engine/graphics/data/light/qv_LightFile.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cstring>
#include <memory>
#include <string>

namespace QV {

// What a record holds, read whole before any light is made.
struct LightRecord {
    // Holds the file's own kind number (0 point, 1 directional, 2 spot), which differs from
    // LightKind; qv_Light_FileCodeToKind translates it.
    std::uint32_t code = 0;
    float colour[4] = {};
    float range = 0, inner = 0, outer = 0, shadowNear = 0;
    std::uint32_t flags = 0;
    std::uint32_t width = 0, height = 0;
    float orthoWidth = 0, orthoHeight = 0, depthBias = 0, fade = 0;
    // Records below version 2 do not carry the cascade count, the strength or the two view planes,
    // so these defaults are what such a record ends up with.
    std::uint32_t cascadeCount = 1;
    float strength = 0.5f, viewNear = 0.1f, viewFar = 2000.0f;
    float goboScale[2] = {}, goboOffset[2] = {};
    std::string goboName;
};

// The reader's access to what the factory leaves alone.
struct LightFileAccess {
    // Fills the shadow fields that qv_Light_Create has no parameters for, writing the members
    // directly. Call it only for a light that casts shadows: the writer puts zeros in these words
    // otherwise, and they would replace the usable view planes.
    static void StoreShadowFrame(Light* light, const LightRecord& record) {
        light->m_flags |= F_LIGHT_SHADOW_SETTINGS_CHANGED;
        light->m_shadow.cascadeCount = static_cast<std::int32_t>(record.cascadeCount);
        const float s = record.strength;
        // Limits the strength to 0..1, so 1.7 is stored as 1 and -0.2 as 0.
        light->m_shadow.strength = s <= 0.0f ? 0.0f : s >= 1.0f ? 1.0f : s;
        light->m_shadow.viewNear = record.viewNear;
        light->m_shadow.viewFar = record.viewFar;
        light->m_shadow.fade = record.fade;
    }
    // Writes scale and offset directly and marks the gobo matrix dirty, because the matrix is only
    // rebuilt from them in the next Update.
    static void StoreGobo(Light* light, const LightRecord& record) {
        light->m_dirty |= LIGHT_DIRTY_GOBO_MATRIX;
        light->m_goboScale[0] = record.goboScale[0];
        light->m_goboScale[1] = record.goboScale[1];
        light->m_goboOffset[0] = record.goboOffset[0];
        light->m_goboOffset[1] = record.goboOffset[1];
    }
};

}  // namespace QV

namespace {

using QV::ByteCursor;
using QV::Light;
using QV::LightRecord;

// Applied both when writing and when reading, so the two run-time bits cannot enter a light from a
// file that has them set. Flags 0x215 become 0x005.
constexpr std::uint32_t kStoredFlagsMask = ~(QV::F_LIGHT_SHADOW_SETTINGS_CHANGED | QV::F_LIGHT_RUNTIME);
// As kStoredFlagsMask, and also drops the gobo bit, for a light whose image is unnamed or cannot
// be loaded: 0x215 becomes 0x001.
constexpr std::uint32_t kGoboFallbackMask = ~(QV::F_LIGHT_SHADOW_SETTINGS_CHANGED | QV::F_LIGHT_RUNTIME | QV::F_LIGHT_USES_GOBO);
// These two words hold a fixed place in the record; the reader steps over them without looking at
// the values.
constexpr std::uint32_t kReservedWordA = 0;
constexpr std::uint32_t kReservedWordB = 0xFF000000u;
// Legacy records: kinds 5, 6, 7 are directional, point, spot; a directional one reaches this far.
constexpr std::uint32_t kLegacyFirstKind = 5;
constexpr float kLegacyDirectionalRange = 6000.0f;
constexpr float kLegacyShadowNear = 1.0f;
constexpr float kLegacyDepthBias = 0.0003f;
constexpr float kLegacyOrthoSize = 20.0f;
// Old object files: the values a plain lump light gets beside its kind, colour, range and cone.
constexpr float kOldFileShadowNear = 1.0f;
constexpr float kOldFileDepthBias = 0.003f;
constexpr float kOldFileOrthoSize = 20.0f;

// Bytes needed to reach the next multiple of four: length 5 gives 3. The outer mask turns the 4
// that a length of 8 would give into 0.
std::size_t PaddingOf(std::size_t length) { return (4 - (length & 3)) & 3; }

// The part of an image name after its last backslash, else its last slash, else all of it.
std::string GoboFileName(const char* name) {
    if (!name) return {};
    // A slash counts only when the name has no backslash at all, so "a\b/c.png" gives "b/c.png".
    const char* cut = std::strrchr(name, '\\');
    if (!cut) cut = std::strrchr(name, '/');
    return cut ? std::string(cut + 1) : std::string(name);
}

// On failure the values before the failing one are already stored, so the caller has to discard
// the whole record.
bool ReadFloats(ByteCursor& cursor, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        if (!cursor.ReadF32(&out[i])) return false;
    }
    return true;
}

// n name bytes and their padding (a file may end without the last padding); the name stops at its first
// zero byte, as it would in a terminated buffer.
bool ReadName(ByteCursor& cursor, std::uint32_t length, std::string* name) {
    // The address is taken before the skip moves the cursor, and the skip must succeed before the
    // bytes are copied; that check keeps a bad length from reading past the data.
    const std::uint8_t* at = cursor.Here();
    if (!cursor.Skip(length)) return false;
    name->assign(reinterpret_cast<const char*>(at), length);
    // Six stored bytes holding "gobo" and two zeros become a four-character name, while the cursor
    // has still moved past all six.
    name->resize(std::strlen(name->c_str()));
    // Capped at what is left, and the result ignored, since missing padding at the end is no
    // error. With length 5 and one byte left, one byte is skipped instead of three.
    cursor.Skip(std::min<std::size_t>(PaddingOf(length), cursor.Left()));
    return true;
}

// The reads follow the exact order of qv_Light_WriteRecord, so a field added to one must be added
// at the same place in the other. The version word must already be consumed. The first failed read
// stops the chain and leaves r partly filled.
bool ReadRecordFields(ByteCursor& cursor, std::uint32_t version, LightRecord& r) {
    if (!cursor.ReadU32(&r.code) || !ReadFloats(cursor, r.colour, 4) || !cursor.ReadF32(&r.range) || !cursor.ReadF32(&r.inner) ||
        !cursor.ReadF32(&r.outer) || !cursor.ReadF32(&r.shadowNear) || !cursor.ReadU32(&r.flags) || !cursor.ReadU32(&r.width) ||
        !cursor.ReadU32(&r.height) || !cursor.ReadF32(&r.orthoWidth) || !cursor.ReadF32(&r.orthoHeight) ||
        !cursor.ReadF32(&r.depthBias) || !cursor.ReadF32(&r.fade))
        return false;
    if (version >= 2) {
        if (!cursor.ReadU32(&r.cascadeCount) || !cursor.ReadF32(&r.strength) || !cursor.ReadF32(&r.viewNear) ||
            !cursor.ReadF32(&r.viewFar))
            return false;
    }
    std::uint32_t length = 0;
    // The 8 bytes are the two reserved words that sit between the shadow fields and the gobo
    // fields.
    if (!cursor.Skip(8) || !ReadFloats(cursor, r.goboScale, 2) || !ReadFloats(cursor, r.goboOffset, 2) || !cursor.ReadU32(&length))
        return false;
    // A length of zero is valid and leaves the gobo name empty; qv_Light_ReadRecord decides what
    // that means for the flags.
    return !length || ReadName(cursor, length, &r.goboName);
}

const char* LumpNameOf(const QV::Lump* lump) { return lump && lump->name ? lump->name : "unknown"; }

// Passes record bytes to an open file and remembers any failure. qv_Light_WriteRecord does not
// check single writes, so Ok is how qv_Light_SaveFile learns of one. The handle is borrowed and is
// closed by the caller.
class FileWriter : public QV::LumpWriter {
public:
    explicit FileWriter(qvFileHandle* file) : m_file(file) {}
    bool Write(const void* data, std::size_t size) override {
        const bool written = size == 0 || qv_FWrite(m_file, data, size) == size;
        // Once false it stays false, even if later writes succeed.
        m_ok = m_ok && written;
        return written;
    }
    bool Ok() const { return m_ok; }

private:
    qvFileHandle* m_file;
    bool m_ok = true;
};

// The reader signature carries no chunk tag, so each registered tag has its own small function
// that supplies it.
QV::LumpObject* ReadLightChunkG(ByteCursor& cursor, const char* /*folder*/, QV::Lump* lump, std::uint16_t /*fileVersion*/,
                                const QV::LumpContext& context) {
    return qv_Light_ReadChunk(cursor, qv_SaveType("LITg"), lump, &context);
}

QV::LumpObject* ReadLightChunkD(ByteCursor& cursor, const char* /*folder*/, QV::Lump* lump, std::uint16_t /*fileVersion*/,
                                const QV::LumpContext& context) {
    return qv_Light_ReadChunk(cursor, qv_SaveType("LITd"), lump, &context);
}

int HookLightKind(const Light* light) { return light->GetKind(); }

void HookLightInsertOversize(Light* light, const QV::RenderBucketItem& item) { light->InsertOversize(item); }

void HookLightReach(const Light* light, float* range, float* coneSine, float* coneCosine) {
    *range = light->GetRange();
    *coneSine = light->GetOuterHalfSine();
    *coneCosine = light->GetOuterHalfCosine();
}

// Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, ignoring the top byte:
// 0xFF8000 gives 1, about 0.502 and 0. The fourth value is the intensity, fixed at 1. The light
// starts with no flags and no gobo, and the caller receives its reference.
QV::LumpObject* HookOldFileLight(int kind, std::uint32_t colour, float range, float innerDegrees, float outerDegrees) {
    const float rgba[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    Light* light = QV::qv_Light_Create(kind, rgba, range, innerDegrees, outerDegrees, kOldFileShadowNear, 0, nullptr, 0, 0,
                                       kOldFileDepthBias, kOldFileOrthoSize, kOldFileOrthoSize);
    return light;
}

// The hook reports 0 for success and 20 for failure, the reverse sense of the bool it calls.
int HookLightSave(QV::Light* light, const char* path) { return qv_Light_SaveFile(*light, path) ? 0 : 20; }

}  // namespace

// Point and directional trade numbers between memory and file, so a kind must never be written or
// read without these two conversions.
std::uint32_t qv_Light_KindToFileCode(std::int32_t kind) {
    switch (kind) {
        case QV::kLightDirectional: return 1;
        case QV::kLightPoint: return 0;
        case QV::kLightSpot: return 2;
        // This code reads back as -1, so a record written from an invalid kind is refused on
        // loading.
        default: return 0xFFFFFFFFu;
    }
}

std::int32_t qv_Light_FileCodeToKind(std::uint32_t code) {
    switch (code) {
        case 0: return QV::kLightPoint;
        case 1: return QV::kLightDirectional;
        case 2: return QV::kLightSpot;
        default: return -1;
    }
}

// Writes 28 words, 112 bytes, and then the padded gobo name. The order is the file format that
// ReadRecordFields expects.
void qv_Light_WriteRecord(const Light& light, QV::LumpWriter& out) {
    QV::ByteWriter<QV::LumpWriter> w(out);
    w.U32(kQvLightFileVersion);
    w.U32(qv_Light_KindToFileCode(light.GetKind()));
    const qvV4 colour = light.GetColour();
    w.F32(colour.x);
    w.F32(colour.y);
    w.F32(colour.z);
    // The intensity takes the fourth colour place, since GetColour always reports alpha 1 there;
    // the factory expects it in that place too.
    w.F32(light.GetIntensity());
    w.F32(light.GetRange());
    w.F32(light.GetInnerAngle());
    w.F32(light.GetOuterAngle());
    w.F32(light.GetShadowNear());
    w.U32(light.GetFlags() & kStoredFlagsMask);
    const QV::LightShadowParams& s = light.GetShadowParams();
    // Both branches write ten words, so the fields after them keep the same offsets whether or not
    // the light casts shadows.
    if (light.GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) {
        w.U32(static_cast<std::uint32_t>(s.width));
        w.U32(static_cast<std::uint32_t>(s.height));
        w.F32(s.orthoWidth);
        w.F32(s.orthoHeight);
        w.F32(s.depthBias);
        w.F32(s.fade);
        w.U32(static_cast<std::uint32_t>(s.cascadeCount));
        w.F32(s.strength);
        w.F32(s.viewNear);
        w.F32(s.viewFar);
    } else {
        // A light without shadows stores neutral shadow words, whatever it holds.
        w.U32(0);
        w.U32(0);
        w.F32(1.0f);
        w.F32(1.0f);
        w.F32(0.0f);
        w.F32(1.0f);
        w.U32(0);
        // This word and the next two are read back as floats (strength and the view planes); zero
        // bits are 0.0f, so integer zeros serve.
        w.U32(0);
        w.U32(0);
        w.U32(0);
    }
    w.U32(kReservedWordA);
    w.U32(kReservedWordB);
    w.F32(light.GetGoboScale()[0]);
    w.F32(light.GetGoboScale()[1]);
    w.F32(light.GetGoboOffset()[0]);
    w.F32(light.GetGoboOffset()[1]);
    std::string gobo;
    // The folder is dropped, and the image is looked up by its file name on loading. Without an
    // image or without the gobo flag the name stays empty and the length word is 0.
    if (light.GetGoboImage() && (light.GetFlags() & QV::F_LIGHT_USES_GOBO)) gobo = GoboFileName(qv_Image_GetName(light.GetGoboImage()));
    // Counts the characters only, with no terminating zero, unlike the length in Serialise.
    // "cookie.png" gives 10, followed by 2 padding bytes.
    w.U32(static_cast<std::uint32_t>(gobo.size()));
    static const std::uint8_t kZeros[4] = {};
    w.Bytes(gobo.data(), gobo.size());
    w.Bytes(kZeros, PaddingOf(gobo.size()));
}

// Consumes the version word, leaving the cursor where qv_Light_ReadRecord must start. Returns 0
// for data that is too short or of another version.
std::uint32_t qv_Light_CheckFileHeader(ByteCursor& cursor, std::size_t size) {
    std::uint32_t version = 0;
    if (size < kQvLightFileMinBytes || !cursor.ReadU32(&version)) return 0;
    return version == kQvLightFileVersion ? kQvLightFileVersion : 0;
}

// Expects the cursor just past the version word. The result carries the caller's reference and is
// not entered in the library; null means a truncated record, an unknown kind code or a refused
// creation.
Light* qv_Light_ReadRecord(QV::Lump* lump, ByteCursor& cursor, std::uint32_t version, const QV::LightContext* context) {
    LightRecord record;
    if (!ReadRecordFields(cursor, version, record)) {
        qv_Log("Light record of '%s' runs past the end of its data", LumpNameOf(lump));
        return nullptr;
    }
    const std::int32_t kind = qv_Light_FileCodeToKind(record.code);
    // Checked before the gobo is loaded, so this return has no image reference to give back.
    if (kind < 0) return nullptr;
    std::uint32_t flags = record.flags & kStoredFlagsMask;
    qvImage* gobo = nullptr;
    if (flags & QV::F_LIGHT_USES_GOBO) {
        const std::uint32_t fallback = record.flags & kGoboFallbackMask;
        if (record.goboName.empty()) {
            qv_Log("Light '%s' has F_LIGHT_USES_GOBO flag set but no gobo image name is specified. Light will function as if no "
                   "gobo present",
                   LumpNameOf(lump));
            flags = fallback;
        } else {
            gobo = qv_Image_Load(record.goboName.c_str(), context);
            if (!gobo) {
                qv_Log("Unable to load gobo image '%s' for light '%s' - light will function as if no gobo present",
                       record.goboName.c_str(), LumpNameOf(lump));
                flags = fallback;
            }
        }
    }
    Light* light = QV::qv_Light_Create(kind, record.colour, record.range, record.inner, record.outer, record.shadowNear, flags, gobo,
                                       static_cast<std::int32_t>(record.width), static_cast<std::int32_t>(record.height),
                                       record.depthBias, record.orthoWidth, record.orthoHeight);
    // The light holds its own reference on the gobo.
    if (gobo) qv_Image_Release(gobo);
    // The image is released before this test, so a refused creation does not leave its reference
    // behind.
    if (!light) return nullptr;
    if (light->GetFlags() & QV::F_LIGHT_CASTS_SHADOWS) QV::LightFileAccess::StoreShadowFrame(light, record);
    // Done for every light, with or without a gobo image, so scale and offset survive being loaded
    // and saved again.
    QV::LightFileAccess::StoreGobo(light, record);
    return light;
}

// Reads four words: packed colour, range, inner and outer angle. Here the kind is found by
// subtraction (5 to 0, 6 to 1, 7 to 2), which gives LightKind values directly and must not go
// through the file-code conversion.
Light* qv_Light_ReadLegacyRecord(std::uint32_t legacyKind, ByteCursor& cursor) {
    if (legacyKind < kLegacyFirstKind || legacyKind > kLegacyFirstKind + 2) return nullptr;
    const int kind = static_cast<int>(legacyKind - kLegacyFirstKind);
    std::uint32_t packed = 0;
    float range = 0, inner = 0, outer = 0;
    if (!cursor.ReadU32(&packed) || !cursor.ReadF32(&range) || !cursor.ReadF32(&inner) || !cursor.ReadF32(&outer)) return nullptr;
    const float colour[4] = {static_cast<float>((packed >> 16) & 0xFF) / 255.0f, static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(packed & 0xFF) / 255.0f, 1.0f};
    // The stored range is still read, to keep the cursor in step, and then replaced.
    if (kind == QV::kLightDirectional) range = kLegacyDirectionalRange;
    return QV::qv_Light_Create(kind, colour, range, inner, outer, kLegacyShadowNear, 0, nullptr, 0, 0, kLegacyDepthBias,
                               kLegacyOrthoSize, kLegacyOrthoSize);
}

// Chooses the format from the chunk code. "LITd" always means a legacy directional light; a code
// other than the two tags is taken as a legacy kind number, so 5 to 7 work and the rest give null.
Light* qv_Light_ReadChunk(ByteCursor& cursor, std::uint32_t code, QV::Lump* lump, const QV::LightContext* context) {
    if (code == qv_SaveType("LITd")) return qv_Light_ReadLegacyRecord(kLegacyFirstKind, cursor);
    if (code != qv_SaveType("LITg")) return qv_Light_ReadLegacyRecord(code, cursor);
    std::uint32_t version = 0;
    if (!cursor.ReadU32(&version)) return nullptr;
    // Up to version 2 the chunk holds the whole record, and the light belongs to this lump alone.
    // Above that it holds only a name, and lumps naming the same file can share one light.
    if (version <= 2) return qv_Light_ReadRecord(lump, cursor, version, context);
    std::uint32_t length = 0;
    std::string name;
    if (!cursor.ReadU32(&length) || !ReadName(cursor, length, &name)) return nullptr;
    return qv_Light_LoadByName(name.c_str(), lump, context);
}

Light* qv_Light_LoadByName(const char* name, QV::Lump* lump, const QV::LightContext* context) {
    if (!name || !*name) return nullptr;
    std::string path;
    // The resolved path, not the name, is the key for sharing, so different names that lead to one
    // file find the same light.
    if (!qv_Content_FindLight(name, path, context)) return nullptr;
    const bool unshared = context && (context->lightValue & kQvLightLoadUnshared);
    if (!unshared) {
        // Find has already added the reference that this function hands to its caller.
        if (Light* shared = QV::qv_LightLibrary_Find(path.c_str())) return shared;
    }
    std::size_t size = 0;
    // The cursor reads from this buffer without owning it, so the buffer must live until the
    // record is read; the deleter frees it on every return.
    std::unique_ptr<void, void (*)(void*)> image(qv_LoadFile(path.c_str(), &size, false), qv_Mem_Free);
    if (!image) return nullptr;
    ByteCursor cursor(image.get(), size);
    if (qv_Light_CheckFileHeader(cursor, size) != kQvLightFileVersion) return nullptr;
    // The 2 selects the field layout with the cascade count, strength and view planes, which
    // qv_Light_WriteRecord always writes; it is not the version word just checked.
    Light* light = qv_Light_ReadRecord(lump, cursor, 2, context);
    if (!light) return nullptr;
    light->SetName(name);
    // Path and unshared flag must be set before the light is added, because the library compares
    // paths and skips unshared lights.
    light->SetPath(path.c_str());
    light->SetUnshared(unshared);
    Light* listed = QV::qv_LightLibrary_Add(light);
    // Another thread may have listed the same file since the search above. Add then returns that
    // light with a reference for the caller, and the one loaded here is dropped.
    if (listed != light) light->Release();
    return listed;
}

bool qv_Light_SaveFile(const Light& light, const char* path) {
    if (!path) return false;
    qvFileHandle* file = qv_FOpenWithExtension(path, ".light", "wb");
    if (!file) return false;
    FileWriter out(file);
    qv_Light_WriteRecord(light, out);
    qv_FClose(file);
    // The result lives in the writer, not in the file, so it can be read after closing.
    return out.Ok();
}

namespace QV {

void Light::Serialise(Lump* lump, LumpWriter& out) {
    // The conditional yields a temporary string in either case, and binding it to the reference
    // keeps it alive to the end of the function.
    const std::string& name = m_name.empty() && lump && lump->name ? std::string(lump->name) : m_name;
    QV::ByteWriter<QV::LumpWriter> w(out);
    w.Bytes("LITg", 4);
    w.U32(kQvLightFileVersion);
    // The length includes a terminating zero, which ReadName cuts off again. "lamp" gives 5, and
    // the padding is worked out from that 5, so 3 bytes.
    w.U32(static_cast<std::uint32_t>(name.size() + 1));
    w.Text(name);
    static const std::uint8_t kZeros[4] = {};
    w.Bytes(kZeros, PaddingOf(name.size() + 1));
}

}  // namespace QV

// Connects the lump code to lights through function pointers and registered readers. Call it
// before loading lumps that carry "LITg" or "LITd" chunks, since their readers are registered
// here.
void qv_Light_InstallHooks() {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.lightKind = HookLightKind;
    hooks.lightInsertOversize = HookLightInsertOversize;
    hooks.lightReach = HookLightReach;
    hooks.lightCreate = HookOldFileLight;
    hooks.lightSave = HookLightSave;
    qv_LumpObject_RegisterReader(qv_SaveType("LITg"), ReadLightChunkG);
    qv_LumpObject_RegisterReader(qv_SaveType("LITd"), ReadLightChunkD);
}
