/*
 * Creates empty archive objects with new, so the caller ends one with delete, which frees its data
 * block too.
 */
#include "engine/files/zip/qv_PSARC_File.h"

#include "engine/system/memory/qv_Memory.h"

namespace QV {

CPSARC_File::~CPSARC_File() { qv_Mem_Free(m_data); }

}  // namespace QV

QV::CPSARC_File* qv_PSARC_OpenArchiveFile(const char*) { return new QV::CPSARC_File; }

QV::CPSARC_File* qv_PSARC_OpenArchiveMemory(const void*, const char*, std::size_t) { return new QV::CPSARC_File; }
