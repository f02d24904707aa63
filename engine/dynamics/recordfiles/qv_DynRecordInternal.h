// qv_DynRecordInternal: what the record-file reader, writer and collection share inside the dynamics
// library: the record names and the destruction of one listed object.
#pragma once

#include <cstdint>

// The record name of a kind (1..10), or null.
const char* qv_DynIO_RecordName(int kind);
// Destroys one object as a collection freed with destruction does (see qv_DynRecordFiles.h).
void qv_DynIO_DestroyRecordObject(int kind, void* object, std::int32_t number);
