// The compiled-shader container: writer and checked reader.
#include "platform/d3d11/qvD3D_ShaderContainer.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Turns a qvShaderContainer into one little-endian block of tagged chunks and parses such a block
// back. Writing builds each chunk in its own Writer, lays out header, offset table and chunks,
// then patches in the size and last the checksum. Reading checks the header and checksum first,
// then bounds each chunk before a Reader walks its data. Each chunk's write function and its
// parsing code must keep the same field order, since nothing in the data names the fields.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kChunkHeaderBytes = 8;
// The hash starts past its own field at offset 4, so storing the result doesn't change what was
// hashed.
constexpr std::size_t kChecksumStart = 20;
constexpr std::uint32_t kVersion = 1;
// No real shader declares more than a few hundred of anything; larger counts are corruption.
constexpr std::uint32_t kMostEntries = 4096;

class Writer {
public:
    // Shifting makes the byte order independent of the host: 0x00010041 is stored as 41 00 01 00.
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The length prefix has 16 bits, so a longer string is cut to 65535 bytes to keep prefix and
    // data in step. A length of 300 is stored as 2C 01.
    void Text(const std::string& s) {
        const std::size_t n = std::min<std::size_t>(s.size(), std::numeric_limits<std::uint16_t>::max());
        bytes.push_back(static_cast<std::uint8_t>(n));
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }
    void Tag(const char* tag) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
    }
    std::vector<std::uint8_t> bytes;
};

// A bounds-checked cursor over bytes it doesn't own; they must outlive it. A copy advances
// independently of its source.
class Reader {
public:
    Reader(const std::uint8_t* at, std::size_t size) : m_at(at), m_left(size) {}
    bool U32(std::uint32_t* v) {
        if (m_left < 4) return Fail();
        *v = static_cast<std::uint32_t>(m_at[0]) | static_cast<std::uint32_t>(m_at[1]) << 8 |
             static_cast<std::uint32_t>(m_at[2]) << 16 | static_cast<std::uint32_t>(m_at[3]) << 24;
        Skip(4);
        return true;
    }
    // Bounds a count before a caller sizes a vector by it: 4096 passes, 4097 fails.
    bool Count(std::uint32_t* v) { return U32(v) && (*v <= kMostEntries || Fail()); }
    bool Text(std::string* s) {
        if (m_left < 2) return Fail();
        const std::size_t n = static_cast<std::size_t>(m_at[0]) | static_cast<std::size_t>(m_at[1]) << 8;
        Skip(2);
        // Compared after the prefix is skipped, so n is held against the string bytes alone: a
        // prefix of 5 with 3 bytes left fails and leaves s unchanged.
        if (m_left < n) return Fail();
        s->assign(reinterpret_cast<const char*>(m_at), n);
        Skip(n);
        return true;
    }
    bool Ok() const { return m_ok; }

private:
    bool Fail() {
        m_ok = false;
        return false;
    }
    // Callers must have checked that n bytes remain; otherwise the unsigned m_left would wrap and
    // later checks would pass.
    void Skip(std::size_t n) {
        m_at += n;
        m_left -= n;
    }
    const std::uint8_t* m_at;
    std::size_t m_left;
    bool m_ok = true;
};

// Has no bounds check, so the caller must know that 4 bytes are there. Assembling single bytes
// also makes any alignment work.
std::uint32_t Word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Overwrites 4 bytes that must already exist; it doesn't grow the vector.
void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Writer ProgramChunk(const qvShaderContainer& c) {
    Writer w;
    // A vertex program (kind 1) of model 0x41 gives 0x00010041. The mask keeps model bits out of
    // the kind.
    w.U32(c.programKind << 16 | (c.model & 0xFFu));
    w.U32(2);  // the program's length in words (the token and this count)
    return w;
}

Writer StatChunk(const qvShaderContainer& c) {
    Writer w;
    w.Text(c.profile);
    w.Text(c.entry);
    w.Text(c.sourceName);
    return w;
}

Writer SignatureChunk(const qvShaderContainer& c) {
    Writer w;
    w.U32(static_cast<std::uint32_t>(c.inputs.size()));
    for (const qvShaderInput& in : c.inputs) {
        w.Text(in.semantic);
        w.U32(in.index);
        w.U32(in.componentType);
        w.U32(in.components);
    }
    return w;
}

Writer ResourceChunk(const qvShaderContainer& c) {
    Writer w;
    w.U32(static_cast<std::uint32_t>(c.resources.size()));
    for (const qvShaderResource& r : c.resources) {
        w.Text(r.name);
        w.U32(r.type);
        w.U32(r.bindPoint);
        w.U32(r.bindCount);
    }
    w.U32(static_cast<std::uint32_t>(c.constantBuffers.size()));
    for (const qvShaderConstantBuffer& b : c.constantBuffers) {
        w.Text(b.name);
        w.U32(b.size);
        w.U32(static_cast<std::uint32_t>(b.variables.size()));
        for (const qvShaderVariable& v : b.variables) {
            w.Text(v.name);
            // This order must match the pointer list in ReadResources.
            for (std::uint32_t x : {v.variableClass, v.type, v.rows, v.columns, v.offset, v.size}) w.U32(x);
        }
    }
    return w;
}

bool ReadStat(Reader r, qvShaderContainer* c) { return r.Text(&c->profile) && r.Text(&c->entry) && r.Text(&c->sourceName); }

bool ReadSignature(Reader r, qvShaderContainer* c) {
    std::uint32_t count = 0;
    if (!r.Count(&count)) return false;
    // Entries exist before they are filled, so a failure midway leaves c partly written; the
    // caller parses into a local for that reason.
    c->inputs.resize(count);
    for (qvShaderInput& in : c->inputs)
        if (!r.Text(&in.semantic) || !r.U32(&in.index) || !r.U32(&in.componentType) || !r.U32(&in.components)) return false;
    return true;
}

bool ReadResources(Reader r, qvShaderContainer* c) {
    std::uint32_t count = 0;
    if (!r.Count(&count)) return false;
    c->resources.resize(count);
    for (qvShaderResource& res : c->resources)
        if (!r.Text(&res.name) || !r.U32(&res.type) || !r.U32(&res.bindPoint) || !r.U32(&res.bindCount)) return false;
    if (!r.Count(&count)) return false;
    c->constantBuffers.resize(count);
    for (qvShaderConstantBuffer& b : c->constantBuffers) {
        std::uint32_t variables = 0;
        if (!r.Text(&b.name) || !r.U32(&b.size) || !r.Count(&variables)) return false;
        b.variables.resize(variables);
        for (qvShaderVariable& v : b.variables) {
            if (!r.Text(&v.name)) return false;
            for (std::uint32_t* x : {&v.variableClass, &v.type, &v.rows, &v.columns, &v.offset, &v.size})
                if (!r.U32(x)) return false;
        }
    }
    return true;
}

}  // namespace

std::uint32_t qvD3D11_ShaderContainerChecksum(const void* bytes, std::size_t length) {
    // Exactly 20 bytes is accepted and hashes an empty range.
    if (!bytes || length < kChecksumStart) return 0;
    return XXH32(static_cast<const std::uint8_t*>(bytes) + kChecksumStart, length - kChecksumStart, 0);
}

std::vector<std::uint8_t> qvD3D11_WriteShaderContainer(const qvShaderContainer& c) {
    std::vector<std::pair<const char*, Writer>> chunks = {
        {"SHEX", ProgramChunk(c)}, {"STAT", StatChunk(c)}, {"ISGN", SignatureChunk(c)}, {"RDEF", ResourceChunk(c)}};
    // Only a container with a body carries the chunk, so a container without one keeps its bytes.
    if (!c.glsl.empty()) {
        Writer body;
        body.bytes.assign(c.glsl.begin(), c.glsl.end());
        chunks.emplace_back("GLSL", std::move(body));
    }
    // Taken after the optional body is added, because the offset table's length depends on it.
    const std::size_t n = chunks.size();
    Writer out;
    out.Tag("DXBC");
    // The first zero word holds the checksum's place until the end; the other three stay zero.
    for (int i = 0; i < 4; ++i) out.U32(0);
    out.U32(kVersion);
    out.U32(0);  // size, filled below
    out.U32(static_cast<std::uint32_t>(n));
    // With four chunks the first offset is 32 + 16 = 48. The program chunk takes 8 header and 8
    // data bytes, so the next starts at 64.
    std::size_t offset = kHeaderBytes + 4 * n;
    for (const auto& chunk : chunks) {
        out.U32(static_cast<std::uint32_t>(offset));
        offset += kChunkHeaderBytes + chunk.second.bytes.size();
    }
    // Must run in the same order as the offset loop, which has already fixed where each chunk
    // lies.
    for (const auto& [tag, chunk] : chunks) {
        out.Tag(tag);
        out.U32(static_cast<std::uint32_t>(chunk.bytes.size()));
        out.bytes.insert(out.bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    PutWord(out.bytes, 24, static_cast<std::uint32_t>(out.bytes.size()));
    // Comes after the size is stored, since the size at offset 24 is part of the hashed range.
    PutWord(out.bytes, 4, qvD3D11_ShaderContainerChecksum(out.bytes.data(), out.bytes.size()));
    return std::move(out.bytes);
}

bool qvD3D11_ReadShaderContainer(const void* bytes, std::size_t length, qvShaderContainer* out) {
    // The minimum length makes the fixed header reads below valid; the maximum is what the 32-bit
    // size field can express.
    if (!bytes || length < kHeaderBytes || length > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    // The stored size must equal length exactly, so trailing bytes are refused too.
    if (std::memcmp(b, "DXBC", 4) != 0 || Word(b + 20) != kVersion || Word(b + 24) != length) return false;
    if (Word(b + 4) != qvD3D11_ShaderContainerChecksum(b, length)) return false;
    // Held in 64 bits so the table size can't wrap: 0x40000000 chunks times 4 would be 0 in 32
    // bits.
    const std::uint64_t chunks = Word(b + 28);
    if (kHeaderBytes + chunks * 4 > length) return false;
    qvShaderContainer c;
    bool program = false, stat = false, signature = false, resources = false, body = false;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        const std::uint64_t offset = Word(b + kHeaderBytes + i * 4);
        // A chunk may not overlap the header or offset table, and its own 8-byte header must fit
        // before its size is read.
        if (offset < kHeaderBytes + chunks * 4 || offset + kChunkHeaderBytes > length) return false;
        const std::uint8_t* chunk = b + offset;
        const std::uint64_t size = Word(chunk + 4);
        if (offset + kChunkHeaderBytes + size > length) return false;
        const Reader data(chunk + kChunkHeaderBytes, static_cast<std::size_t>(size));
        const auto is = [chunk](const char* tag) { return std::memcmp(chunk, tag, 4) == 0; };
        // Yields true on the first sighting and false on a repeat, which rejects the container.
        // Chunks with other tags are skipped, repeated or not.
        const auto once = [](bool& seen) { return !std::exchange(seen, true); };
        if (is("SHDR") || is("SHEX")) {
            // The size test must precede the token read, which goes through the unchecked Word.
            if (!once(program) || size < 4) return false;
            const std::uint32_t token = Word(chunk + kChunkHeaderBytes);
            c.programKind = token >> 16;
            c.model = token & 0xFFu;
        } else if (is("STAT")) {
            if (!once(stat) || !ReadStat(data, &c)) return false;
        } else if (is("ISGN")) {
            if (!once(signature) || !ReadSignature(data, &c)) return false;
        } else if (is("RDEF")) {
            if (!once(resources) || !ReadResources(data, &c)) return false;
        } else if (is("GLSL")) {
            if (!once(body)) return false;
            // The text is the whole chunk without a length prefix; an empty chunk reads the same
            // as none.
            c.glsl.assign(reinterpret_cast<const char*>(chunk + kChunkHeaderBytes), static_cast<std::size_t>(size));
        }
    }
    // The other chunks are optional; their fields keep the struct's defaults.
    if (!program) return false;
    // Assigned only after everything passed, so a failure leaves out untouched. A null out just
    // validates.
    if (out) *out = std::move(c);
    return true;
}
