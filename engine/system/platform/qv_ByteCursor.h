// QV::ByteCursor: the engine's one reader of formats on disk and on the wire (archives, object files,
// layouts, save files, packets): little-endian fields from a byte buffer in order, never beyond its end.
//
// Every read checks that its bytes lie inside the buffer; one that does not reads nothing, leaves the
// cursor where it was and marks the cursor failed (Ok() false). Two styles, one cursor: values returned
// (0 when they do not fit) with Ok() asked once after a whole record, or each read's own result
// (ReadU32(&value) and the like) for readers that stop at the first field missing. Text fields end at a
// zero byte, which must lie inside the buffer. Sub-readers that take a (position, end) pair of pointers
// are handed Here() and End() and report where they stopped through MoveTo().
//
// The writing side is QV::ByteWriter (qv_ByteWriter.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/system/platform/qv_LittleEndian.h"

namespace QV {

class ByteCursor {
public:
    ByteCursor(const void* data, std::size_t size) : m_data(static_cast<const std::uint8_t*>(data)), m_size(data ? size : 0) {}
    // Over [begin, end); empty when either is null or end lies before begin.
    ByteCursor(const std::uint8_t* begin, const std::uint8_t* end)
        : m_data(begin), m_size(begin && end && end > begin ? static_cast<std::size_t>(end - begin) : 0) {}

    bool Ok() const { return m_ok; }
    // Marks the cursor failed: a reader that finds a record it must refuse ends the read there.
    void Fail() { m_ok = false; }
    std::size_t Position() const { return m_position; }
    std::size_t Left() const { return m_size - m_position; }
    // Moves to an offset inside the buffer (its end included).
    bool Seek(std::size_t offset) { return Check(offset <= m_size) && ((m_position = offset), true); }
    bool Skip(std::size_t bytes) { return Check(bytes <= Left()) && ((m_position += bytes), true); }

    // The cursor and the buffer's end as pointers, for sub-readers that work on a pointer pair.
    const std::uint8_t* Here() const { return m_data ? m_data + m_position : nullptr; }
    const std::uint8_t* End() const { return m_data ? m_data + m_size : nullptr; }
    // Moves to a pointer between the buffer's start and end (where a sub-reader stopped).
    bool MoveTo(const std::uint8_t* at) {
        return Check(m_data && at >= m_data && at <= m_data + m_size) && ((m_position = static_cast<std::size_t>(at - m_data)), true);
    }

    // Reads into out, advancing; false (out untouched, the cursor failed) when the bytes do not fit.
    bool ReadBytes(void* out, std::size_t bytes) {
        if (!Has(bytes)) return false;
        if (bytes) std::memcpy(out, m_data + m_position, bytes);
        m_position += bytes;
        return true;
    }
    bool ReadU8(std::uint8_t* out) { return Has(1) && ((*out = m_data[m_position++]), true); }
    bool ReadU16(std::uint16_t* out) { return Has(2) && ((*out = Take16()), true); }
    bool ReadU32(std::uint32_t* out) { return Has(4) && ((*out = Take32()), true); }
    // The bits of an IEEE single stored as a little-endian 32-bit word.
    bool ReadF32(float* out) {
        if (!Has(4)) return false;
        const std::uint32_t bits = Take32();
        std::memcpy(out, &bits, sizeof bits);
        return true;
    }

    // The value at the cursor, advancing; 0 when it does not fit.
    std::uint8_t U8() { return Has(1) ? m_data[m_position++] : 0; }
    std::uint16_t U16() { return Has(2) ? Take16() : 0; }
    std::uint32_t U32() { return Has(4) ? Take32() : 0; }
    std::uint64_t U64() {
        if (!Has(8)) return 0;
        const std::uint64_t low = Take32();
        return low | (static_cast<std::uint64_t>(Take32()) << 32);
    }
    // The value at an offset from the buffer's start, the cursor kept; 0 when it does not fit.
    std::uint16_t U16At(std::size_t offset) { return Check(offset <= m_size && m_size - offset >= 2) ? LittleEndian::ReadU16(m_data + offset) : 0; }
    std::uint32_t U32At(std::size_t offset) { return Check(offset <= m_size && m_size - offset >= 4) ? LittleEndian::ReadU32(m_data + offset) : 0; }

    // Zero-terminated text up to and past its terminator. False (nothing read) without a terminator.
    bool Text(std::string& out) {
        const void* end = Left() ? std::memchr(m_data + m_position, 0, Left()) : nullptr;
        if (!Check(end != nullptr)) return false;
        const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (m_data + m_position));
        out.assign(reinterpret_cast<const char*>(m_data + m_position), length);
        m_position += length + 1;
        return true;
    }
    // The same into a character array of capacity characters: at most capacity - 1 are kept, always
    // terminated; the cursor still moves past the whole text.
    bool Text(char* out, std::size_t capacity) {
        std::string text;
        if (!Text(text) || !out || capacity == 0) return m_ok;
        const std::size_t kept = text.size() < capacity ? text.size() : capacity - 1;
        std::memcpy(out, text.data(), kept);
        out[kept] = '\0';
        return true;
    }

private:
    bool Check(bool fits) {
        if (!fits) m_ok = false;
        return fits;
    }
    bool Has(std::size_t bytes) { return Check(bytes <= Left()); }
    std::uint16_t Take16() {
        const std::uint16_t value = LittleEndian::ReadU16(m_data + m_position);
        m_position += 2;
        return value;
    }
    std::uint32_t Take32() {
        const std::uint32_t value = LittleEndian::ReadU32(m_data + m_position);
        m_position += 4;
        return value;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_ok = true;
};

}  // namespace QV
