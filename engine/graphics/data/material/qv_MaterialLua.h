// The material classes scripts use to inspect and edit materials while the game runs: "MaterialWrapper"
// (one material's flags, substances, direction, the lists of shader parameter and constant names, its
// MT2 text, a rebuild from MT2 text and a texture reload) and the six small classes it hands out:
// "Texture" (texture bindings by shader parameter name), "ConstantCollection" (the built-in constants by
// name), "SamplerCollection" and "Sampler" (sampler states field by field), "TexCoordSourceCollection"
// and "TextCoordSource" (the four texture-coordinate animations). They are bound as records
// (qv_LuaType.h); the manager (qv_MaterialManager.h) hands out the wrappers.
//
// Keys are compared without regard to case; unknown keys read nil and are ignored on assignment; a value
// of the wrong type raises the stack's parameter-mismatch error.
//
// References: every record that names a material holds one reference on it, released when its Lua value
// is collected, so no record outlives its material; a record made by a global constructor names none and
// reads nil (or nothing) everywhere.
//
// Threads: the thread of the Lua state, under its lock. Materials are not locked.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "engine/scripting/binding/qv_LuaType.h"

class IStack;

namespace QV {

class Lump;
class Material;
class Viewport;
struct TexCoordSource;

// ---- Records ------------------------------------------------------------------------------------------

struct MaterialWrapperRecord {
    Material* mMaterial = nullptr;  // one reference
    Viewport* mViewport = nullptr;
};
struct MaterialObjectRecord {  // "Texture", "ConstantCollection", "SamplerCollection", "TexCoordSourceCollection"
    Material* mMaterial = nullptr;  // one reference
};
struct SamplerRecord {
    std::int32_t mParameterId = 0;
    Material* mMaterial = nullptr;  // one reference
};
struct TextCoordSourceRecord {
    TexCoordSource* mSource = nullptr;  // one of the material's four
    Material* mMaterial = nullptr;      // one reference
};

// The helpers every material class's methods share: the key at position 1 as text (taken off the
// stack), a case-blind key test, and the stack's state.
std::string qv_MaterialLua_TakeKey(IStack& stack);
bool qv_MaterialLua_KeyIs(const std::string& key, const char* name);
lua_State* qv_MaterialLua_State(IStack& stack);

// A record's material reference.
void qv_MaterialRecord_Hold(Material* material);
void qv_MaterialRecord_Drop(Material* material);

// ---- Classes ------------------------------------------------------------------------------------------

template <class RecordType, const char* Name, const LuaMethodEntry* Methods>
struct MaterialRecordTraits {
    using Record = RecordType;
    static constexpr const char* kName = Name;
    static constexpr const LuaMethodEntry* kMethods = Methods;
    static Record* Create() { return new Record(); }
    static void Free(Record* record) {
        qv_MaterialRecord_Drop(record->mMaterial);
        delete record;
    }
};

inline constexpr char kQvMaterialWrapperName[] = "MaterialWrapper";
inline constexpr char kQvTextureName[] = "Texture";
inline constexpr char kQvConstantCollectionName[] = "ConstantCollection";
inline constexpr char kQvSamplerCollectionName[] = "SamplerCollection";
inline constexpr char kQvSamplerName[] = "Sampler";
inline constexpr char kQvTexCoordSourceCollectionName[] = "TexCoordSourceCollection";
inline constexpr char kQvTextCoordSourceName[] = "TextCoordSource";

extern const LuaMethodEntry kQvMaterialWrapperMethods[];
extern const LuaMethodEntry kQvTextureMethods[];
extern const LuaMethodEntry kQvConstantCollectionMethods[];
extern const LuaMethodEntry kQvSamplerCollectionMethods[];
extern const LuaMethodEntry kQvSamplerMethods[];
extern const LuaMethodEntry kQvTexCoordSourceCollectionMethods[];
extern const LuaMethodEntry kQvTextCoordSourceMethods[];

using LuaMaterialWrapper = CLuaType<MaterialRecordTraits<MaterialWrapperRecord, kQvMaterialWrapperName, kQvMaterialWrapperMethods>>;
using LuaTexture = CLuaType<MaterialRecordTraits<MaterialObjectRecord, kQvTextureName, kQvTextureMethods>>;
using LuaConstantCollection =
    CLuaType<MaterialRecordTraits<MaterialObjectRecord, kQvConstantCollectionName, kQvConstantCollectionMethods>>;
using LuaSamplerCollection =
    CLuaType<MaterialRecordTraits<MaterialObjectRecord, kQvSamplerCollectionName, kQvSamplerCollectionMethods>>;
using LuaSampler = CLuaType<MaterialRecordTraits<SamplerRecord, kQvSamplerName, kQvSamplerMethods>>;
using LuaTexCoordSourceCollection = CLuaType<
    MaterialRecordTraits<MaterialObjectRecord, kQvTexCoordSourceCollectionName, kQvTexCoordSourceCollectionMethods>>;
using LuaTextCoordSource =
    CLuaType<MaterialRecordTraits<TextCoordSourceRecord, kQvTextCoordSourceName, kQvTextCoordSourceMethods>>;

// Pushes a new wrapper of the material (which gains the wrapper's reference); nil when the record cannot
// be made.
void qv_MaterialWrapper_Push(IStack& stack, Material* material, Viewport* viewport, bool adoptReference);

// ---- The wrapper's operations ---------------------------------------------------------------------------

namespace MaterialWrapper {
int Index(void* box, IStack& stack);
int NewIndex(void* box, IStack& stack);
int Collect(void* box, IStack& stack);
int ReloadTextures(void* box, IStack& stack);
// The constants' first aliases of a kind (1..4), and the shader parameters' of a kind (3 textures,
// 4 samplers), as a new Lua table (keys from 1).
void PushConstantNames(IStack& stack, int kind);
void PushParameterNames(IStack& stack, int kind);
// "Tex" and the slot number of each used texture-coordinate source, ", " between them.
std::string TexCoordSourceNames(const Material& material);
// The material's MT2 text, relative to its base material when the current manager knows one.
std::string ToXML(const Material& material);
void WriteFlagsXML(std::ostream& out, const Material& material, const Material* base);
void WriteTexCoordSourcesXML(std::ostream& out, const Material& material, const Material* base);
// Rebuilds the record's material from MT2 text (the "XML" assignment).
void RebuildFromXML(MaterialWrapperRecord& record, const std::string& text);
// Reloads every bound image of a texture parameter in place and marks the material's virtual-texturing
// constants for upload.
void ReloadMaterialTextures(Material& material);
}  // namespace MaterialWrapper

// Registers the eight material classes on the host, each under its lock, in the order "MaterialManager",
// "MaterialWrapper", "ConstantCollection", "Texture", "TextCoordSource", "TexCoordSourceCollection",
// "Sampler", "SamplerCollection".
void qv_MaterialLua_RegisterClasses(ILuaStateProvider& host);

}  // namespace QV
