// Fuzzes the shrubbery's object-file record reader: whatever the bytes, the read stays inside them, a name
// over 259 bytes or past the record fails the cursor, and a shrubbery comes back only with a definition.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string QvFuzzRecord(const std::string& name, std::uint32_t length) {
    std::string out;
    qv_fuzz::PutU32(out, length);
    return out + name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qv_fuzz::WriteSeedsIfAsked({QvFuzzRecord("grass", 5), QvFuzzRecord("grass", 40),
                                    QvFuzzRecord(std::string(260, 'a'), 260), QvFuzzRecord("", 0)});
        qv_fuzz::SilenceLog();
        return true;
    }();
    (void)ready;
    QV::ByteCursor cursor(data, size);
    const QV::LumpContext context;
    QV::LumpObject* object = qv_VFXShrubbery_ReadChunk(cursor, "", nullptr, 0, context);
    if (cursor.Position() > size) qv_fuzz::Fail("read past the record");
    std::uint32_t length = 0;
    if (size >= 4) length = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    if (size >= 4 && (length > QV::kQvShrubberyMaxName || length > size - 4) && cursor.Ok())
        qv_fuzz::Fail("a bad record left the cursor good");
    if (object) {
        QV::VFXShrubbery* shrubbery = object->AsVFXShrubbery();
        if (!shrubbery || !shrubbery->GetDefinition()) qv_fuzz::Fail("a shrubbery without a definition");
        object->Release();
    }
    return 0;
}
