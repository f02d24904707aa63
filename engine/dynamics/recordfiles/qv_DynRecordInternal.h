// qv_DynRecordInternal: what the record-file reader, writer and collection share inside the dynamics
// library: the record names, the volume flags a file never carries, and the destruction of one listed
// object.
#pragma once

#include <cstdint>

#include "engine/dynamics/volumes/qv_DynVolumes.h"

// The flag bits that describe a volume's own state: never taken from a file nor written to one.
inline constexpr std::uint32_t kQvRecordVolumeInternalFlags = kQvVolumeTreeRoot | kQvVolumeBorrowedMemory;

// The record name of a kind (1..10), or null.
const char* qv_DynIO_RecordName(int kind);
// Destroys one object as a collection freed with destruction does (see qv_DynRecordFiles.h).
void qv_DynIO_DestroyRecordObject(int kind, void* object, std::int32_t number);
