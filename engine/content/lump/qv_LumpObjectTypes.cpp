// The save-type dispatch of object-file chunks.
#include "engine/content/lump/qv_LumpObjectTypes.h"

#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/content/lump/qv_StencilShadow.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"

#include <map>
#include <string>

namespace {

constexpr const char* kLumpObjectSource = "SOURCE\\COMMON\\DATA_MANAGEMENT\\qv_LumpObject";
constexpr const char* kLumpObjectHeader = "SOURCE\\COMMON\\DATA_MANAGEMENT\\qv_LumpObject.h";

// The save type as its four characters (a byte outside the printable range as "?").
std::string SaveTypeText(std::uint32_t saveType) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto byte = static_cast<unsigned char>(saveType >> shift);
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    return text;
}

// A save type the reader cannot take is the data's fault: the error names the type and, when it is
// known, the object file holding it.
void ReportSaveType(const char* title, const char* text, std::uint32_t saveType, const char* file) {
    if (file) {
        qv_FatalError(title, "%s \"%s\" in object file '%s'", text, SaveTypeText(saveType).c_str(), file);
    } else {
        qv_FatalError(title, "%s \"%s\"", text, SaveTypeText(saveType).c_str());
    }
}

qvLumpObjectReader FindReader(std::uint32_t saveType) {
    qvLumpObjectReaders& registered = qv_Content_LumpState().objectReaders;
    qvLockGuard guard(registered.lock);
    auto found = registered.readers.find(saveType);
    return found == registered.readers.end() ? nullptr : found->second;
}

qvLumpObjectResult ReadRegistered(std::uint32_t saveType, QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                  std::uint16_t fileVersion, const QV::LumpContext& context) {
    qvLumpObjectReader reader = FindReader(saveType);
    if (!reader) {
        const char text[5] = {static_cast<char>(saveType), static_cast<char>(saveType >> 8), static_cast<char>(saveType >> 16),
                              static_cast<char>(saveType >> 24), 0};
        qv_Log("object file: no reader for the save type \"%s\"", text);
        return {nullptr, true};
    }
    QV::LumpObject* object = reader(cursor, folder, lump, fileVersion, context);
    // A light chunk read through that names no usable light (a missing light file, an unknown kind),
    // or a shrubbery chunk whose definition does not load, leaves the lump without object; only a chunk
    // cut short or refused ends the object-file read.
    const bool optional = saveType == qv_SaveType("LITg") || saveType == qv_SaveType("LITd") ||
                          saveType == qv_SaveType("shrb");
    return {object, object == nullptr && (!optional || !cursor.Ok())};
}

}  // namespace

void qv_LumpObject_RegisterReader(std::uint32_t saveType, qvLumpObjectReader reader) {
    qvLumpObjectReaders& registered = qv_Content_LumpState().objectReaders;
    qvLockGuard guard(registered.lock);
    if (reader) {
        registered.readers[saveType] = reader;
    } else {
        registered.readers.erase(saveType);
    }
}

qvLumpObjectResult AllocateUsingSaveType(QV::ByteCursor& cursor, const char* folder, std::uint32_t saveType, QV::Lump* lump,
                                         std::uint16_t fileVersion, const QV::LumpContext& context, const char* file) {
    switch (saveType) {
        case qv_SaveType("NULL"):
        case qv_SaveType("LITa"):
        case qv_SaveType("LITf"):
        case qv_SaveType("LITp"):
        case qv_SaveType("LITs"):
            return {nullptr, false};
        case qv_SaveType("SHAD"): {
            // The shadow of the object above it in the hierarchy (read before its children); the chunk
            // carries nothing further. Read rather than refused as a retired type: object files of
            // shadowed models carry this chunk, and a fatal error for it would make every such file
            // unreadable; the shadow object is inert (qv_StencilShadow.h).
            QV::Lump* parent = lump ? lump->parent : nullptr;
            return {qv_StencilShadow_Create(parent ? parent->object : nullptr), false};
        }
        case qv_SaveType("LINE"):
        case qv_SaveType("BNDS"):
            qv_SetErrorLocation(kLumpObjectHeader, 167);
            ReportSaveType("LumpObject FindOrLoad", "Unhandled Lump Type", saveType, file);
            return {nullptr, true};
        case qv_SaveType("CAML"): {
            // Another camera version ends the read: its payload is of unknown length, and reading on
            // from inside it would take camera bytes for the next records.
            std::uint32_t version = 0;
            if (!cursor.ReadU32(&version) || version != 1) return {nullptr, true};
            QV::Camera* camera = qv_Camera_ReadChunk(cursor);
            return {camera, camera == nullptr};
        }
        case qv_SaveType("SPLN"): {
            const std::uint8_t* at = cursor.Here();
            QV::Spline* spline = qv_Spline_Read(&at, cursor.End());
            cursor.MoveTo(at);
            return {spline, spline == nullptr};
        }
        case qv_SaveType("MODL"):
        case qv_SaveType("SKIN"):
        case qv_SaveType("ALN1"):
        case qv_SaveType("VFXI"):
        case qv_SaveType("shrb"):
        case qv_SaveType("LITg"):
        case qv_SaveType("LITd"):
            return ReadRegistered(saveType, cursor, folder, lump, fileVersion, context);
        default:
            qv_SetErrorLocation(kLumpObjectSource, 98);
            ReportSaveType("AllocateUsingSaveType", "Invalid lump type", saveType, file);
            return {nullptr, true};
    }
}
