// QV::TdxSource: where the bytes of a TDX image come from (a block in memory, an open file, or a zlib
// stream inflating straight into each destination). The header reader and the level upload read and
// skip through it; none of the three ever reads past its source's end: a read or skip that does not fit
// fails and leaves the source where it was (the stream, which cannot go back, is spent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/system/platform/qv_ByteCursor.h"

struct qvFileHandle;

namespace QV {

class DataStream;

class TdxSource {
public:
    virtual ~TdxSource() = default;
    // Exactly n bytes into out; false when the source holds fewer.
    virtual bool Read(void* out, std::size_t n) = 0;
    // Passes over n bytes; false when the source holds fewer.
    virtual bool Skip(std::size_t n) = 0;
    // Bytes left.
    virtual std::uint64_t Remaining() const = 0;
    // The bytes left as one block for a follower image: in place for memory, read into a new
    // engine-heap block for a file (*owned true: the caller frees it), inflated into the stream's own
    // block for a stream. Null (size 0) when nothing is left or the bytes cannot be had.
    virtual const std::uint8_t* TakeRest(std::size_t* size, bool* owned) = 0;
};

class TdxMemorySource final : public TdxSource {
public:
    TdxMemorySource(const void* data, std::size_t size) : m_base(static_cast<const std::uint8_t*>(data)), m_cursor(data, size) {}
    bool Read(void* out, std::size_t n) override;
    bool Skip(std::size_t n) override { return m_cursor.Skip(n); }
    std::uint64_t Remaining() const override { return m_cursor.Left(); }
    const std::uint8_t* TakeRest(std::size_t* size, bool* owned) override;
    // Bytes read or skipped so far.
    std::size_t Consumed() const { return m_cursor.Position(); }

private:
    const std::uint8_t* m_base;
    ByteCursor m_cursor;
};

class TdxFileSource final : public TdxSource {
public:
    explicit TdxFileSource(qvFileHandle* file) : m_file(file) {}
    bool Read(void* out, std::size_t n) override;
    bool Skip(std::size_t n) override;
    std::uint64_t Remaining() const override;
    const std::uint8_t* TakeRest(std::size_t* size, bool* owned) override;

private:
    qvFileHandle* m_file;
};

class TdxStreamSource final : public TdxSource {
public:
    explicit TdxStreamSource(DataStream& stream) : m_stream(stream) {}
    bool Read(void* out, std::size_t n) override;
    bool Skip(std::size_t n) override;
    std::uint64_t Remaining() const override;
    const std::uint8_t* TakeRest(std::size_t* size, bool* owned) override;

private:
    DataStream& m_stream;
};

}  // namespace QV
