// Bytes of a sound: through the system's file callbacks, the layer's stdio ones, or a block of memory.
#include "platform/fmod/qvFmod_Internal.h"

#include <cstdio>
#include <cstring>

namespace qvFMOD::detail {
namespace {

// Learns the length by seeking to the end and back, so the handle is returned at byte 0. That
// length later bounds ReadRest.
Result StdioOpen(const char* name, int unicode, unsigned int* filesize, void** handle, void** /*userdata*/) {
    if (unicode || !name) return kResultFileBad;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return kResultFileNotFound;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    *filesize = size > 0 ? unsigned(size) : 0u;
    *handle = file;
    return kResultOk;
}
Result StdioClose(void* handle, void*) {
    if (!handle) return kResultFileBad;
    std::fclose(static_cast<std::FILE*>(handle));
    return kResultOk;
}
Result StdioRead(void* handle, void* buffer, unsigned int size, unsigned int* got, void*) {
    if (!handle) return kResultFileBad;
    *got = unsigned(std::fread(buffer, 1, size, static_cast<std::FILE*>(handle)));
    // A read ending exactly at the end is still kResultOk: with 10 bytes left, asking for 10
    // succeeds and the next read returns 0 bytes with kResultFileEof.
    return *got < size ? kResultFileEof : kResultOk;
}
Result StdioSeek(void* handle, unsigned int pos, void*) {
    if (!handle) return kResultFileBad;
    return std::fseek(static_cast<std::FILE*>(handle), long(pos), SEEK_SET) == 0 ? kResultOk
                                                                                 : kResultFileCouldNotSeek;
}

}  // namespace

FileCallbacks StdioFileCallbacks() { return {StdioOpen, StdioClose, StdioRead, StdioSeek}; }

// Only open and read are required. Without close the handle is left alone, and without seek every
// file Seek fails.
Result ByteSource::OpenFile(const FileCallbacks& callbacks, const char* name) {
    if (!name || !*name || !callbacks.open || !callbacks.read) return kResultFileBad;
    m_callbacks = callbacks;
    unsigned int size = 0;
    const Result result = callbacks.open(name, 0, &size, &m_handle, &m_userdata);
    if (result != kResultOk) return result;
    // Set only after a successful open, so the destructor never closes a handle that was not
    // obtained.
    m_open = true;
    m_size = size;
    m_pos = 0;
    return kResultOk;
}

// The bytes are borrowed, not copied: they must stay valid while this source reads them.
void ByteSource::OpenMemory(const std::uint8_t* data, std::uint32_t size) {
    m_memory = data;
    m_size = size;
    m_pos = 0;
}

ByteSource::~ByteSource() {
    if (m_open && m_callbacks.close) m_callbacks.close(m_handle, m_userdata);
}

Result ByteSource::Read(void* buffer, std::uint32_t size, std::uint32_t* got) {
    *got = 0;
    if (m_memory) {
        const std::uint32_t left = m_pos < m_size ? m_size - m_pos : 0;
        // At position 90 of 100, a request for 16 copies 10 and returns kResultFileEof.
        const std::uint32_t n = size < left ? size : left;
        std::memcpy(buffer, m_memory + m_pos, n);
        m_pos += n;
        *got = n;
        return n < size ? kResultFileEof : kResultOk;
    }
    if (!m_open) return kResultFileBad;
    unsigned int n = 0;
    Result result = m_callbacks.read(m_handle, buffer, size, &n, m_userdata);
    if (n > size) n = size;  // a callback that claims more than it was asked for is not believed
    *got = n;
    m_pos += n;
    // A callback may report success on a short read; turning that into kResultFileEof means
    // kResultOk always stands for a full buffer.
    if (result == kResultOk && n < size) result = kResultFileEof;
    return result;
}

Result ByteSource::Seek(std::uint32_t pos) {
    if (m_memory) {
        // Seeking to exactly the size is allowed; the next non-empty read then gives 0 bytes and
        // kResultFileEof.
        if (pos > m_size) return kResultFileCouldNotSeek;
        m_pos = pos;
        return kResultOk;
    }
    if (!m_open) return kResultFileBad;
    const Result result = m_callbacks.seek ? m_callbacks.seek(m_handle, pos, m_userdata) : kResultFileCouldNotSeek;
    // A failed seek leaves the recorded position as it was.
    if (result == kResultOk) m_pos = pos;
    return result;
}

Result ByteSource::ReadRest(std::vector<std::uint8_t>& out) {
    out.clear();
    // A file seek may have gone past the reported size; the test keeps the unsigned subtraction
    // from wrapping.
    const std::uint32_t want = m_size > m_pos ? m_size - m_pos : 0;
    out.resize(want);
    std::uint32_t got = 0;
    const Result result = want ? Read(out.data(), want, &got) : kResultOk;
    out.resize(got);
    // A file shorter than reported is no error here: out is already trimmed to the bytes that
    // came.
    return result == kResultFileEof ? kResultOk : result;
}

}  // namespace qvFMOD::detail
