// Fuzzes the old binary material reader: the input as a material file, read into a fresh record and into a
// fresh material. Whatever the bytes, the read must stay inside them, the record must be consistent (one
// layer per count, addresses 1 to 4) and every record and reference must be given back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_MaterialOld.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// A 5.1 file with one named layer, written field by field.
std::string QvFuzzCurrentFile() {
    std::string out;
    QV::ByteWriter<std::string> w(out);
    w.U16(0x0501);
    w.U32(1);
    w.U32(5);
    w.Bytes("tex\\a\0\0\0", 8);
    for (std::uint32_t v : {1u, 0x3F800000u, 7u, 1u, 2u, 3u}) w.U32(v);
    for (std::uint8_t b : {1, 3, 1, 0, 0, 0x0F, 1}) w.U8(b);
    w.U32(3);           // substance
    w.U32(0);           // value
    w.U8(0);            // byte value
    w.U16(0xBFFC);      // packed word
    w.U32(0x00000400);  // old flags
    for (int i = 0; i < 10; ++i) w.F32(0.5f);
    w.U32(0);
    w.U32(0x11);
    return out;
}

std::vector<std::string> QvFuzzOldMaterialSeeds() {
    std::string v23(66, '\0');
    v23[0] = 0x03;
    v23[1] = 0x02;
    v23[2] = 'a';
    std::string v30(148, '\0');
    v30[1] = 0x03;
    std::string v45;
    QV::ByteWriter<std::string> w(v45);
    w.U16(0x0405);
    w.U32(2);
    v45.append(2 * 62 + 4 + 4 + 1 + 2 + 4 + 24 + 16 + 4, '\x01');
    return {QvFuzzCurrentFile(), v23, v30, v45, std::string("\x00\x06", 2), std::string("\x01\x05\xFF\xFF\xFF\xFF", 6)};
}

void QvFuzzCheck(const qvOldMaterial& record) {
    if (record.layers.size() != record.layerCount) qv_fuzz::Fail("layer count out of step");
    for (const QV::MaterialLayer& layer : record.layers)
        if (layer.addressU < 1 || layer.addressU > 4 || layer.addressV < 1 || layer.addressV > 4)
            qv_fuzz::Fail("address mode outside 1..4");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (qv_fuzz::WriteSeedsIfAsked(QvFuzzOldMaterialSeeds()), qv_fuzz::SilenceLog(), true);
    (void)ready;
    const int live = qv_OldMaterial_CountLive();
    qvOldMaterial* record = qv_OldMaterial_Create("fuzz\\old.MTL");
    std::uint16_t version = 0;
    LoadThisMaterial(record, "fuzz", data, size, &version, nullptr);
    QvFuzzCheck(*record);
    qv_OldMaterial_Release(record);

    QV::Material* material = new QV::Material("fuzz\\old");
    qv_Material_LoadOldFile(material, "fuzz\\old.MTL", data, size, nullptr);
    if (material->GetLayers().size() > 255) qv_fuzz::Fail("more layers than a file can name");
    qv_Material_Release(material);
    if (qv_OldMaterial_CountLive() != live) qv_fuzz::Fail("an old material record was not released");
    return 0;
}
