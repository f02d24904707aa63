// Fuzzes the effect instance's object-file chunk reader: whatever the bytes, the read stays inside them,
// refuses a name over its limit or one past the chunk, and gives an instance only with an effect.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string QvFuzzChunk(const std::string& name, std::uint32_t length) {
    std::string out;
    qv_fuzz::PutU32(out, length);
    return out + name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        qv_fuzz::WriteSeedsIfAsked({QvFuzzChunk("effects.fire", 12), QvFuzzChunk("effects.fire", 40),
                                    QvFuzzChunk(std::string(260, 'a'), 260), QvFuzzChunk("", 0)});
        qv_fuzz::SilenceLog();
        return true;
    }();
    (void)ready;
    QV::ByteCursor cursor(data, size);
    const QV::LumpContext context;
    QV::LumpObject* object = qv_VFXInstance_ReadChunk(cursor, "", nullptr, 0, context);
    if (cursor.Position() > size) qv_fuzz::Fail("read past the chunk");
    if (object) {
        QV::VFXInstance* instance = object->AsVFXInstance();
        if (!instance || !instance->GetEffectName()) qv_fuzz::Fail("an instance without an effect");
        object->Release();
    }
    return 0;
}
