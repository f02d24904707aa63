// Fuzzes the light readers with arbitrary bytes: the first byte chooses the form (a "LITg" chunk, a
// "LITd" legacy record, or a whole light file), the rest is the data. A light that was read is written
// out as a light file, which must read back with the same record bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_SaveType.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Aborting ends the process as a crash, which the fuzzing engine reports together with the input.
// Because this never returns, callers may use a pointer straight after its null check.
[[noreturn]] void QvFuzzLightFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Collects a written light in memory. Write accepts every block, so the writer under test never
// meets a failed write here. The string keeps zero bytes, so comparing two of them compares the
// whole binary record.
class QvFuzzLightBytes : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string text;
};

// Gives null for any header version other than kQvLightFileVersion, so the record reader is
// reached only with a current file. The caller owns the light returned and must release it.
QV::Light* QvFuzzLightReadFile(const std::uint8_t* data, std::size_t size) {
    QV::ByteCursor cursor(data, size);
    if (qv_Light_CheckFileHeader(cursor, size) != kQvLightFileVersion) return nullptr;
    return qv_Light_ReadRecord(nullptr, cursor, 2, nullptr);
}

// Compares two writings with each other, not with the fuzzer's input, so lights from chunks and
// legacy records pass through the same check although their source bytes are laid out differently.
// The caller keeps its light; only the reread one is released here.
void QvFuzzLightRoundTrip(QV::Light* light) {
    QvFuzzLightBytes first;
    qv_Light_WriteRecord(*light, first);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(first.text.data());
    QV::Light* again = QvFuzzLightReadFile(bytes, first.text.size());
    if (!again) QvFuzzLightFail("a written light file does not read back");
    QvFuzzLightBytes second;
    qv_Light_WriteRecord(*again, second);
    if (second.text != first.text) QvFuzzLightFail("a written light file reads back differently");
    // Comes after the comparison, so nothing the update changes in the light can affect the bytes
    // compared.
    again->Update(nullptr, qvM34{});
    again->Release();
}

// ---- Seeds ---------------------------------------------------------------------------------------------

void QvFuzzPutFloat(std::string& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    qv_fuzz::PutU32(out, bits);
}

// The order of the puts is the record's layout. Without the shadow words the body is 23 words, 92
// bytes; with them it is 27 words, 108 bytes.
std::string QvFuzzLightBody(std::uint32_t code, std::uint32_t flags, bool withShadowWords) {
    std::string out;
    qv_fuzz::PutU32(out, code);
    for (float value : {1.0f, 0.5f, 0.25f, 1.0f, 40.0f, 10.0f, 30.0f, 1.0f}) QvFuzzPutFloat(out, value);
    qv_fuzz::PutU32(out, flags);
    qv_fuzz::PutU32(out, 256);
    qv_fuzz::PutU32(out, 256);
    for (float value : {4.0f, 4.0f, 0.001f, 0.8f}) QvFuzzPutFloat(out, value);
    if (withShadowWords) {
        qv_fuzz::PutU32(out, 2);
        for (float value : {0.5f, 0.1f, 500.0f}) QvFuzzPutFloat(out, value);
    }
    qv_fuzz::PutU32(out, 0);
    qv_fuzz::PutU32(out, 0xFF000000u);
    for (float value : {1.0f, 1.0f, 0.0f, 0.0f}) QvFuzzPutFloat(out, value);
    qv_fuzz::PutU32(out, 0);
    return out;
}

// Each seed's first character is the form byte that LLVMFuzzerTestOneInput strips off.
std::vector<std::string> QvFuzzLightSeeds() {
    std::string inlineChunk("g");
    qv_fuzz::PutU32(inlineChunk, 1);
    inlineChunk += QvFuzzLightBody(2, 1, false);
    std::string legacy("d");
    qv_fuzz::PutU32(legacy, 0x00FF8000u);
    for (float value : {50.0f, 10.0f, 20.0f}) QvFuzzPutFloat(legacy, value);
    std::string file("f");
    qv_fuzz::PutU32(file, 3);
    file += QvFuzzLightBody(0, 1, true);
    return {inlineChunk, legacy, file};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzLightSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there is no form to read, and size - 1 would wrap to a huge length.
    if (size == 0) return 0;
    const std::uint8_t form = data[0];
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    QV::Light* light = nullptr;
    if (form == 'f') {
        light = QvFuzzLightReadFile(body, length);
    } else {
        QV::ByteCursor cursor(body, length);
        // Any byte other than 'f' and 'd' selects "LITg", so a mutated form byte still reaches a
        // reader.
        const std::uint32_t code = form == 'd' ? qv_SaveType("LITd") : qv_SaveType("LITg");
        // Version 3 chunks name light files: the fuzzer reads inline and legacy forms only.
        std::uint32_t version = 0;
        // Peeks without moving the cursor, so the chunk reader still starts at the version. Under
        // 4 bytes the version stays 0 and the cut-off chunk is still tried.
        if (code == qv_SaveType("LITg") && length >= 4) std::memcpy(&version, body, 4);  // little-endian host
        if (code == qv_SaveType("LITd") || version <= 2) light = qv_Light_ReadChunk(cursor, code, nullptr, nullptr);
        // Checked for refused chunks too; stopping exactly at the end is allowed.
        if (cursor.Position() > length) QvFuzzLightFail("the cursor left the data");
    }
    if (light) {
        QvFuzzLightRoundTrip(light);
        light->Release();
    }
    return 0;
}
