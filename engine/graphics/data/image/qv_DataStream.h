// Byte sources of the image loader: the rest of an open file read whole (QV::FileStream), and a raw
// deflate stream over a compressed block in memory (QV::DataStream).
//
// Each keeps the one block it last handed out and frees it when it is destroyed (or hands out the
// next). zlib allocates through the engine heap. A stream belongs to the thread that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/files/io/qv_FileHandle.h"

// The allocation callbacks zlib is given: items x size bytes of the engine heap (a byte for none), and
// the engine's free for a block that is not null.
void* qv_Zlib_Alloc(void* opaque, unsigned items, unsigned size);
void qv_Zlib_Free(void* opaque, void* block);

namespace QV {

class FileStream {
public:
    explicit FileStream(qvFileHandle* file) : m_file(file) {}
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The bytes from the handle's position to its end, read (with the read-failure check on) into a new
    // block the stream keeps. Null when nothing is left, the handle is null or the block cannot be had.
    // *size receives the bytes read when given.
    void* ReadRest(std::size_t* size = nullptr);

private:
    qvFileHandle* m_file;
    void* m_block = nullptr;
};

class DataStream {
public:
    // A stream over compressedSize bytes of raw deflate (no zlib header) that inflate to outputSize
    // bytes. Null, with the reason logged, when zlib cannot start a stream; the block must outlive the
    // stream.
    static std::unique_ptr<DataStream> Create(const void* compressed, std::size_t compressedSize, std::size_t outputSize);
    ~DataStream();
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // Inflates once, without flushing, into at most n bytes of buffer; zlib's result (Z_OK, Z_STREAM_END,
    // or a negative error). *produced receives the bytes written when given.
    int Read(void* buffer, std::size_t n, std::size_t* produced = nullptr);
    // Inflates and drops n bytes, 32 KiB at a time, stopping at the first negative result, which it
    // returns (else the last result; Z_OK for n of 0).
    int Skip(std::size_t n);
    // The rest of the output (output size less what came out so far) inflated into a new block the
    // stream keeps; null when nothing is left or the data end early or are corrupt.
    void* ReadRest();
    // Output size less what came out so far.
    std::size_t Remaining() const;

private:
    DataStream() = default;
    struct Inflate;
    std::unique_ptr<Inflate> m_inflate;
    std::size_t m_outputSize = 0;
    void* m_block = nullptr;
};

}  // namespace QV
