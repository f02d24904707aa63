// Fuzzes the object-file reader with arbitrary bytes: read into a lump as a whole file (current and old
// layouts, errors set to continue so that retired flag bytes and unknown save types are read on), then,
// when the read succeeded, written back and read again, which must succeed as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Debug.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Builds seed files by appending to one string. Each method returns the object, so a record can be
// written as one chain in file order.
struct QvFuzzCntBytes {
    std::string b;
    QvFuzzCntBytes& U8(unsigned v) {
        b += static_cast<char>(v & 0xFF);
        return *this;
    }
    // The low byte goes first, so 0x2345 becomes 45 23. U32 is built from two of these and is
    // little-endian too.
    QvFuzzCntBytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
    QvFuzzCntBytes& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    QvFuzzCntBytes& Text(const std::string& t, std::size_t width = 0) {
        b += t;
        // Text is padded with zeros but never cut: "root" with width 32 gets 28 zeros, and a text
        // longer than the width goes in whole.
        if (width > t.size()) b.append(width - t.size(), '\0');
        return *this;
    }
    QvFuzzCntBytes& Identity() {
        // Twelve floats: 0x3F800000 is 1.0f and falls at positions 0, 4 and 8, the diagonal of a 3
        // by 3 matrix, and the last three are zero.
        for (int i = 0; i < 12; ++i) U32(i % 4 == 0 && i < 9 ? 0x3F800000u : 0u);
        return *this;
    }
};

std::vector<std::string> QvFuzzCntSeeds() {
    QvFuzzCntBytes current;
    // These two words are the same four bytes that QvFuzzCntWriter starts with. The seeds with
    // 0x0300 and 0x0207 in the second word have other record layouts.
    current.U16(0x2345).U16(0x0400);
    current.U32(4).Text("root").U8(1).U8(12).U8(0).U32(7).Identity().Text("NULL").U32(1);
    current.U32(1).Text("a", 4).U8(0).U32(0).Identity().Text("NULL").U32(0).U32(3).U32(0x3FC00000u).U32(0);
    current.U32(0xFFFFFFFFu).U32(2).Text("xx").U32(2).U32(0);

    QvFuzzCntBytes sixteen;
    sixteen.U16(0x2345).U16(0x0300).Text("ABCDEFGHIJKLMNOP").U8(0).U32(0).Identity().Text("NULL").U32(0).U32(0);

    QvFuzzCntBytes old;
    // The closing 3 is the number of records and must follow the table below.
    old.U16(0x2345).U16(0x0207).U32(0).U16(3);
    const struct {
        const char* name;
        const char* file;
        unsigned type;
        int depth;
    } records[] = {{"root", "", 0, -1}, {"m", "wheel.mdl", 1, 0}, {"x", "", 93, 0}};
    for (const auto& r : records) {
        // Names and file names take 32 bytes each here instead of carrying a length. The root's
        // depth of -1 is masked to 0xFFFF.
        old.Text(r.name, 32).Text(r.file, 32).U16(r.type).U16(0).Identity().U16(0).U16(static_cast<unsigned>(r.depth) & 0xFFFF).U32(0).U32(0);
    }
    old.U16(0);
    // A camera-aligned model: "ALN1" nesting a model's chunk.
    QvFuzzCntBytes aligned;
    aligned.U16(0x2345).U16(0x0400);
    aligned.U32(4).Text("root").U8(1).U8(12).U8(0).U32(7).Identity().Text("ALN1").Text("MODL").U32(4).Text("tree").U32(0);
    return {current.b, sixteen.b, old.b, aligned.b};
}

// Stands in for the model loader: whatever name is asked for, it gives a new empty model and
// touches no file.
QV::Model* QvFuzzCntLoadModel(const char*, const QV::ContentContext*) { return qv_Model_Create(0, 0, nullptr, "m", 0); }

// Model chunks name a model file ("MODL", length, name, padding); the model files are not read here.
QV::LumpObject* QvFuzzCntReadModelChunk(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t, const QV::LumpContext&) {
    std::uint32_t length = 0;
    // The length is bounded before it is used, and -length & 3 rounds it up to a multiple of four:
    // 5 skips 8 bytes, 4 skips 4. A chunk that ends too soon gives null.
    if (!cursor.ReadU32(&length) || length >= 256 || !cursor.Skip(length + (-length & 3u))) return nullptr;
    return qv_Model_Create(0, 0, nullptr, "m", 0);
}

class QvFuzzCntWriter : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    // WriteRecord's output is appended to a file header put here in advance, 0x2345 and 0x0400
    // with low bytes first, so that the result can be loaded as a whole file.
    std::vector<std::uint8_t> bytes{0x45, 0x23, 0x00, 0x04};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzCntSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_SetContinueAfterError(true);
    // File records that name a model, such as "wheel.mdl" in the old-layout seed, reach the stub
    // through this hook. The chunk readers below serve models stored as chunks.
    qv_Lump_GetHooks().modelLoad = QvFuzzCntLoadModel;
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), QvFuzzCntReadModelChunk);
    // The camera-aligned reader is the engine's own; the chunk nested in it is a "MODL" one, as in
    // the last seed.
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), qv_ModelCameraAligned_ReadChunk);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QV::LumpContext context;
    QV::Lump lump;
    // A nonzero result means the input was refused, which ends the run without a finding.
    if (lump.LoadFromMemory(data, size, "Levels\\fuzz.CNT", context) != 0) return 0;
    QvFuzzCntWriter out;
    lump.WriteRecord(out);
    QV::Lump again;
    // Only a lump that loaded gets this far, so a refusal of its rewritten form is a fault in the
    // writer or the reader, and the abort reports it to the fuzzer.
    if (again.LoadFromMemory(out.bytes.data(), out.bytes.size(), "Levels\\fuzz.CNT", context) != 0) std::abort();
    return 0;
}
