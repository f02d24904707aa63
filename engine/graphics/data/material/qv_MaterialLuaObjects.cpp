// The six small material classes a wrapper hands out: "Texture", "ConstantCollection",
// "SamplerCollection", "Sampler", "TexCoordSourceCollection" and "TextCoordSource".
#include <strings.h>

#include <cstring>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialLua.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_TexCoordSource.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {


template <class Binding>
typename Binding::Record& ObjectRecordOf(void* box, IStack& stack) {
    typename Binding::Record* record = Binding::RecordOf(box);
    if (!record) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
    return *record;
}

// Reads the key and the value and drops both: an assignment that changes nothing.
int IgnoreAssignment(void*, IStack& stack) {
    stack.clear();
    return 0;
}

// The description of the sampler state bound under id; false when there is no state or the render
// device did not make it from a description.
bool BoundSamplerDesc(const Material& material, std::int32_t id, Graphics::SamplerDesc* desc) {
    qvD3D11SamplerState* state = material.GetSampler(id);
    if (!state) return false;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    return use && use->GetRenderDevice() && use->GetRenderDevice()->FindSamplerDesc(state, desc);
}

// ---- Texture ------------------------------------------------------------------------------------------

int TextureIndex(void*, IStack& stack) {
    // Bindings cannot be read back.
    qv_MaterialLua_TakeKey(stack);
    stack.return_nil();
    return 1;
}

int TextureNewIndex(void* box, IStack& stack) {
    MaterialObjectRecord& record = ObjectRecordOf<LuaTexture>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    std::string name;
    if (!stack.isNil(1)) stack.get_textAsString(name);
    stack.clear();
    Material* material = record.mMaterial;
    if (!material) return 0;
    const auto id = static_cast<std::int32_t>(qv_ShaderParam_GetId(key.c_str()));
    qvImage* image = nullptr;
    if (!name.empty()) {
        const LumpContext context;
        image = qv_Image_Load(name.c_str(), &context);
    }
    // The table holds its own reference; the effect binds the material's texture again at the next draw.
    material->SetTexture(id, image);
    if (image) qv_Image_Release(image);
    material->mState &= ~kMaterialState_VirtualUploaded;
    return 0;
}

// ---- ConstantCollection --------------------------------------------------------------------------------

int ConstantIndex(void*, IStack& stack) {
    // Constants cannot be read back.
    qv_MaterialLua_TakeKey(stack);
    stack.return_nil();
    return 1;
}

int ConstantNewIndex(void* box, IStack& stack) {
    MaterialObjectRecord& record = ObjectRecordOf<LuaConstantCollection>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    lua_State* L = qv_MaterialLua_State(stack);
    std::string text;
    bool given = true;
    if (lua_istable(L, 1)) {
        // The table's values in traversal order, one blank between them.
        lua_pushnil(L);
        while (lua_next(L, 1) != 0) {
            if (!text.empty()) text += ' ';
            text += std::to_string(static_cast<float>(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
    } else if (lua_type(L, 1) == LUA_TNUMBER) {
        text = std::to_string(static_cast<float>(lua_tonumber(L, 1)));
    } else {
        given = false;
    }
    stack.clear();
    Material* material = record.mMaterial;
    if (!material || !given) return 0;
    const std::int32_t row = qv_ShaderConstant_GetId(key.c_str());
    const Graphics::ShaderConstantEntry* entry = qv_ShaderConstant_Get(row);
    // Row 0 (no built-in constant of the name) sets nothing; the constants are uploaded again either way.
    material->SetConstantFromText(row, entry ? entry->floatCount : 0, text.c_str());
    return 0;
}

// ---- SamplerCollection and Sampler ----------------------------------------------------------------------

int SamplerCollectionIndex(void* box, IStack& stack) {
    MaterialObjectRecord& record = ObjectRecordOf<LuaSamplerCollection>(box, stack);
    const std::string name = qv_MaterialLua_TakeKey(stack);
    auto* sampler = new (std::nothrow) SamplerRecord();
    if (sampler) {
        sampler->mParameterId = static_cast<std::int32_t>(qv_ShaderParam_GetId(name.c_str()));
        sampler->mMaterial = record.mMaterial;
        qv_MaterialRecord_Hold(record.mMaterial);
    }
    LuaSampler::PushOrNil(stack, sampler);
    return 1;
}

int SamplerIndex(void* box, IStack& stack) {
    SamplerRecord& record = ObjectRecordOf<LuaSampler>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    Graphics::SamplerDesc desc;
    if (qv_MaterialLua_KeyIs(key, "Type") || !record.mMaterial || !BoundSamplerDesc(*record.mMaterial, record.mParameterId, &desc)) {
        stack.return_nil();
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "MinFilter"))
        stack.push_qvText(qv_SamplerFilterName(desc.minFilter));
    else if (qv_MaterialLua_KeyIs(key, "MipFilter"))
        stack.push_qvText(qv_SamplerFilterName(desc.mipFilter));
    else if (qv_MaterialLua_KeyIs(key, "MagFilter"))
        stack.push_qvText(qv_SamplerFilterName(desc.magFilter));
    else if (qv_MaterialLua_KeyIs(key, "MaxAnisotropy"))
        stack.push_qvS32(desc.maxAnisotropy);
    else if (qv_MaterialLua_KeyIs(key, "MipLevelBias"))
        stack.push_qvScalar(desc.lodBias);
    else if (qv_MaterialLua_KeyIs(key, "AddressU"))
        stack.push_qvText(qv_SamplerAddressModeName(desc.addressU));
    else if (qv_MaterialLua_KeyIs(key, "AddressV"))
        stack.push_qvText(qv_SamplerAddressModeName(desc.addressV));
    else if (qv_MaterialLua_KeyIs(key, "AddressW"))
        stack.push_qvText(qv_SamplerAddressModeName(desc.addressW));
    else
        stack.return_nil();
    return 1;
}

int SamplerNewIndex(void* box, IStack& stack) {
    SamplerRecord& record = ObjectRecordOf<LuaSampler>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    // A parameter without a sampler state (or one not made from a description) starts from the
    // default description.
    Graphics::SamplerDesc desc;
    if (record.mMaterial) BoundSamplerDesc(*record.mMaterial, record.mParameterId, &desc);
    std::int32_t Graphics::SamplerDesc::*filter = nullptr;
    std::int32_t Graphics::SamplerDesc::*address = nullptr;
    if (qv_MaterialLua_KeyIs(key, "MinFilter")) filter = &Graphics::SamplerDesc::minFilter;
    if (qv_MaterialLua_KeyIs(key, "MipFilter")) filter = &Graphics::SamplerDesc::mipFilter;
    if (qv_MaterialLua_KeyIs(key, "MagFilter")) filter = &Graphics::SamplerDesc::magFilter;
    if (qv_MaterialLua_KeyIs(key, "AddressU")) address = &Graphics::SamplerDesc::addressU;
    if (qv_MaterialLua_KeyIs(key, "AddressV")) address = &Graphics::SamplerDesc::addressV;
    if (qv_MaterialLua_KeyIs(key, "AddressW")) address = &Graphics::SamplerDesc::addressW;
    if (filter || address) {
        const char* keyword = nullptr;
        stack.get_qvText(keyword);
        if (filter)
            qv_Mat2_SetSamplerFilter(desc, filter, qv_ParseSamplerFilter(keyword));
        else
            desc.*address = qv_ParseSamplerAddress(keyword);
    } else if (qv_MaterialLua_KeyIs(key, "MaxAnisotropy")) {
        stack.get_qvS32(desc.maxAnisotropy);
    } else if (qv_MaterialLua_KeyIs(key, "MipLevelBias")) {
        float bias = desc.lodBias;
        stack.get_qvScalar(bias);
        qv_SamplerDesc_SetMipLevelBias(&desc, bias);
    } else {
        stack.clear();
        return 0;
    }
    if (!record.mMaterial) return 0;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice()) return 0;
    qvD3D11SamplerState* state = use->GetRenderDevice()->CreateSamplerState(desc);
    if (!state) return 0;
    // The table holds its own reference; the effect binds the material's sampler again at the next draw.
    record.mMaterial->SetSampler(record.mParameterId, state);
    state->Release();
    return 0;
}

// ---- TexCoordSourceCollection and TextCoordSource ---------------------------------------------------

int TexCoordSourceCollectionIndex(void* box, IStack& stack) {
    MaterialObjectRecord& record = ObjectRecordOf<LuaTexCoordSourceCollection>(box, stack);
    const std::string name = qv_MaterialLua_TakeKey(stack);
    Material* material = record.mMaterial;
    const int slot = material ? Mat2XMLHandler::TexCoordSlotFromAlias(*material, name.c_str()) : kMaterialTexCoordSlots;
    // Every slot used and the name none of "Tex0" to "Tex3": there is no fifth source.
    if (slot < 0 || slot >= kMaterialTexCoordSlots) {
        stack.return_nil();
        return 1;
    }
    auto* source = new (std::nothrow) TextCoordSourceRecord();
    if (source) {
        source->mSource = &material->GetTextureAnimation(slot);
        source->mMaterial = material;
        qv_MaterialRecord_Hold(material);
    }
    LuaTextCoordSource::PushOrNil(stack, source);
    return 1;
}

struct ModeKey {
    const char* name;
    std::uint8_t bit;
};
constexpr ModeKey kQvModeKeys[] = {
    {"Scrolling", kTexCoordMode_Scrolling},
    {"FlipBook", kTexCoordMode_FlipBook},
    {"FlipBookSelect", kTexCoordMode_FlipBookSelect},
    {"Waving", kTexCoordMode_Waving},
};

struct FloatKey {
    const char* name;
    float TexCoordSource::*field;
};
constexpr FloatKey kQvFloatKeys[] = {
    {"ScrollX", &TexCoordSource::scrollX},
    {"ScrollY", &TexCoordSource::scrollY},
    {"FrameRate", &TexCoordSource::frameRate},
    {"WaveFrequenceU", &TexCoordSource::waveFrequencyU},
    {"WaveFrequenceV", &TexCoordSource::waveFrequencyV},
    {"WaveAmplitudeU", &TexCoordSource::waveAmplitudeU},
    {"WaveAmplitudeV", &TexCoordSource::waveAmplitudeV},
};

int TextCoordSourceIndex(void* box, IStack& stack) {
    TextCoordSourceRecord& record = ObjectRecordOf<LuaTextCoordSource>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    const TexCoordSource* source = record.mSource;
    if (!source) {
        stack.return_nil();
        return 1;
    }
    for (const ModeKey& mode : kQvModeKeys) {
        if (!qv_MaterialLua_KeyIs(key, mode.name)) continue;
        stack.push_qvBool((source->modes & mode.bit) != 0);
        return 1;
    }
    for (const FloatKey& field : kQvFloatKeys) {
        if (!qv_MaterialLua_KeyIs(key, field.name)) continue;
        stack.push_qvScalar(source->*(field.field));
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "FramesX"))
        stack.push_qvU32(source->framesX);
    else if (qv_MaterialLua_KeyIs(key, "FramesY"))
        stack.push_qvU32(source->framesY);
    else if (qv_MaterialLua_KeyIs(key, "FlipBookSelectFrame"))
        stack.push_qvU32(static_cast<std::uint32_t>(source->flipBookSelectFrame));
    else
        stack.return_nil();
    return 1;
}

int TextCoordSourceNewIndex(void* box, IStack& stack) {
    TextCoordSourceRecord& record = ObjectRecordOf<LuaTextCoordSource>(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    TexCoordSource scratch;
    TexCoordSource& source = record.mSource ? *record.mSource : scratch;
    for (const ModeKey& mode : kQvModeKeys) {
        if (!qv_MaterialLua_KeyIs(key, mode.name)) continue;
        bool on = false;
        stack.get_qvBool(on);
        // On makes the mode the only one set; off clears only its own bit.
        source.modes = on ? mode.bit : static_cast<std::uint8_t>(source.modes & ~mode.bit);
        return 0;
    }
    for (const FloatKey& field : kQvFloatKeys) {
        if (!qv_MaterialLua_KeyIs(key, field.name)) continue;
        stack.get_qvScalar(source.*(field.field));
        return 0;
    }
    if (qv_MaterialLua_KeyIs(key, "FramesX"))
        stack.get_qvU8(source.framesX);
    else if (qv_MaterialLua_KeyIs(key, "FramesY"))
        stack.get_qvU8(source.framesY);
    else
        stack.clear();
    return 0;
}

}  // namespace

const LuaMethodEntry kQvTextureMethods[] = {
    {"__index", &TextureIndex},
    {"__newindex", &TextureNewIndex},
    {nullptr, nullptr},
};
const LuaMethodEntry kQvConstantCollectionMethods[] = {
    {"__index", &ConstantIndex},
    {"__newindex", &ConstantNewIndex},
    {nullptr, nullptr},
};
const LuaMethodEntry kQvSamplerMethods[] = {
    {"__index", &SamplerIndex},
    {"__newindex", &SamplerNewIndex},
    {nullptr, nullptr},
};
const LuaMethodEntry kQvSamplerCollectionMethods[] = {
    {"__index", &SamplerCollectionIndex},
    {"__newindex", &IgnoreAssignment},
    {nullptr, nullptr},
};
const LuaMethodEntry kQvTextCoordSourceMethods[] = {
    {"__index", &TextCoordSourceIndex},
    {"__newindex", &TextCoordSourceNewIndex},
    {nullptr, nullptr},
};
const LuaMethodEntry kQvTexCoordSourceCollectionMethods[] = {
    {"__index", &TexCoordSourceCollectionIndex},
    {"__newindex", &IgnoreAssignment},
    {nullptr, nullptr},
};

}  // namespace QV
