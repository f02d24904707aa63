// The MT2 element handlers.
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialPath.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {

using Attributes = Mat2XMLHandler::Attributes;

// Context flags that change what the reader does.
constexpr std::uint32_t kQvMat2SilentTextures = 0x08000000u;  // a failed texture load is not logged

constexpr std::int32_t kQvFilterAnisotropic = 3;
constexpr std::int32_t kQvDimension2D = 3;
// The attribute gives rotations per minute: 360 degrees over 60 seconds makes 6, and the minus
// sign turns the direction round. A value of 10 is stored as -60.
constexpr float kQvRevolutionsToDegrees = -6.0f;
// One past the last slot index, so a slot number at or above it means there is no slot to write
// to.
constexpr int kQvTexCoordNoSlot = 4;

// Element name to handler. The maps are separate because a start handler receives the attributes
// while an end handler must take what it needs from the load state or the collected text.
struct Tables {
    std::map<std::string, Mat2XMLHandler::StartHandler> start;
    std::map<std::string, Mat2XMLHandler::EndHandler> end;
};

// A local static is built on the first call, so the tables exist whenever registration or a lookup
// asks for them, regardless of the initialisation order of other globals.
Tables& ElementTables() {
    static Tables tables;
    return tables;
}

std::once_flag& TablesFilled() {
    static std::once_flag once;
    return once;
}

// Gives the log calls a string for "%s" even when there is no material. The pointer is meant for
// immediate use, as it is taken from the name the material returns.
const char* NameOf(const Material* material) { return material ? material->GetName().c_str() : ""; }

// Numbers read as stream extraction does: leading blanks skipped, 0 for text without a number.
std::int32_t ReadInt(const std::string& text) {
    // Text after the number is ignored, so "12 px" gives 12. A number too large for 32 bits sets
    // the fail bit and gives 0, not the clamped value that extraction leaves behind.
    std::istringstream in(text);
    std::int32_t value = 0;
    in >> value;
    return in.fail() ? 0 : value;
}

float ReadFloat(const std::string& text) {
    // A new stream takes the global C++ locale, so the decimal separator accepted here follows it.
    // With the classic locale "0.5" reads as 0.5.
    std::istringstream in(text);
    float value = 0.0f;
    in >> value;
    return in.fail() ? 0.0f : value;
}

std::uint32_t ContextFlags(const MaterialContext* context) {
    // A load without a context follows the flags of the default context, the same fallback used
    // for the macro table and the missing-base callback.
    return context ? context->GetMaterialFlags() : qv_DefaultLumpContext().GetMaterialFlags();
}

// ---- Booleans and plain values --------------------------------------------------------------------

// A boolean element: every "Value" attribute decides; none means true.
bool ReadBool(const Attributes& attributes) {
    // Starting from true lets a bare element such as <DoubleSided/> switch its flag on. The
    // comparison is exact: "true" or "1" counts as false.
    bool value = true;
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == "Value") value = attributes.getValue(i) == "TRUE";
    return value;
}

// The bit is a template argument, not a parameter, so that each instantiation is a plain function
// with the StartHandler signature and can be stored in the table.
template <std::uint32_t Bit>
void RenderFlag(Mat2XMLHandler& handler, const Attributes& attributes) {
    handler.State().material->SetFlag(Bit, ReadBool(attributes));
}

// Flags whose bit means the opposite of the element's name.
template <std::uint32_t Bit>
void InvertedRenderFlag(Mat2XMLHandler& handler, const Attributes& attributes) {
    // <Unlit/> reads as true and therefore clears the Lit bit; <Unlit Value="FALSE"/> sets it. An
    // element that is absent from the document leaves the bit as it was.
    handler.State().material->SetFlag(Bit, !ReadBool(attributes));
}

template <std::uint32_t Bit>
void SurfaceFlag(Mat2XMLHandler& handler, const Attributes& attributes) {
    handler.State().material->SetSurfaceFlag(Bit, ReadBool(attributes));
}

void EnvIdOverride(Mat2XMLHandler& handler, const Attributes& attributes) {
    // Without a "Value" the element still writes 0, which replaces a number set earlier, for
    // example by a base file.
    std::int32_t value = 0;
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == "Value") value = ReadInt(std::string(attributes.getValue(i)));
    handler.State().material->mEnvIdOverride = value;
}

void DirectionAngle(Mat2XMLHandler& handler, const Attributes& attributes) {
    // As with the other number elements, a missing or unreadable "Value" stores 0 and does not
    // keep the earlier angle.
    float value = 0.0f;
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == "Value") value = ReadFloat(std::string(attributes.getValue(i)));
    handler.State().material->mDirectionAngle = value;
}

// The field is a pointer to member fixed at compile time, so one body serves several float fields
// and each instantiation still fits the handler table.
template <float Material::*Field>
void FloatElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    float value = 0.0f;
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == "Value") value = ReadFloat(std::string(attributes.getValue(i)));
    handler.State().material->*Field = value;
}

void ConveyorElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    // The field is numeric, so the boolean is stored as 1 or 0; a bare element gives 1.
    handler.State().material->mConveyor = ReadBool(attributes) ? 1 : 0;
}

void EffectElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    // Unlike the number elements this one has no fallback value: without "Value" the material
    // keeps its current effect, including one set by an earlier BasedOffOf.
    for (int i = 0; i < attributes.getLength(); ++i)
        if (attributes.getQName(i) == "Value") handler.State().material->SetEffect(attributes.getValue(i).c_str());
}

// One body for both substance fields; the argument picks the field written and the wording of the
// log message.
template <bool Second>
void SubstanceElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    Material* material = handler.State().material;
    for (int i = 0; i < attributes.getLength(); ++i) {
        if (attributes.getQName(i) != "Name") continue;
        int error = 0;
        // The index is stored before the error is looked at, so an unknown name also replaces the
        // earlier substance with whatever the lookup returned, and is then logged.
        const std::int32_t index = qv_Substance_FindBuiltIn(attributes.getValue(i).c_str(), &error);
        (Second ? material->mSubstance2 : material->mSubstance) = index;
        if (error) qv_Log(Second ? "Material \"%s\" has invalid substance2" : "Material \"%s\" has invalid substance",
                          NameOf(material));
    }
}

// ---- Textures -------------------------------------------------------------------------------------

std::int32_t ParameterId(const XMLString& alias) {
    // The guard keeps the graphic system in use during the lookup. Callers treat a result of -1 as
    // an unknown alias and bind nothing for it.
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    return static_cast<std::int32_t>(qv_ShaderParam_GetId(alias.c_str()));
}

// A new reference on the renderer's default texture, or null when there is none.
Graphics::GpuResource* DefaultTexture() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    Graphics::GpuResource* texture = use ? use->GetDefaultTexture() : nullptr;
    // The extra reference makes the default texture look like a freshly loaded image to the
    // caller, which can then release either one in the same way.
    if (texture) texture->GetReferenceOwner()->AddRef();
    return texture;
}

void LogFailedTexture(const Mat2LoadState& state, const char* fileName) {
    // The flag silences the whole report, the macro listing included; the default texture is still
    // used in place of the missing one.
    if (ContextFlags(state.context) & kQvMat2SilentTextures) return;
    qv_Log("Could not Load Texture: '%s' for material '%s'", fileName, NameOf(state.material));
    const PathMacroTable& macros =
        state.context ? state.context->GetMacroTable() : qv_DefaultLumpContext().GetMacroTable();
    // The path macros are listed because a file name may fail through a wrong macro value. The
    // format pads or cuts each macro name to 32 characters so that the values line up.
    for (std::uint32_t i = 0; i < macros.GetCount(); ++i)
        qv_Log("\t%-32.32s\t%s", macros.GetEntry(i).name, macros.GetEntry(i).value);
}

// The texture of a file name with one reference: the default texture for "" and "*...", and for a name
// that does not load (logged).
Graphics::GpuResource* LoadTexture(const Mat2LoadState& state, const std::string& fileName) {
    // These names are requests for the default texture and not failures, so they return before
    // anything is loaded or logged.
    if (fileName.empty() || fileName[0] == '*') return DefaultTexture();
    // A name that does not fit the name buffer cannot name a file: it fails like a missing one.
    qvImage* image = fileName.size() < kQvMat2NameChars ? qv_Image_Load(fileName.c_str(), state.context) : nullptr;
    if (image) return image;
    LogFailedTexture(state, fileName.c_str());
    return DefaultTexture();
}

// Puts a texture in the material's slot and, when SetTextureSlot answers true, clears the image
// the effect has for the same semantic. The effect is tested first because a material may not have
// one yet. The caller keeps its own reference and must release it.
void BindTexture(Material* material, std::int32_t semantic, Graphics::GpuResource* texture) {
    if (material->SetTextureSlot(semantic, texture) && material->GetEffect())
        material->GetEffect()->SetImage(static_cast<std::uint32_t>(semantic), nullptr);
    // Cleared on every bind, whatever SetTextureSlot answered, so the material no longer counts as
    // uploaded with its previous texture.
    material->mState &= ~kMaterialState_VirtualUploaded;
}

// Attributes are handled in document order and the binding is tried after each one, so "Alias" may
// stand before or after the source. With FileName then Alias, the first pass only stores the name
// and the second binds it; with Alias then FileName, the second pass does both. When a movie and a
// file are both known, the file is bound last and stays in the slot.
void TextureElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    Mat2LoadState& state = handler.State();
    // Held over the whole element, so the graphic system stays in use from the semantic lookup to
    // the last bind. The helpers called below take their own guards inside this one.
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    std::int32_t semantic = -1;
    std::string fileName;
    bool hasFile = false;
    // The movie whose picture the slot shows; held while the element binds it.
    std::shared_ptr<MovieDecoder::IMovie> movie;
    for (int i = 0; i < attributes.getLength(); ++i) {
        const XMLString& name = attributes.getQName(i);
        if (name == "Alias") {
            // An unknown alias leaves -1, which the test further down uses to skip both the bind
            // and the file load.
            semantic = ParameterId(attributes.getValue(i));
            if (semantic == -1)
                qv_Log("Couldn't find suitable texture semantic for '%s' in material '%s'",
                       attributes.getValue(i).c_str(), NameOf(state.material));
        } else if (name == "Movie") {
            // A movie is found by its content entry among the loaded movies; one that is not loaded binds
            // nothing (the slot keeps what it held).
            const std::string path = std::string("[#MOVIES]\\") + attributes.getValue(i).c_str();
            ContentFileInfo entry;
            movie.reset();
            if (qv_Content_FindEntry(path.c_str(), &entry, nullptr)) movie = qv_Movie_FindLoaded(entry.name.CStr());
        } else if (name == "FileName") {
            fileName.assign(attributes.getValue(i).c_str());
            hasFile = true;
        }
        // Until the alias has been resolved there is no slot to bind to. What was read so far
        // stays in the locals for a later pass.
        if (semantic == -1) continue;
        if (movie && movie->GetImage()) BindTexture(state.material, semantic, movie->GetImage());
        if (!hasFile) continue;
        Graphics::GpuResource* texture = LoadTexture(state, fileName);
        BindTexture(state.material, semantic, texture);
        // Gives back the reference LoadTexture returned, whether it is on an image or on the
        // default texture. It must come after the bind, by which time the slot has the texture.
        if (texture) texture->GetReferenceOwner()->Release();
    }
}

// ---- Texture-coordinate sources -----------------------------------------------------------------------

void TexCoordSourceElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    // The source is built from its defaults in a local and copied to the material at the end, so
    // an element describes its slot completely: attributes it leaves out go back to their defaults
    // and are not inherited from a base file.
    Material* material = handler.State().material;
    TexCoordSource source;
    // Used when there is no "Alias" at all. An alias with an unknown name is treated differently
    // and gets the first unused slot.
    int slot = 0;
    struct ModeName {
        const char* name;
        std::uint8_t bit;
    };
    // Each name stands for one bit, so several modes can be on together, such as scrolling and
    // waving.
    static const ModeName kModes[] = {
        {"Scrolling", kTexCoordMode_Scrolling},     {"FlipBook", kTexCoordMode_FlipBook},
        {"FlipBookSelect", kTexCoordMode_FlipBookSelect}, {"Rotating", kTexCoordMode_Rotating},
        {"UsesTransformMatrix", kTexCoordMode_UsesTransformMatrix}, {"Waving", kTexCoordMode_Waving},
    };
    struct FloatName {
        const char* name;
        float TexCoordSource::*field;
    };
    // The names are matched as the format spells them, so "WaveFrequence" and
    // "RotationsPerMinuite" must stay as they are or existing files lose these values.
    static const FloatName kFloats[] = {
        {"ScrollX", &TexCoordSource::scrollX},           {"ScrollY", &TexCoordSource::scrollY},
        {"FrameRate", &TexCoordSource::frameRate},       {"RotateOffsetU", &TexCoordSource::rotateOffsetU},
        {"RotateOffsetV", &TexCoordSource::rotateOffsetV}, {"WaveFrequenceU", &TexCoordSource::waveFrequencyU},
        {"WaveFrequenceV", &TexCoordSource::waveFrequencyV}, {"WaveAmplitudeU", &TexCoordSource::waveAmplitudeU},
        {"WaveAmplitudeV", &TexCoordSource::waveAmplitudeV},
    };
    for (int i = 0; i < attributes.getLength(); ++i) {
        const XMLString& name = attributes.getQName(i);
        const std::string value(attributes.getValue(i).c_str());
        if (name == "Alias") {
            // The choice looks at the slots used so far, which is why the order of the
            // TextureCoordSource elements matters for aliases outside Tex0 to Tex3.
            slot = Mat2XMLHandler::TexCoordSlotFromAlias(*material, value.c_str());
            continue;
        }
        if (name == "RotationsPerMinuite") source.rotationSpeed = ReadFloat(value) * kQvRevolutionsToDegrees;
        // The frame counts are eight bits wide and the cast keeps the low byte: 16 stays 16, while
        // 300 becomes 44.
        if (name == "FramesX") source.framesX = static_cast<std::uint8_t>(ReadInt(value));
        if (name == "FramesY") source.framesY = static_cast<std::uint8_t>(ReadInt(value));
        if (name == "FlipBookSelectFrame") source.flipBookSelectFrame = ReadInt(value);
        // Bits are only ever added; a value other than the exact "TRUE" leaves the mode at its
        // default.
        for (const ModeName& mode : kModes)
            if (name == mode.name && value == "TRUE") source.modes |= mode.bit;
        for (const FloatName& field : kFloats)
            if (name == field.name) source.*(field.field) = ReadFloat(value);
    }
    // An unknown alias with all four slots in use gives 4. The element is then dropped without
    // touching the material.
    if (slot >= kQvTexCoordNoSlot) return;
    material->GetTextureAnimation(slot) = source;
    // Marking the slot as used is what makes TexCoordSlotFromAlias pass over it for the next
    // unknown alias.
    material->SetTextureAnimationUsed(slot, true);
}

// ---- Constants ------------------------------------------------------------------------------------

void ConstantElement(Mat2XMLHandler& handler, const Attributes& attributes) {
    // The attributes are collected first and applied once after the loop, because alias, type and
    // value may come in any order and SetConstant needs all three.
    Material* material = handler.State().material;
    std::string alias;
    std::string value;
    std::int32_t count = 0;
    for (int i = 0; i < attributes.getLength(); ++i) {
        const XMLString& name = attributes.getQName(i);
        if (name == "Alias") alias.assign(attributes.getValue(i).c_str());
        if (name == "Value") value.assign(attributes.getValue(i).c_str());
        if (name == "Type") {
            const XMLString& type = attributes.getValue(i);
            // The number of components: "float3" gives 3. A missing or unknown type gives 0, which
            // is passed on as it is.
            count = type == "float" ? 1 : type == "float2" ? 2 : type == "float3" ? 3 : type == "float4" ? 4 : 0;
        }
    }
    // A constant is addressed by the id of its alias, so without one there is nothing to set.
    if (alias.empty()) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    const char* cursor = value.c_str();
    material->SetConstant(qv_ShaderConstant_GetId(alias.c_str()), count, cursor);
    material->MarkConstantsChanged();
}

// ---- Samplers -------------------------------------------------------------------------------------

void SamplerStart(Mat2XMLHandler& handler, const Attributes& attributes) {
    // Opens a sampler: the description is gathered in the shared load state because the sampler
    // itself is created by SamplerEnd, which gets no attributes.
    Mat2LoadState& state = handler.State();
    // Without this reset, settings a sampler leaves out would carry over from the one read before
    // it, in this file or in a base file.
    qv_SamplerDesc_SetDefaults(&state.samplerDesc);
    Graphics::SamplerDesc& desc = state.samplerDesc;
    for (int i = 0; i < attributes.getLength(); ++i) {
        const XMLString& name = attributes.getQName(i);
        const char* value = attributes.getValue(i).c_str();
        if (name == "Alias") {
            state.samplerSemantic = ParameterId(attributes.getValue(i));
            // The remaining attributes are still read after a failed lookup; SamplerEnd sees the
            // -1 and creates nothing.
            if (state.samplerSemantic == -1)
                qv_Log("Could not find a suitable sampler semantic for '%s' in material '%s'", value,
                       NameOf(state.material));
        } else if (name == "Type") {
            const XMLString& type = attributes.getValue(i);
            // Uses the numbers of qv_TextureTypeFromName, but a keyword that is not listed counts
            // as "2D" here, where that function gives 0.
            state.samplerDimension = type == "CUBE" ? 7 : type == "1D" ? 1 : type == "3D" ? 5 : kQvDimension2D;
        } else if (name == "MinFilter") {
            // The filters go through the helper and are not assigned directly, since one
            // anisotropic filter changes all three. Attribute order matters: MinFilter
            // "ANISOTROPIC" sets all three to 3, and a following MagFilter "LINEAR" sets all three
            // to 2.
            qv_Mat2_SetSamplerFilter(desc, &Graphics::SamplerDesc::minFilter, qv_ParseSamplerFilter(value));
        } else if (name == "MagFilter") {
            qv_Mat2_SetSamplerFilter(desc, &Graphics::SamplerDesc::magFilter, qv_ParseSamplerFilter(value));
        } else if (name == "MipFilter") {
            qv_Mat2_SetSamplerFilter(desc, &Graphics::SamplerDesc::mipFilter, qv_ParseSamplerFilter(value));
        } else if (name == "MaxAnisotropy") {
            desc.maxAnisotropy = ReadInt(value);
        } else if (name == "MipLevelBias") {
            qv_SamplerDesc_SetMipLevelBias(&desc, ReadFloat(value));
        } else if (name == "AddressU") {
            desc.addressU = qv_ParseSamplerAddress(value);
        } else if (name == "AddressV") {
            desc.addressV = qv_ParseSamplerAddress(value);
        } else if (name == "AddressW") {
            desc.addressW = qv_ParseSamplerAddress(value);
        }
    }
}

void SamplerEnd(Mat2XMLHandler& handler) {
    Mat2LoadState& state = handler.State();
    if (state.samplerSemantic == -1) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // Creating a sampler state needs a working device. Without one the material keeps the sampler
    // it had, and nothing is logged.
    if (!use || !use->IsDeviceReady()) return;
    qvD3D11SamplerState* sampler = use->GetRenderDevice()->CreateSamplerState(state.samplerDesc);
    if (!sampler) return;
    Material* material = state.material;
    if (material->SetSamplerSlot(state.samplerSemantic, sampler) && material->GetEffect())
        material->GetEffect()->ClearSampler(static_cast<std::uint32_t>(state.samplerSemantic));
    // Drops the reference from CreateSamplerState once the material has been given the sampler.
    sampler->Release();
}

// ---- Version and base files ---------------------------------------------------------------------------

void VersionEnd(Mat2XMLHandler& handler) {
    // Read for its form only: every version is read the same way.
    const std::string& text = handler.Text();
    // Without a dot, find gives npos and the substring is the whole text, so "2" and "2.0" both
    // get through.
    const std::size_t dot = text.find('.');
    (void)ReadInt(text.substr(0, dot));
    if (dot != std::string::npos) (void)ReadInt(text.substr(dot + 1));
}

// Reads a file in one piece into the buffer, which is replaced. False means it could not be
// opened, is empty, got no memory or came up short; after false the buffer must not be parsed.
bool ReadWholeFile(const std::string& path, CScratchBuffer& buffer) {
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return false;
    const std::uint64_t size = qv_FSize(file);
    buffer = CScratchBuffer(static_cast<std::size_t>(size));
    const bool read = size != 0 && buffer.Data() &&
                      qv_FRead(file, buffer.Data(), static_cast<std::size_t>(size), false) == size;
    // The result is kept in a variable so that the file is closed on success and failure alike.
    qv_FClose(file);
    return read;
}

// Reads the base at the point where the element stands. Elements before it can be overwritten by
// the base and elements after it override the base, so a material that wants to change its base
// must name it first.
void BasedOffOf(Mat2XMLHandler& handler, const Attributes& attributes) {
    Mat2LoadState& state = handler.State();
    Material* material = state.material;
    for (int i = 0; i < attributes.getLength(); ++i) {
        if (attributes.getQName(i) != "Name") continue;
        const char* baseName = attributes.getValue(i).c_str();
        std::string path;
        const int kind = qv_Material_ResolvePath(baseName, path, state.context);
        // Done before the path is judged, so the name also acts as the effect when no base file
        // can be read. An Effect element in the base, or later in this document, replaces it.
        material->SetEffect(baseName);
        if (kind != kQvMaterialPath_MT2) {
            // The context's missing-base callback (or the default context's) may name a file to read instead;
            // its flag 0x40000000 keeps the base from being offered.
            const MaterialTestFn offer = state.context ? state.context->GetMaterialTest()
                                                       : qv_DefaultLumpContext().GetMaterialTest();
            if (!offer) {
                qv_Log("%s missing material to override %s", NameOf(material), baseName);
                continue;
            }
            // The callback receives the path by pointer and may rewrite it; a false answer means
            // there is no file to read, and the element ends here without a log line.
            if (!offer(baseName, &path)) continue;
        }
        bool repeated = false;
        // Paths are compared as exact strings. If B is based on C and C on B, the chain holds B
        // and C when B comes up again, and that second read is refused.
        for (const std::string& reading : state.baseChain) repeated |= reading == path;
        if (repeated || static_cast<int>(state.baseChain.size()) >= kQvMat2MaxBaseDepth) {
            qv_Log("MT2:%s BasedOffOf cycle through %s", NameOf(material), baseName);
            continue;
        }
        CScratchBuffer buffer;
        // A base that cannot be read is passed over before the chain is extended, so pushes and
        // pops stay paired.
        if (!ReadWholeFile(path, buffer)) continue;
        state.baseChain.push_back(path);
        // The nested handler shares the material and the chain but has its own text buffer, so
        // reading the base does not disturb the text collected for the outer document.
        Mat2XMLHandler nested(&state);
        // A base file is part of what the material was made from: the network data check hears it too.
        if (XML2_callback* check = XMLHandlerA::GetFileLoadedCallback())
            check->OnFileLoaded(buffer.Data(), buffer.Size(), XMLPath(path));
        ParseXmlFromMemory(buffer.Data(), buffer.Size(), &nested);
        // The chain lists the files being read at the moment, not all files ever read, so the same
        // base may be named again later without counting as a cycle.
        state.baseChain.pop_back();
        // The manager records the base file and the material as the base left it.
        qv_MaterialManager_AddBase(material->GetName(), path, material);
    }
}

// Registers an element as known with nothing to do. Lookup treats it like an unknown name, as
// neither is logged.
void NoAction(Mat2XMLHandler&, const Attributes&) {}

}  // namespace

// ---- Tables and dispatch ----------------------------------------------------------------------------

void Mat2XMLHandler::RegisterStartHandlers() {
    // Keys must match the element names exactly. Adding an element means adding its line here, and
    // another in RegisterEndHandlers if it has work to do at its closing tag.
    std::map<std::string, StartHandler>& start = ElementTables().start;
    start["Texture"] = TextureElement;
    start["TextureCoordSource"] = TexCoordSourceElement;
    start["Constant"] = ConstantElement;
    start["EnvIdOverride"] = EnvIdOverride;
    start["Translucent"] = RenderFlag<kMaterialFlag_Translucent>;
    start["NoSortAlpha"] = RenderFlag<kMaterialFlag_NoSortAlpha>;
    start["Refractive"] = RenderFlag<kMaterialFlag_Refractive>;
    start["PostSortAlpha"] = RenderFlag<kMaterialFlag_PostSortAlpha>;
    start["PostPostSortAlpha"] = RenderFlag<kMaterialFlag_PostPostSortAlpha>;
    start["DoubleSided"] = RenderFlag<kMaterialFlag_DoubleSided>;
    start["SkipPrepass"] = RenderFlag<kMaterialFlag_SkipPrepass>;
    start["UseMask"] = RenderFlag<kMaterialFlag_UseMask>;
    start["Ignore"] = RenderFlag<kMaterialFlag_NotDrawn>;
    start["Unpickable"] = RenderFlag<kMaterialFlag_Unpickable>;
    start["Walkable"] = SurfaceFlag<kMaterialSurface_Walkable>;
    start["Panickable"] = SurfaceFlag<kMaterialSurface_Panickable>;
    start["Sitable"] = SurfaceFlag<kMaterialSurface_Sitable>;
    start["DirectionSet"] = SurfaceFlag<kMaterialSurface_DirectionSet>;
    start["DirectionAngle"] = DirectionAngle;
    start["Conveyor"] = ConveyorElement;
    start["SpeedU"] = FloatElement<&Material::mSpeedU>;
    start["SpeedV"] = FloatElement<&Material::mSpeedV>;
    start["Unlit"] = InvertedRenderFlag<kMaterialFlag_Lit>;
    start["CastsShadows"] = InvertedRenderFlag<kMaterialFlag_Marked>;
    start["Substance"] = SubstanceElement<false>;
    start["Substance2"] = SubstanceElement<true>;
    start["Effect"] = EffectElement;
    start["BasedOffOf"] = BasedOffOf;
    start["Sampler"] = SamplerStart;
    for (const char* name : {"Material", "Version", "PassDescription", "LightingRequirements",
                             "NeedsAdvancedLighting", "PixelShader", "ManualShader", "MainFunction"})
        start[name] = NoAction;
}

void Mat2XMLHandler::RegisterEndHandlers() {
    std::map<std::string, EndHandler>& end = ElementTables().end;
    end["Version"] = VersionEnd;
    end["Sampler"] = SamplerEnd;
    // A null entry is allowed: endElement tests the pointer before calling it.
    end["Material"] = nullptr;
}

void Mat2XMLHandler::RegisterHandlers() {
    // Loads starting together on several threads wait here until one of them has filled the maps.
    // After that the maps are only looked up, so no lock is needed.
    std::call_once(TablesFilled(), [] {
        RegisterStartHandlers();
        RegisterEndHandlers();
    });
}

int Mat2XMLHandler::TexCoordSlotFromAlias(const Material& material, const char* alias) {
    // Indexed up to kMaterialTexCoordSlots, so that constant must not grow beyond these four names
    // without new entries here.
    static const char* const kSlots[] = {"Tex0", "Tex1", "Tex2", "Tex3"};
    for (int slot = 0; slot < kMaterialTexCoordSlots; ++slot)
        if (alias && std::strcmp(alias, kSlots[slot]) == 0) return slot;
    // Reached for null and for unknown names. With slots 0 and 2 in use it gives 1. A name from
    // the list never gets here and returns its slot even when that is in use.
    for (int slot = 0; slot < kMaterialTexCoordSlots; ++slot)
        if (!material.IsTextureAnimationUsed(slot)) return slot;
    return kQvTexCoordNoSlot;
}

void Mat2XMLHandler::startElement(const XMLString&, const XMLString&, const XMLString& qName,
                                  const Attributes& attributes) {
    // Text is collected from the latest opening tag, so an end handler sees its element's own text
    // as long as the element has no children.
    m_text.clear();
    const Tables& tables = ElementTables();
    auto found = tables.start.find(std::string(qName.c_str(), qName.size()));
    if (found != tables.start.end() && found->second) found->second(*this, attributes);
}

void Mat2XMLHandler::endElement(const XMLString&, const XMLString&, const XMLString& qName) {
    const Tables& tables = ElementTables();
    auto found = tables.end.find(std::string(qName.c_str(), qName.size()));
    if (found != tables.end.end() && found->second) found->second(*this);
}

// A SAX parser may deliver one run of text in several pieces, so they are appended; assigning
// would keep just the last piece.
void Mat2XMLHandler::characters(const XMLString& text) { m_text.append(text.c_str(), text.size()); }

// Warnings are dropped on purpose of the empty body, while errors and fatal errors are logged with
// the material's name.
void Mat2XMLHandler::warning(const SAX::SAXParseException<XMLString>&) {}

void Mat2XMLHandler::error(const SAX::SAXParseException<XMLString>& exception) {
    qv_Log("MT2:%s ERROR: %s", NameOf(m_state->material), exception.what());
}

void Mat2XMLHandler::fatalError(const SAX::SAXParseException<XMLString>& exception) {
    qv_Log("MT2:%s FATAL ERROR: %s", NameOf(m_state->material), exception.what());
}

void qv_Mat2_Parse(Mat2LoadState& state, const void* data, std::size_t size) {
    // There is no result to report: without a material or data nothing happens, and parse errors
    // go to the log through the handler.
    if (!state.material || !data) return;
    // Must come before parsing, since with empty tables every element would be passed over in
    // silence. Nested base files need no call of their own.
    Mat2XMLHandler::RegisterHandlers();
    Mat2XMLHandler handler(&state);
    ParseXmlFromMemory(data, size, &handler);
}

}  // namespace QV

namespace {

// The position is the filter's number, so the order must not change. "LINEAR" stands at index 2
// and is 2 in the description.
constexpr const char* kQvFilterNames[] = {"NONE", "POINT", "LINEAR", "ANISOTROPIC"};
// Address modes count from 1, so the position is one less than the mode: "CLAMP" stands at index 2
// and is mode 3.
constexpr const char* kQvAddressNames[] = {"WRAP", "MIRROR", "CLAMP", "BORDER", "MIRROR_ONCE"};

struct qvTextureTypeName {
    std::int32_t type;
    const char* name;
};
constexpr qvTextureTypeName kQvTextureTypes[] = {{1, "1D"}, {3, "2D"}, {5, "3D"}, {7, "CUBE"}};

}  // namespace

std::int32_t qv_ParseSamplerFilter(const char* keyword) {
    for (std::int32_t i = 0; i < 4; ++i)
        if (keyword && std::strcmp(keyword, kQvFilterNames[i]) == 0) return i;
    return -1;
}

std::int32_t qv_ParseSamplerAddress(const char* keyword) {
    for (std::int32_t i = 0; i < 5; ++i)
        if (keyword && std::strcmp(keyword, kQvAddressNames[i]) == 0) return i + 1;
    return -1;
}

const char* qv_SamplerAddressModeName(std::int32_t mode) {
    // The range test comes first because mode - 1 is used as an index; mode 0 would otherwise read
    // before the table.
    return mode >= 1 && mode <= 5 ? kQvAddressNames[mode - 1] : "INVALID";
}

const char* qv_SamplerFilterName(std::int32_t filter) {
    return filter >= 0 && filter <= 3 ? kQvFilterNames[filter] : "INVALID";
}

std::int32_t qv_TextureTypeFromName(const char* name) {
    for (const qvTextureTypeName& entry : kQvTextureTypes)
        if (name && std::strcmp(name, entry.name) == 0) return entry.type;
    return 0;
}

const char* qv_TextureTypeName(std::int32_t type) {
    // 0 is what qv_TextureTypeFromName gives for an unknown name, so it has a printable form. A
    // number outside the table, such as 2, gives null, which must be tested before printing.
    if (type == 0) return "INVALID";
    for (const qvTextureTypeName& entry : kQvTextureTypes)
        if (entry.type == type) return entry.name;
    return nullptr;
}

void qv_Mat2_SetSamplerFilter(QV::Graphics::SamplerDesc& desc, std::int32_t QV::Graphics::SamplerDesc::*which,
                              std::int32_t filter) {
    // Anisotropic filtering is all or nothing across the three filters.
    constexpr std::int32_t kAnisotropic = 3;
    // The old value has to be examined before it is overwritten below. Leaving anisotropic
    // filtering also changes all three: with all at 3, setting one to 1 makes all of them 1.
    if (desc.*which == kAnisotropic || filter == kAnisotropic) desc.minFilter = desc.magFilter = desc.mipFilter = filter;
    desc.*which = filter;
}
