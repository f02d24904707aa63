// The byte sources of TDX images.
#include "engine/graphics/data/texture/qv_TdxSource.h"

#include <cstdio>
#include <cstring>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_DataStream.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

namespace QV {

bool TdxMemorySource::Read(void* out, std::size_t n) {
    // The position is taken before Skip, which both checks the length and moves the cursor; read
    // afterwards, it would point behind the wanted bytes.
    const std::size_t at = m_cursor.Position();
    if (!m_cursor.Skip(n)) return false;
    if (n) std::memcpy(out, m_base + at, n);
    return true;
}

// The result points into the caller's block and lives only as long as that does. The cursor moves
// to the end, so a second call returns null.
const std::uint8_t* TdxMemorySource::TakeRest(std::size_t* size, bool* owned) {
    QV_ASSERT_MSG(size && owned, "TakeRest needs its size and owned");
    *owned = false;
    *size = m_cursor.Left();
    const std::uint8_t* rest = *size ? m_base + m_cursor.Position() : nullptr;
    m_cursor.Skip(*size);
    return rest;
}

bool TdxFileSource::Read(void* out, std::size_t n) {
    // Checking the length first means that a request too large for the file fails before the
    // position moves.
    if (!m_file || Remaining() < n) return false;
    return qv_FRead(m_file, out, n, false) == n;
}

bool TdxFileSource::Skip(std::size_t n) {
    if (!m_file || Remaining() < n) return false;
    // The seek offset is a signed 32-bit value, so longer skips go in steps: 0x90000000 bytes take
    // two of 0x40000000 and one of 0x10000000.
    constexpr std::size_t kLargestSeek = 0x40000000;
    while (n > 0) {
        const std::size_t step = n < kLargestSeek ? n : kLargestSeek;
        if (qv_FSeek(m_file, static_cast<std::int32_t>(step), SEEK_CUR) != 0) return false;
        n -= step;
    }
    return true;
}

std::uint64_t TdxFileSource::Remaining() const {
    if (!m_file) return 0;
    const std::uint64_t size = qv_FSize(m_file);
    const std::uint64_t at = qv_FTell(m_file);
    // A position at or behind the end gives 0; a plain subtraction would wrap to a huge count.
    return at < size ? size - at : 0;
}

const std::uint8_t* TdxFileSource::TakeRest(std::size_t* size, bool* owned) {
    QV_ASSERT_MSG(size && owned, "TakeRest needs its size and owned");
    *owned = false;
    *size = 0;
    const std::uint64_t left = Remaining();
    // Refused before allocating or reading, so the file position stays put.
    if (left == 0 || left > 0x7FFFFFFF) return nullptr;
    auto* block = static_cast<std::uint8_t*>(qv_Mem_Alloc(static_cast<std::size_t>(left), 0));
    if (!block) return nullptr;
    if (!Read(block, static_cast<std::size_t>(left))) {
        qv_Mem_Free(block);
        return nullptr;
    }
    *owned = true;
    *size = static_cast<std::size_t>(left);
    return block;
}

bool TdxStreamSource::Read(void* out, std::size_t n) {
    if (Remaining() < n) return false;
    auto* at = static_cast<std::uint8_t*>(out);
    std::size_t got = 0;
    // One call may deliver only part of the request: for 100 bytes it can give 60, and the next
    // call continues at offset 60. A request of 0 bytes succeeds without touching the stream.
    while (got < n) {
        std::size_t produced = 0;
        const int result = m_stream.Read(at + got, n - got, &produced);
        got += produced;
        // An error, or an end or stall before the bytes arrived: the data are cut short or corrupt.
        if (result < 0 || (produced == 0 && got < n)) return false;
    }
    return true;
}

bool TdxStreamSource::Skip(std::size_t n) {
    const std::uint64_t before = Remaining();
    if (before < n) return false;
    // A stream that ends before its announced size skips fewer bytes than asked.
    return m_stream.Skip(n) >= 0 && before - Remaining() == n;
}

std::uint64_t TdxStreamSource::Remaining() const { return m_stream.Remaining(); }

const std::uint8_t* TdxStreamSource::TakeRest(std::size_t* size, bool* owned) {
    QV_ASSERT_MSG(size && owned, "TakeRest needs its size and owned");
    *owned = false;
    *size = static_cast<std::size_t>(Remaining());
    const void* rest = *size ? m_stream.ReadRest() : nullptr;
    // Keeps the pair consistent when inflating fails: a null block is reported with size 0, not
    // with the count announced beforehand.
    if (!rest) *size = 0;
    return static_cast<const std::uint8_t*>(rest);
}

}  // namespace QV
