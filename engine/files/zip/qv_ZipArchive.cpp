/*
 * Opens a ZIP-layout archive in two steps: one finds and parses the end record, the other loads
 * the central directory which that record locates. Each step has a file and a memory form, and
 * both forms meet in SetRawEndBlock, ParseEndRecord and SetDirectory. The directory step does
 * nothing without a parsed end record, so the order matters. NextEntry then walks the loaded block
 * through a cursor kept in the archive object, so two walks of one archive cannot overlap.
 * DataOffset turns an entry into the position of its data and goes back to the image or file when
 * the local header is needed.
 */
#include "engine/files/zip/qv_ZipArchive.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipLayout.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The backward scan reads the file in windows of this size instead of four bytes per step.
constexpr std::size_t kScanWindowBytes = 64 * 1024;

// Closes an engine file on every way out of a scope.
class ScopedFile {
public:
    // A null handle is accepted, so a failed open can be wrapped first and tested through Get().
    explicit ScopedFile(qvFileHandle* handle) : m_handle(handle) {}
    ~ScopedFile() {
        if (m_handle) qv_FClose(m_handle);
    }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    qvFileHandle* Get() const { return m_handle; }

private:
    qvFileHandle* m_handle;
};

// Frees an engine-heap block on every way out of a scope unless released.
class ScopedBlock {
public:
    explicit ScopedBlock(void* block) : m_block(static_cast<unsigned char*>(block)) {}
    ~ScopedBlock() { qv_Mem_Free(m_block); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    unsigned char* Get() const { return m_block; }
    // Passes ownership to the caller. Clearing m_block keeps the destructor from freeing a block
    // that an archive now holds.
    unsigned char* Release() {
        unsigned char* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    unsigned char* m_block;
};

// Moves an engine file to an absolute offset. The table's seek takes a signed 32-bit offset, so larger
// offsets are reached in steps from the current position.
bool SeekFileTo(qvFileHandle* handle, std::uint64_t offset) {
    // The first seek counts from the start (origin 0) and the later ones from the current position
    // (origin 1). Offset 5,000,000,000 takes three: 2,147,483,647 twice, then 705,032,706.
    std::uint64_t step = std::min<std::uint64_t>(offset, INT32_MAX);
    if (qv_FSeek(handle, static_cast<std::int32_t>(step), 0) != 0) return false;
    for (std::uint64_t done = step; done < offset; done += step) {
        step = std::min<std::uint64_t>(offset - done, INT32_MAX);
        if (qv_FSeek(handle, static_cast<std::int32_t>(step), 1) != 0) return false;
    }
    return true;
}

// Reads exactly size bytes (in pieces, as the table's reads may stop short); false when they are not all
// there.
bool ReadFileExactly(qvFileHandle* handle, void* buffer, std::size_t size, bool raise_on_error) {
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = qv_FRead(handle, out + done, size - done, raise_on_error);
        // A read of zero bytes means end of file or failure; stopping here also keeps the loop
        // from spinning without progress.
        if (got == 0) return false;
        done += got;
    }
    return true;
}

// The caller must make sure that four bytes can be read at this address.
bool HoldsEndSignature(const unsigned char* bytes) { return qv_Zip_ReadU32(bytes) == kQvZipEndSignature; }

// Scans back from size - 22 towards the start for the end signature, in windows read from the file.
// Returns true and the record's offset when found.
bool ScanFileForEndRecord(qvFileHandle* handle, std::uint64_t size, std::uint64_t* found) {
    if (size < kQvZipEndRecordBytes) return false;
    ScopedBlock window(qv_Mem_Alloc(kScanWindowBytes, 0));
    if (!window.Get()) return false;
    std::uint64_t candidate = size - kQvZipEndRecordBytes;  // the highest offset a record can start at
    for (;;) {
        // The window ends with the candidate's four bytes and overlaps the previous one by three.
        const std::uint64_t high = candidate + 4;
        // In a file of 200,000 bytes the first candidate is 199,978, so the window covers 134,446
        // up to 199,982. The next candidate is 134,445 and its window ends at 134,449; the three
        // shared bytes let a signature that straddles the border be seen whole.
        const std::uint64_t low = high > kScanWindowBytes ? high - kScanWindowBytes : 0;
        const std::size_t length = static_cast<std::size_t>(high - low);
        if (!SeekFileTo(handle, low) || !ReadFileExactly(handle, window.Get(), length, false)) return false;
        // The offsets are unsigned, so the loop leaves from its middle when at reaches low; a
        // condition such as at >= 0 would hold for ever. Going downwards makes the signature
        // nearest the end of the file win.
        for (std::uint64_t at = candidate;; --at) {
            if (HoldsEndSignature(window.Get() + (at - low))) {
                *found = at;
                return true;
            }
            if (at == low) break;
        }
        if (low == 0) return false;
        candidate = low - 1;
    }
}

}  // namespace

namespace QV {

// ---- CZIP_File ------------------------------------------------------------------------------------

CZIP_File::~CZIP_File() {
    // m_cursor and m_raw_end_view only point into the two blocks freed here and own nothing
    // themselves.
    if (m_local_headers) qv_FClose(m_local_headers);
    delete m_end_record;
    qv_Mem_Free(m_directory);
    qv_Mem_Free(m_raw_end);
}

// The first non-empty path stays for the object's life: DataOffset looks up the image or opens the
// file by it, and the log messages name it.
void CZIP_File::RememberPath(const char* path) {
    if (m_path.empty() && path) m_path = path;
}

void CZIP_File::SetRawEndBlock(unsigned char* block, std::size_t size, std::uint64_t archive_offset) {
    // Both finders keep the block from a found signature to the end: it holds a whole end record.
    QV_ASSERT_MSG(block && size >= kQvZipEndRecordBytes, "a raw end block holds an end record");
    // The old block goes first, and the view and size must change with it, because ParseEndRecord
    // reads through the view. The offset is kept as the upper limit for DirectoryInBounds.
    qv_Mem_Free(m_raw_end);
    m_raw_end = block;
    m_raw_end_view = block;
    m_raw_end_size = size;
    m_end_offset = archive_offset;
}

bool CZIP_File::DirectoryInBounds() const {
    // The sum is made in 64 bits because two 32-bit fields could wrap: 0xFFFFFFF0 + 0x20 would
    // become 0x10 and pass. With the end record at 1000, a directory at 900 may have 100 bytes but
    // not 101. m_end_record must not be null; both directory readers test it first.
    const std::uint64_t end = static_cast<std::uint64_t>(m_end_record->directory_offset) + m_end_record->directory_size;
    if (end <= m_end_offset) return true;
    qv_Log("ZIP archive \"%s\": central directory (offset %u, size %u) lies outside the archive (end record at %llu); "
           "the archive is empty",
           m_path.c_str(), m_end_record->directory_offset, m_end_record->directory_size,
           static_cast<unsigned long long>(m_end_offset));
    return false;
}

void CZIP_File::SetDirectory(unsigned char* block, std::uint32_t size) {
    qv_Mem_Free(m_directory);
    m_directory = block;
    m_directory_size = size;
    // The cursor has to move to the new block, as it may still point into the one just freed.
    m_cursor = block;
}

// Without a directory this leaves the cursor null, and NextEntry then returns false.
void CZIP_File::RestartEntries() { m_cursor = m_directory; }

bool CZIP_File::NextEntry(qvZipEntryInfo* info, bool with_extras) {
    // Every check comes before the first write to info and before the cursor moves. A false return
    // therefore leaves both as they were, and a further call stops at the same place until
    // RestartEntries.
    if (!m_cursor || !m_directory || !info) return false;
    const unsigned char* const end = m_directory + m_directory_size;
    if (m_cursor < m_directory || m_cursor >= end) return false;
    const std::size_t room = static_cast<std::size_t>(end - m_cursor);
    // The fixed 46 bytes must be there before the signature and the three lengths can be read.
    if (room < kQvZipCentralEntryBytes) return false;
    const unsigned char* p = m_cursor;
    if (qv_Zip_ReadU32(p) != kQvZipCentralSignature) return false;
    const std::size_t name_length = qv_Zip_ReadU16(p + 28);
    const std::size_t extra_length = qv_Zip_ReadU16(p + 30);
    const std::size_t comment_length = qv_Zip_ReadU16(p + 32);
    // The record's size follows from its own lengths: a name of 11, no extra field and a comment
    // of 5 give 46 + 11 + 0 + 5 = 62 bytes. Comparing that with the room left covers all the text
    // copies below at once.
    const std::size_t record_length = kQvZipCentralEntryBytes + name_length + extra_length + comment_length;
    if (record_length > room) {
        qv_Log("ZIP archive \"%s\": directory entry at %u runs past the directory", m_path.c_str(),
               static_cast<unsigned>(m_cursor - m_directory));
        return false;
    }

    info->signature = qv_Zip_ReadU32(p);
    info->version_made_by = qv_Zip_ReadU16(p + 4);
    info->version_needed = qv_Zip_ReadU16(p + 6);
    info->flags = qv_Zip_ReadU16(p + 8);
    info->method = qv_Zip_ReadU16(p + 10);
    info->dos_time = qv_Zip_ReadU16(p + 12);
    info->dos_date = qv_Zip_ReadU16(p + 14);
    info->crc32 = qv_Zip_ReadU32(p + 16);
    info->compressed_size = qv_Zip_ReadU32(p + 20);
    info->uncompressed_size = qv_Zip_ReadU32(p + 24);
    info->name_length = static_cast<std::uint16_t>(name_length);
    info->extra_length = static_cast<std::uint16_t>(extra_length);
    info->comment_length = static_cast<std::uint16_t>(comment_length);
    info->disk_start = qv_Zip_ReadU16(p + 34);
    info->internal_attributes = qv_Zip_ReadU16(p + 36);
    info->external_attributes = qv_Zip_ReadU32(p + 38);
    info->local_header_offset = qv_Zip_ReadU32(p + 42);
    p += kQvZipCentralEntryBytes;
    // Stored names have no terminating NUL, so the length from the record sets where the copy
    // ends.
    info->name.assign(reinterpret_cast<const char*>(p), name_length);
    p += name_length;
    // Without with_extras, a reused info keeps the extra and comment texts it held before,
    // although extra_length and comment_length describe the new entry.
    if (with_extras) {
        info->extra.assign(reinterpret_cast<const char*>(p), extra_length);
        info->comment.assign(reinterpret_cast<const char*>(p + extra_length), comment_length);
    }
    info->record_length = static_cast<std::uint32_t>(record_length);
    m_cursor += record_length;
    QV_ASSERT_MSG(m_cursor <= end, "the directory cursor stays inside the directory");
    return true;
}

std::uint32_t CZIP_File::ReadLocalHeader(std::uint32_t offset, qvFileHandle* handle) {
    // The addition is done in 64 bits, so an offset close to 4 GiB cannot wrap round and pass the
    // size test.
    if (!handle || static_cast<std::uint64_t>(offset) + kQvZipLocalHeaderBytes > qv_FSize(handle)) return 0;
    unsigned char header[kQvZipLocalHeaderBytes];
    if (!SeekFileTo(handle, offset) || !ReadFileExactly(handle, header, kQvZipLocalHeaderBytes, false)) return 0;
    if (qv_Zip_ReadU32(header) != kQvZipLocalSignature) return 0;
    // Bytes 26 and 28 hold the local header's own name and extra lengths. A name of 11 and an
    // extra field of 20 give 30 + 11 + 20 = 61.
    return static_cast<std::uint32_t>(kQvZipLocalHeaderBytes + qv_Zip_ReadU16(header + 26) + qv_Zip_ReadU16(header + 28));
}

std::uint32_t CZIP_File::DataOffset(const qvZipEntryInfo& info) {
    // With this flag the stored offset is returned as it is, without reading or checking a local
    // header.
    if (info.flags & kQvZipFlagDataOffset) return info.local_header_offset;
    std::uint32_t header_length = 0;
    qvZipMemoryArchive image;
    // A registered image takes precedence over the file: if it holds no valid header at this
    // offset, the result is kQvZipBadOffset and the file is not tried.
    if (qv_ZipMemoryArchives_Find(m_path.c_str(), &image)) {
        const std::uint64_t at = info.local_header_offset;
        if (at + kQvZipLocalHeaderBytes <= image.size && qv_Zip_ReadU32(image.image + at) == kQvZipLocalSignature)
            header_length = static_cast<std::uint32_t>(kQvZipLocalHeaderBytes + qv_Zip_ReadU16(image.image + at + 26) +
                                                       qv_Zip_ReadU16(image.image + at + 28));
    } else {
        // The attempt is remembered even when it fails, so a missing file is not opened again for
        // each entry. ReadLocalHeader returns 0 for the null handle that remains.
        if (!m_local_headers_tried) {
            m_local_headers_tried = true;
            m_local_headers = qv_FOpen(m_path.c_str(), "rb");
        }
        header_length = ReadLocalHeader(info.local_header_offset, m_local_headers);
    }
    // A local header at 1000 with a length of 61 puts the data at 1061. A sum of 0xFFFFFFFF or
    // more is refused, since that value marks failure and anything above it does not fit the
    // 32-bit result.
    const std::uint64_t offset = static_cast<std::uint64_t>(info.local_header_offset) + header_length;
    if (header_length == 0 || offset >= kQvZipBadOffset) {
        qv_Log("ZIP archive \"%s\": no local header at %u for \"%s\"", m_path.c_str(), info.local_header_offset,
               info.name.c_str());
        return kQvZipBadOffset;
    }
    return static_cast<std::uint32_t>(offset);
}

// ---- CZAD_File --------------------------------------------------------------------------------------

bool CZAD_File::FindEndRecordInFile(const char* path) {
    // The path is kept even when the search below fails, so an empty archive can still be named.
    // An end record that is already parsed is not looked for again.
    RememberPath(path);
    if (m_end_record) return true;
    if (!path) return false;
    ScopedFile file(qv_FOpen(path, "rb"));
    if (!file.Get()) return false;
    const std::uint64_t size = qv_FSize(file.Get());
    std::uint64_t found = 0;
    if (!ScanFileForEndRecord(file.Get(), size, &found)) return false;
    // The raw end block runs from the record to the end of the file: record, comment and anything after.
    const std::uint64_t length = size - found;
    // The tail may be far longer than the record when other data follow it, so its length is
    // limited before it is narrowed to size_t and allocated.
    if (length > QV_MEM_MAX_SIZE) return false;
    ScopedBlock block(qv_Mem_Alloc(static_cast<std::size_t>(length), 0));
    if (!block.Get()) return false;
    if (!SeekFileTo(file.Get(), found) ||
        !ReadFileExactly(file.Get(), block.Get(), static_cast<std::size_t>(length), false)) {
        return false;
    }
    // Ownership moves to the archive only after the whole tail has been read; on the earlier
    // returns ScopedBlock frees it.
    SetRawEndBlock(block.Release(), static_cast<std::size_t>(length), found);
    return ParseEndRecord();
}

bool CZAD_File::FindEndRecordInMemory(const char* path, const void* image, std::size_t size) {
    RememberPath(path);
    if (m_end_record) return true;
    if (!image || size < kQvZipEndRecordBytes) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(image);
    // The first position tried leaves room for the record's 22 bytes: in an image of 1022 bytes it
    // is 1000. Testing for zero before the decrement keeps the unsigned index from wrapping.
    std::size_t at = size - kQvZipEndRecordBytes;
    while (qv_Zip_ReadU32(bytes + at) != kQvZipEndSignature) {
        if (at == 0) return false;
        --at;
    }
    const std::size_t length = size - at;
    unsigned char* block = static_cast<unsigned char*>(qv_Mem_Alloc(length, QV_MEM_COPY, bytes + at));
    if (!block) return false;
    SetRawEndBlock(block, length, at);
    return ParseEndRecord();
}

bool CZAD_File::ParseEndRecord() {
    // A second call keeps the first record, so pointers handed out by GetEndRecord stay valid.
    if (m_end_record) return true;
    if (!m_raw_end_view || m_raw_end_size < kQvZipEndRecordBytes) return false;
    const unsigned char* p = m_raw_end_view;
    auto* record = new qvZipEndRecord;
    record->signature = qv_Zip_ReadU32(p);
    record->disk_number = qv_Zip_ReadU16(p + 4);
    record->directory_disk = qv_Zip_ReadU16(p + 6);
    record->entries_on_disk = qv_Zip_ReadU16(p + 8);
    // The entry counts are only recorded. NextEntry does not use them; it stops by the directory's
    // size and the entry signatures.
    record->entries_total = qv_Zip_ReadU16(p + 10);
    record->directory_size = qv_Zip_ReadU32(p + 12);
    record->directory_offset = qv_Zip_ReadU32(p + 16);
    record->comment_length = qv_Zip_ReadU16(p + 20);
    // With no comment the text stays "NULL". If 100 bytes are announced but the raw block has 62,
    // the 62 - 22 = 40 bytes present are kept, while comment_length still says 100.
    if (record->comment_length != 0) {
        // A comment cut short by the end of the file keeps what is there.
        const std::size_t available = std::min<std::size_t>(record->comment_length, m_raw_end_size - kQvZipEndRecordBytes);
        record->comment.assign(reinterpret_cast<const char*>(p + kQvZipEndRecordBytes), available);
    }
    m_end_record = record;
    return true;
}

bool CZAD_File::ReadDirectoryFromMemory(const void* image) {
    if (!m_end_record || !image) return false;
    const std::uint32_t size = m_end_record->directory_size;
    if (size == 0) return false;
    // The bounds were measured on the image given to FindEndRecordInMemory, so the same image must
    // be passed here; the copy below relies on this check alone.
    if (!DirectoryInBounds()) return false;
    const unsigned char* from = static_cast<const unsigned char*>(image) + m_end_record->directory_offset;
    unsigned char* block = static_cast<unsigned char*>(qv_Mem_Alloc(size, QV_MEM_COPY, from));
    if (!block) {
        qv_Log("ZIP archive \"%s\": no memory for a central directory of %u bytes", m_path.c_str(), size);
        return false;
    }
    SetDirectory(block, size);
    return true;
}

bool CZAD_File::ReadDirectoryFromFile(const char* path) {
    if (!m_end_record || !path) return false;
    const std::uint32_t size = m_end_record->directory_size;
    if (size == 0) return false;
    if (!DirectoryInBounds()) return false;
    // The file is opened anew, independently of the search for the end record. If it has become
    // shorter since, ReadFileExactly reports it.
    ScopedFile file(qv_FOpen(path, "rb"));
    if (!file.Get()) return false;
    if (!SeekFileTo(file.Get(), m_end_record->directory_offset)) return false;
    ScopedBlock block(qv_Mem_Alloc(size, 0));
    if (!block.Get()) {
        qv_Log("ZIP archive \"%s\": no memory for a central directory of %u bytes", m_path.c_str(), size);
        return false;
    }
    if (!ReadFileExactly(file.Get(), block.Get(), size, true)) {
        qv_Log("ZIP archive \"%s\": central directory cut short; the archive is empty", m_path.c_str());
        return false;
    }
    // The archive takes the block only when it is complete, so a failed read leaves no partly
    // filled directory to walk.
    SetDirectory(block.Release(), size);
    return true;
}

}  // namespace QV

QV::CZAD_File* qv_Zip_OpenArchiveFile(const char* path) {
    // The directory read raises "File Read Error" when the file cannot be read at all any more.
    std::unique_ptr<QV::CZAD_File> archive(new QV::CZAD_File);
    // The result may be ignored: when no end record was found, m_end_record is still null and the
    // directory read returns at once.
    archive->FindEndRecordInFile(path);
    archive->ReadDirectoryFromFile(path);
    return archive.release();
}

QV::CZAD_File* qv_Zip_OpenArchiveMemory(const void* image, const char* path, std::size_t size) {
    std::unique_ptr<QV::CZAD_File> archive(new QV::CZAD_File);
    archive->FindEndRecordInMemory(path, image, size);
    // As with the file form, this returns without touching the image when the search before it
    // found nothing.
    archive->ReadDirectoryFromMemory(image);
    return archive.release();
}

// The path stays empty until one of the two end record searches supplies it.
QV::CZAD_File* qv_Zip_CreateArchive() { return new QV::CZAD_File; }
