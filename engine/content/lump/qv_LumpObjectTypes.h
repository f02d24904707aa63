// AllocateUsingSaveType: the object of an object-file chunk, made from its four-character save type.
//
// The readers of the object classes live with those classes, above this library; each registers itself
// for its save type (models "MODL", skinned models "SKIN", camera-aligned models "ALN1", effects "VFXI",
// shrubbery "shrb", lights "LITg" and "LITd"). Splines ("SPLN") and cameras ("CAML", after its version
// word) are read here. "NULL" makes no object; "LITa", "LITf", "LITp", "LITs" make none and read nothing.
//
// The retired types "SHAD", "LINE", "BNDS" and unknown types raise the engine's fatal error. When errors
// are set to continue, or a chunk cannot be read (a camera version other than 1, a reader missing or
// failing), the result says to stop: the rest of the chunk is unknown, so the object-file read must end
// there rather than take its bytes for the next record.
#pragma once

#include "engine/system/platform/qv_ByteCursor.h"

#include <cstdint>

namespace QV {
class Lump;
class LumpContext;
class LumpObject;
}  // namespace QV

// A chunk reader: reads the chunk after its save type (advancing the cursor) and returns the object
// with its creator's reference, or null when the chunk could not be read.
using qvLumpObjectReader = QV::LumpObject* (*)(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                               std::uint16_t fileVersion, const QV::LumpContext& context);

// Registers the reader of a save type (null removes it).
void qv_LumpObject_RegisterReader(std::uint32_t saveType, qvLumpObjectReader reader);

struct qvLumpObjectResult {
    QV::LumpObject* object;  // null for no object
    bool stop;               // the chunk could not be read through: end the object-file read
};

// file, when given, is the object file being read: the fatal errors name it and the save type.
qvLumpObjectResult AllocateUsingSaveType(QV::ByteCursor& cursor, const char* folder, std::uint32_t saveType, QV::Lump* lump,
                                         std::uint16_t fileVersion, const QV::LumpContext& context,
                                         const char* file = nullptr);
