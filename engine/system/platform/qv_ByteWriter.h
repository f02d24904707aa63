// QV::ByteWriter: the engine's one writer of formats on disk and on the wire (archives, object files,
// layouts, save files, packets), the counterpart of QV::ByteCursor: little-endian fields one after
// another, appended to a byte container (std::string, std::vector<std::uint8_t>) or handed to a sink that
// takes bytes through Write(data, size) (an object file being written, a running checksum). The free
// Put functions write one field to a container. Fields are laid out byte by byte (qv_LittleEndian.h), so
// the bytes are the same on a machine of either byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/system/platform/qv_LittleEndian.h"

namespace QV {

template <class Out>
class ByteWriter {
public:
    explicit ByteWriter(Out& out) : m_out(out) {}

    void U8(std::uint8_t value) { Bytes(&value, 1); }
    // The low 16 bits.
    void U16(std::uint32_t value) {
        std::uint8_t bytes[2];
        LittleEndian::WriteU16(bytes, static_cast<std::uint16_t>(value));
        Bytes(bytes, 2);
    }
    void U32(std::uint32_t value) {
        std::uint8_t bytes[4];
        LittleEndian::WriteU32(bytes, value);
        Bytes(bytes, 4);
    }
    void U64(std::uint64_t value) {
        U32(static_cast<std::uint32_t>(value));
        U32(static_cast<std::uint32_t>(value >> 32));
    }
    // The bits of an IEEE single.
    void F32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        U32(bits);
    }
    // The text and its zero terminator.
    void Text(const std::string& text) {
        Bytes(text.data(), text.size());
        U8(0);
    }
    void Bytes(const void* data, std::size_t size) {
        if (size == 0) return;
        if constexpr (requires(Out& out) { out.Write(data, size); }) {
            m_out.Write(data, size);
        } else {
            const auto* bytes = static_cast<const unsigned char*>(data);
            m_out.insert(m_out.end(), bytes, bytes + size);
        }
    }

private:
    Out& m_out;
};

// One field appended to a byte container.
template <class Bytes>
void PutU16(Bytes& out, std::uint32_t value) {
    ByteWriter<Bytes>(out).U16(value);
}
template <class Bytes>
void PutU32(Bytes& out, std::uint32_t value) {
    ByteWriter<Bytes>(out).U32(value);
}
template <class Bytes>
void PutU64(Bytes& out, std::uint64_t value) {
    ByteWriter<Bytes>(out).U64(value);
}
template <class Bytes>
void PutF32(Bytes& out, float value) {
    ByteWriter<Bytes>(out).F32(value);
}
template <class Bytes>
void PutText(Bytes& out, const std::string& text) {
    ByteWriter<Bytes>(out).Text(text);
}

}  // namespace QV
