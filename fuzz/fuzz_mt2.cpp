// Fuzzes the MT2 material reader: documents generated from the input (element and attribute names of the
// reader's tables, keyword and number values), and the input itself as a document, each parsed into a
// fresh material. Whatever the text, the parse must end, the binding tables must stay sorted and parallel,
// and every reference must be given back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// The seeds pick from this table and the two below by position, so inserting or reordering entries
// changes what every seed and saved input means. Byte 0x19 is 25 and picks "Sampler".
const char* const kQvFuzzElements[] = {
    "Texture", "TextureCoordSource", "Constant", "EnvIdOverride", "Translucent", "NoSortAlpha", "Refractive",
    "PostSortAlpha", "PostPostSortAlpha", "DoubleSided", "SkipPrepass", "UseMask", "Ignore", "Unpickable",
    "Walkable", "Panickable", "Sitable", "DirectionSet", "DirectionAngle", "Unlit", "CastsShadows", "Substance",
    "Substance2", "Effect", "BasedOffOf", "Sampler", "Version", "PassDescription", "Material", "Unknown"};
const char* const kQvFuzzAttributes[] = {
    "Value", "Alias", "FileName", "Movie", "Name", "Type", "MinFilter", "MagFilter", "MipFilter", "MaxAnisotropy",
    "MipLevelBias", "AddressU", "AddressV", "AddressW", "Scrolling", "RotationsPerMinuite", "FramesX", "FramesY",
    "ScrollX", "WaveAmplitudeV", "FlipBookSelectFrame", "Other"};
const char* const kQvFuzzValues[] = {
    "TRUE", "FALSE", "", "*x", "missing.tga", "ANISOTROPIC", "POINT", "LINEAR", "NONE", "BOGUS", "WRAP", "CLAMP",
    "MIRROR_ONCE", "float", "float3", "float4", "DiffuseColour", "SpecPower", "Min_distance", "Layer2_Colour",
    "DiffuseMap", "Diffuse_Sampler", "Tex0", "Tex3", "Foo", "HARD_WOOD", "NONE", "Plastique", "base_material",
    "-1e39", "257", "0.5 0.25", "1 2 3 4 5", "nan", "CUBE"};

template <std::size_t N>
const char* Pick(const char* const (&table)[N], std::uint8_t byte) {
    // The remainder makes every byte a valid index, so no input is wasted on a bad choice.
    return table[byte % N];
}

// Each element takes one byte for its name, one for its attribute count (0 to 3), then two bytes
// for each attribute. The generated elements are all siblings under Material; other nesting can
// only come from the parse of the raw input.
std::string QvFuzzDocument(const std::uint8_t* data, std::size_t size) {
    std::string out = "<Material>";
    std::size_t i = 0;
    // An element needs two bytes and so does an attribute. A single byte left at the end is
    // dropped, and input that runs out early just gives the element fewer attributes.
    while (i + 1 < size) {
        const std::uint8_t element = data[i++];
        const int attributes = data[i++] % 4;
        out += std::string("<") + Pick(kQvFuzzElements, element);
        for (int a = 0; a < attributes && i + 1 < size; ++a, i += 2)
            out += std::string(" ") + Pick(kQvFuzzAttributes, data[i]) + "=\"" + Pick(kQvFuzzValues, data[i + 1]) + "\"";
        // The top bit of the name byte chooses between a text body and a self-closed element. Byte
        // 0x92 is 146, which modulo 30 is 26, giving a Version element with the text 1.2; byte
        // 0x09 gives a self-closed DoubleSided.
        out += (element & 0x80) ? ">1.2</" + std::string(Pick(kQvFuzzElements, element)) + ">" : "/>";
    }
    return out + "</Material>";
}

std::vector<std::string> QvFuzzMt2Seeds() {
    // The lengths are passed explicitly because the byte strings may contain zeros. The second one
    // decodes to a Sampler with Alias Diffuse_Sampler, MinFilter ANISOTROPIC and AddressU WRAP.
    // The last seed is plain text, meant for the parse of the input as a document.
    return {
        std::string("\x09\x01\x00\x00", 4),                                       // DoubleSided Value=TRUE
        std::string("\x19\x03\x01\x15\x06\x05\x0B\x0A", 8),                        // a sampler
        std::string("\x00\x02\x01\x14\x02\x04\x02\x02\x0E\x11", 10),               // textures and a constant
        std::string("\x01\x03\x0F\x01\x10\x1E\x01\x18", 8),                       // coordinate source
        "<Material><Sampler Alias=\"Diffuse_Sampler\"><Version>1.",                 // cut off
    };
}

void QvFuzzCheck(const QV::Material& material) {
    for (const auto* table : {&material.GetTextures(), &material.GetResources()}) {
        if (table->entries.size() != table->cache.size()) qv_fuzz::Fail("binding cache out of step");
        // Ids must rise strictly, so a duplicate fails as well as a swapped pair. Tables with no
        // entry or one entry pass.
        for (std::size_t i = 1; i < table->entries.size(); ++i)
            if (table->entries[i - 1].id >= table->entries[i].id) qv_fuzz::Fail("binding table out of order");
    }
    // The answer is discarded; the call is made so that the lookup runs for every slot on whatever
    // the parse left behind.
    for (int slot = 0; slot < QV::kMaterialTexCoordSlots; ++slot) (void)material.IsTextureAnimationUsed(slot);
}

void QvFuzzParse(const std::string& document) {
    QV::Material* material = new QV::Material("fuzz");
    QV::Mat2LoadState state;
    state.material = material;
    // No result is looked at, because a malformed document is allowed. The material has to be
    // consistent however the parse ended.
    QV::qv_Mat2_Parse(state, document.data(), document.size());
    QvFuzzCheck(*material);
    // The material is given back by dropping its reference and not by delete, so a reference left
    // over from the parse would keep it alive and show up as a leak.
    qv_Material_Release(material);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initialiser runs this set-up once, on the first input. The comma operator fixes
    // the order: seeds first, then the log is silenced.
    static const bool ready = (qv_fuzz::WriteSeedsIfAsked(QvFuzzMt2Seeds()), qv_fuzz::SilenceLog(), true);
    (void)ready;
    QvFuzzParse(QvFuzzDocument(data, size));
    QvFuzzParse(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
