#include "engine/files/io/qv_TextFiles.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_WStringPool.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kCrcPiece = 4096;

// Closes a file when it goes out of scope (also when a read raises).
class FileCloser {
public:
    explicit FileCloser(qvFileHandle* file) : m_file(file) {}
    ~FileCloser() { qv_FClose(m_file); }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

private:
    qvFileHandle* m_file;
};

}  // namespace

uint32_t qv_File_GetCrc(qvFileHandle* file) {
    uint64_t length = 0;
    if (!file) qv_Error_Set(QV_ERR_NOT_FOUND);
    else length = qv_FSize(file);
    auto* buffer = static_cast<uint8_t*>(qv_Mem_Alloc(kCrcPiece, QV_MEM_ZERO));
    if (!buffer) return 0;
    uint32_t crc = 0;
    if (file) {
        qv_FSeek(file, 0, SEEK_SET);
        while (length > 0) {
            const size_t want = length < kCrcPiece ? static_cast<size_t>(length) : kCrcPiece;
            const size_t got = qv_FRead(file, buffer, want, false);
            if (got == 0) break;  // the file ended early: what was read is all there is
            crc = qv_CRC32(crc, buffer, got);
            length -= got;
        }
    }
    qv_Mem_Free(buffer);
    return crc;
}

uint32_t qv_File_GetCrcByName(const char* name) {
    qvFileHandle* file = qv_FOpen(name, "rb");
    if (!file) return 0;
    const uint32_t crc = qv_File_GetCrc(file);
    qv_FClose(file);
    return crc;
}

std::u16string* qv_LoadXMLTextFile(const char* name) {
    qvFileHandle* file = qv_FOpenWithExtension(name, ".XML", "rb");
    if (!file) return nullptr;
    const uint64_t size = qv_FSize(file);
    QV::CScratchBuffer bytes(static_cast<size_t>(size));
    size_t read = 0;
    {
        FileCloser closer(file);
        if (size > 0 && !bytes.Data()) return nullptr;
        read = size > 0 ? qv_FRead(file, bytes.Data(), static_cast<size_t>(size), true) : 0;
    }
    if (read < size) return nullptr;
    std::u16string* text = qv_WString_NewReserved(static_cast<uint32_t>(size));
    if (text) qv_UTF8BytesToWString(*text, static_cast<const char*>(bytes.Data()), static_cast<uint32_t>(size));
    return text;
}
