// MPEG audio: the ID3v2 tag at the front is read here (the tags the game shows), the frames after it are
// scanned for the format and length, and libmpg123 decodes them to 16-bit PCM: the whole file as it opens,
// or, for a streamed sound, a window at a time as each channel plays it (the file's bytes stay in memory,
// encoded: a tenth of their decoded size at the usual rates).
//
// ID3v2 header: "ID3", version (2, 3 or 4), revision, flags, a sync-safe size (four 7-bit bytes). Frames:
// version 2: 3-byte id, 3-byte size; versions 3 and 4: 4-byte id, 4-byte size (sync-safe in version 4),
// 2 flag bytes. Text frames ("T...") open with an encoding byte: 0 ISO-8859-1, 1 UTF-16 with a byte-order
// mark, 2 UTF-16 big-endian, 3 UTF-8. A frame that does not fit in the tag, or a size with a high bit set
// where it must be sync-safe, ends the tag reading; the frames read so far are kept.
//
// MPEG frame header (32 bits, big-endian): 11 sync bits, version (2 bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5),
// layer (3 I, 2 II, 1 III), protection, bitrate index, rate index, padding, private, channel mode (3 mono).
#include "platform/fmod/qvFmod_Internal.h"

#include <mpg123.h>

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace qvFMOD::detail {

// Frames decoded unheard before a seek's place: the frames there read back into earlier ones (the bit
// reservoir reaches 511 bytes back, five frames at 32 kbit/s, and each frame overlaps the one before), and
// the decoder's default of two leaves stereo frames after a seek wrong.
constexpr long kSeekPreframes = 8;

// A decoder set to give 16-bit PCM at the file's own rate and channel count, freed with its owner.
class Mp3Decoder {
public:
    explicit Mp3Decoder(const SoundFormat& format) {
        static std::once_flag initOnce;
        static int initResult = MPG123_ERR;
        std::call_once(initOnce, [] { initResult = mpg123_init(); });
        if (initResult != MPG123_OK) {
            m_result = kResultUninitialized;
            return;
        }
        int error = MPG123_OK;
        m_handle = mpg123_new(nullptr, &error);
        if (!m_handle) {
            m_result = kResultMemory;
            return;
        }
        mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_param(m_handle, MPG123_PREFRAMES, kSeekPreframes, 0.0);
        mpg123_format_none(m_handle);
        if (mpg123_format(m_handle, format.frequency, format.channels == 1 ? MPG123_MONO : MPG123_STEREO,
                          MPG123_ENC_SIGNED_16) != MPG123_OK)
            m_result = kResultFormat;
    }
    ~Mp3Decoder() {
        if (m_handle) mpg123_delete(m_handle);
    }
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;
    // kResultOk when the decoder is ready to open its input.
    Result Made() const { return m_result; }
    mpg123_handle* Handle() const { return m_handle; }
    // Reads decoded bytes into the block until it is full or the input gives no more (the first read of a
    // stream reports its format, which the decoder was set to). The bytes read.
    std::size_t Read(std::uint8_t* block, std::size_t size) {
        std::size_t filled = 0;
        while (filled < size) {
            std::size_t done = 0;
            const int result = mpg123_read(m_handle, block + filled, size - filled, &done);
            filled += done;
            if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && done > 0)) continue;
            break;  // the input's end (MPG123_NEED_MORE or MPG123_DONE), or an error: keep what decoded
        }
        return filled;
    }

private:
    mpg123_handle* m_handle = nullptr;
    Result m_result = kResultOk;
};

// The decoder reads a streamed sound's bytes from memory through these, so it can scan and seek them.
struct Mp3Input {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t pos;
};

namespace {

constexpr std::size_t kMaxTagText = 1 << 16;  // longer frames are kept cut: nothing needs more

// Kilobits per second by [MPEG-1?][layer 1..3][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}}};
constexpr int kRates[3] = {44100, 48000, 32000};

struct FrameInfo {
    std::uint32_t bytes = 0;
    std::uint32_t samples = 0;
    int rate = 0;
    int channels = 0;
};

bool ParseFrameHeader(const std::uint8_t* p, FrameInfo& info) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int version = (p[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    const int layer = 4 - layerBits;  // 1, 2 or 3
    const bool mpeg1 = version == 3;
    const int kbps = kBitrates[mpeg1 ? 1 : 0][layer - 1][bitrateIndex];
    int rate = kRates[rateIndex];
    if (version == 2) rate /= 2;
    if (version == 0) rate /= 4;
    const std::uint32_t bps = std::uint32_t(kbps) * 1000;
    if (layer == 1) {
        info.bytes = (12 * bps / std::uint32_t(rate) + std::uint32_t(padding)) * 4;
        info.samples = 384;
    } else if (layer == 2 || mpeg1) {
        info.bytes = 144 * bps / std::uint32_t(rate) + std::uint32_t(padding);
        info.samples = 1152;
    } else {
        info.bytes = 72 * bps / std::uint32_t(rate) + std::uint32_t(padding);
        info.samples = 576;
    }
    info.rate = rate;
    info.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
    return info.bytes >= 4;
}

std::uint32_t SyncSafe(const std::uint8_t* p, bool* ok) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) *ok = false;
    return std::uint32_t(p[0] & 0x7F) << 21 | std::uint32_t(p[1] & 0x7F) << 14 | std::uint32_t(p[2] & 0x7F) << 7 |
           std::uint32_t(p[3] & 0x7F);
}

// Appends one text frame's value: ISO-8859-1 and UTF-8 as 8-bit text, UTF-16 as little-endian units.
void AddTextFrame(std::vector<TagRecord>& tags, std::string name, const std::uint8_t* body, std::size_t size) {
    if (size < 1) return;
    TagRecord tag;
    tag.name = std::move(name);
    const int encoding = body[0];
    const std::uint8_t* text = body + 1;
    std::size_t length = size - 1;
    if (length > kMaxTagText) length = kMaxTagText;
    if (encoding == 1 || encoding == 2) {
        bool bigEndian = encoding == 2;
        if (encoding == 1 && length >= 2) {
            if (text[0] == 0xFE && text[1] == 0xFF) bigEndian = true;
            if ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF)) {
                text += 2;
                length -= 2;
            }
        }
        tag.datatype = kTagDataStringUtf16;
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            const std::uint8_t lo = bigEndian ? text[i + 1] : text[i];
            const std::uint8_t hi = bigEndian ? text[i] : text[i + 1];
            if (lo == 0 && hi == 0) break;
            tag.data.push_back(lo);
            tag.data.push_back(hi);
        }
        tag.data.push_back(0);
        tag.data.push_back(0);
    } else {
        tag.datatype = kTagDataString;
        for (std::size_t i = 0; i < length && text[i] != 0; ++i) tag.data.push_back(text[i]);
        tag.data.push_back(0);
    }
    tags.push_back(std::move(tag));
}

// Reads the ID3v2 tag at the front; returns the bytes it covers (0 when there is none).
std::size_t ReadId3v2(const std::uint8_t* bytes, std::size_t size, std::vector<TagRecord>& tags) {
    if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0) return 0;
    const int version = bytes[3];
    bool ok = true;
    const std::size_t tagSize = SyncSafe(bytes + 6, &ok);
    std::size_t end = 10 + tagSize;
    if (end > size) end = size;
    if (!ok || version < 2 || version > 4) return end;  // the frames are not read; the audio still is
    const std::size_t idLen = version == 2 ? 3 : 4;
    const std::size_t headLen = version == 2 ? 6 : 10;
    std::size_t offset = 10;
    while (offset + headLen <= end) {
        const std::uint8_t* frame = bytes + offset;
        if (frame[0] == 0) break;  // padding
        std::size_t frameSize = 0;
        if (version == 2) {
            frameSize = std::size_t(frame[3]) << 16 | std::size_t(frame[4]) << 8 | frame[5];
        } else if (version == 3) {
            frameSize = std::size_t(frame[4]) << 24 | std::size_t(frame[5]) << 16 | std::size_t(frame[6]) << 8 | frame[7];
        } else {
            bool safe = true;
            frameSize = SyncSafe(frame + 4, &safe);
            if (!safe) break;
        }
        if (frameSize > end - offset - headLen) break;
        std::string name(reinterpret_cast<const char*>(frame), idLen);
        const std::uint8_t* body = frame + headLen;
        if (name[0] == 'T' && name != "TXXX" && name != "TXX") {
            AddTextFrame(tags, std::move(name), body, frameSize);
        } else {
            TagRecord tag;
            tag.name = std::move(name);
            tag.datatype = kTagDataBinary;
            tag.data.assign(body, body + (frameSize < kMaxTagText ? frameSize : kMaxTagText));
            tags.push_back(std::move(tag));
        }
        offset += headLen + frameSize;
    }
    return end;
}

// Decodes the frames to interleaved 16-bit PCM at the file's own rate and channel count. A stream that
// fails part-way keeps what decoded before the fault; one that yields nothing is a format error.
Result DecodeMp3(const std::uint8_t* bytes, std::size_t size, SoundFormat& format, SampleBytes& data) {
    Mp3Decoder decoder(format);
    if (decoder.Made() != kResultOk) return decoder.Made();
    if (mpg123_open_feed(decoder.Handle()) != MPG123_OK) return kResultFormat;
    if (mpg123_feed(decoder.Handle(), bytes, size) != MPG123_OK) return kResultFormat;
    std::vector<std::uint8_t> pcm;
    pcm.reserve(std::size_t(format.lengthFrames) * std::size_t(format.channels) * 2);
    std::uint8_t block[16384];
    for (std::size_t done; (done = decoder.Read(block, sizeof block)) > 0;) pcm.insert(pcm.end(), block, block + done);
    const std::size_t frameBytes = std::size_t(format.channels) * 2;
    const std::size_t frames = pcm.size() / frameBytes;
    if (frames == 0) return kResultFormat;
    if (!data.Allocate(frames * frameBytes)) return kResultMemory;
    std::memcpy(data.data, pcm.data(), frames * frameBytes);
    format.lengthFrames = frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(frames);
    format.silent = false;
    return kResultOk;
}

ssize_t ReadInput(void* handle, void* buffer, std::size_t size) {
    auto* input = static_cast<Mp3Input*>(handle);
    const std::size_t n = std::min(size, input->size - input->pos);
    std::memcpy(buffer, input->bytes + input->pos, n);
    input->pos += n;
    return ssize_t(n);
}
off_t SeekInput(void* handle, off_t offset, int whence) {
    auto* input = static_cast<Mp3Input*>(handle);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off_t(input->pos) : off_t(input->size);
    const off_t to = base + offset;
    if (to < 0 || std::uint64_t(to) > input->size) return -1;
    input->pos = std::size_t(to);
    return to;
}

// Opens the decoder on the bytes in memory; false when the decoder does not take them.
bool OpenInput(Mp3Decoder& decoder, Mp3Input& input) {
    return decoder.Made() == kResultOk &&
           mpg123_replace_reader_handle(decoder.Handle(), ReadInput, SeekInput, nullptr) == MPG123_OK &&
           mpg123_open_handle(decoder.Handle(), &input) == MPG123_OK;
}

// The frames a window holds: about a third of a second at 44.1 kHz, 64 KB of stereo samples.
constexpr std::uint32_t kWindowFrames = 16384;
// Frames kept from before the one asked for when the window moves on: a channel reads a frame and the one
// after it, and one played slower than the file reads the same frames again.
constexpr std::uint32_t kKeptFrames = 64;

}  // namespace

struct Mp3Window::Stream {
    explicit Stream(const SoundFormat& format) : decoder(format) {}
    Mp3Decoder decoder;
    Mp3Input input{};
};

Mp3Window::Mp3Window(const SampleBytes& encoded, const SoundFormat& format)
    : m_channels(std::uint32_t(format.channels)),
      m_length(format.lengthFrames),
      m_stream(std::make_unique<Stream>(format)) {
    m_stream->input = {encoded.data, encoded.size, 0};
    m_ready = OpenInput(m_stream->decoder, m_stream->input) &&
              m_window.Allocate(std::size_t(kWindowFrames) * m_channels * sizeof(std::int16_t));
}

Mp3Window::~Mp3Window() = default;

const std::int16_t* Mp3Window::Frame(std::uint32_t frame) {
    if (!Holds(frame) && !Fill(frame)) return nullptr;
    return reinterpret_cast<const std::int16_t*>(m_window.data) + std::size_t(frame - m_start) * m_channels;
}

bool Mp3Window::Fill(std::uint32_t frame) {
    if (!m_ready || frame >= m_length) return false;
    const std::size_t frameBytes = std::size_t(m_channels) * sizeof(std::int16_t);
    const std::uint32_t end = m_start + m_count;
    // Ahead, the window starts a little before the frame; behind (a channel played backwards, or one that
    // looped to the start), it ends a little after it.
    std::uint32_t from = 0;
    if (frame >= end)
        from = frame - std::min(frame, kKeptFrames);
    else if (frame + 1 + kKeptFrames > kWindowFrames)
        from = frame + 1 + kKeptFrames - kWindowFrames;
    if (from >= m_start && from <= end) {
        // The decoder goes on where the window ends: what it holds from `from` on moves to its front.
        std::memmove(m_window.data, m_window.data + std::size_t(from - m_start) * frameBytes,
                     std::size_t(end - from) * frameBytes);
        m_count = end - from;
    } else {
        const off_t at = mpg123_seek(m_stream->decoder.Handle(), off_t(from), SEEK_SET);
        if (at < 0 || at > off_t(frame)) {
            m_count = 0;
            return false;
        }
        from = std::uint32_t(at);
        m_count = 0;
    }
    m_start = from;
    const std::uint32_t wanted = std::min<std::uint32_t>(kWindowFrames, m_length - m_start);
    if (m_count < wanted) {
        std::uint8_t* to = m_window.data + std::size_t(m_count) * frameBytes;
        const std::size_t got = m_stream->decoder.Read(to, std::size_t(wanted - m_count) * frameBytes) / frameBytes;
        // What the file does not decode to (a fault part-way) plays as silence up to its length.
        std::memset(to + got * frameBytes, 0, (std::size_t(wanted - m_count) - got) * frameBytes);
        m_count = wanted;
    }
    return Holds(frame);
}

Result ScanMp3Bytes(const std::uint8_t* bytes, std::size_t size, SoundFormat& format, std::vector<TagRecord>& tags) {
    std::size_t offset = ReadId3v2(bytes, size, tags);
    // The first frame: the next sync whose header reads and whose following frame (when there is room for
    // one) reads too, so a stray 0xFF in junk is not taken for audio.
    FrameInfo first;
    for (; offset + 4 <= size; ++offset) {
        if (!ParseFrameHeader(bytes + offset, first)) continue;
        FrameInfo next;
        if (offset + first.bytes + 4 <= size && !ParseFrameHeader(bytes + offset + first.bytes, next)) continue;
        break;
    }
    if (offset + 4 > size) return kResultFormat;
    std::uint64_t samples = 0;
    FrameInfo frame;
    while (offset + 4 <= size && ParseFrameHeader(bytes + offset, frame) && frame.rate == first.rate) {
        if (offset + frame.bytes > size) {  // a last frame cut short carries no whole samples
            format.cutShort = true;
            break;
        }
        samples += frame.samples;
        offset += frame.bytes;
    }
    if (samples == 0) return kResultFormat;
    format.format = kFormatPcm16;
    format.channels = first.channels;
    format.bits = 16;
    format.frequency = first.rate;
    format.lengthFrames = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(samples);
    format.silent = true;
    return kResultOk;
}

Result DecodeMp3Range(const SampleBytes& encoded, const SoundFormat& format, std::size_t offset, std::size_t size,
                      std::uint8_t* out) {
    std::memset(out, 0, size);
    Mp3Decoder decoder(format);
    Mp3Input input{encoded.data, encoded.size, 0};
    if (!OpenInput(decoder, input)) return decoder.Made() != kResultOk ? decoder.Made() : kResultFormat;
    // From the frame the offset falls in: the bytes before the offset within it are decoded and dropped.
    const std::size_t frameBytes = std::size_t(format.channels) * sizeof(std::int16_t);
    const std::size_t skip = offset % frameBytes;
    if (mpg123_seek(decoder.Handle(), off_t(offset / frameBytes), SEEK_SET) != off_t(offset / frameBytes))
        return kResultFormat;
    std::uint8_t dropped[sizeof(std::int16_t) * 2];
    if (skip && decoder.Read(dropped, skip) < skip) return kResultOk;
    decoder.Read(out, size);
    return kResultOk;
}

namespace {

// A streamed file's length is what the decoder finds its frames decode to (its encoder's delay and padding
// left out, as a whole decode leaves them out); one that decodes to nothing is a format error.
Result MeasureMp3(const std::uint8_t* bytes, std::size_t size, SoundFormat& format) {
    Mp3Decoder decoder(format);
    if (decoder.Made() != kResultOk) return decoder.Made();
    Mp3Input input{bytes, size, 0};
    if (!OpenInput(decoder, input) || mpg123_scan(decoder.Handle()) != MPG123_OK) return kResultFormat;
    const off_t length = mpg123_length(decoder.Handle());
    std::uint8_t block[4608];  // one frame of stereo samples
    if (length <= 0 || decoder.Read(block, sizeof block) == 0) return kResultFormat;
    format.lengthFrames = length > off_t(0xFFFFFFFFu) ? 0xFFFFFFFFu : std::uint32_t(length);
    format.silent = false;
    return kResultOk;
}

}  // namespace

Result ReadMp3(ByteSource& source, SoundFormat& format, SampleBytes& data, std::vector<TagRecord>& tags,
               SampleBytes* encoded) {
    std::vector<std::uint8_t> bytes;
    Result result = source.ReadRest(bytes);
    if (result != kResultOk) return result;
    result = ScanMp3Bytes(bytes.data(), bytes.size(), format, tags);
    if (result != kResultOk) return result;
    if (!encoded) return DecodeMp3(bytes.data(), bytes.size(), format, data);
    result = MeasureMp3(bytes.data(), bytes.size(), format);
    if (result != kResultOk) return result;
    if (!encoded->Allocate(bytes.size())) return kResultMemory;
    std::memcpy(encoded->data, bytes.data(), bytes.size());
    return kResultOk;
}

}  // namespace qvFMOD::detail
