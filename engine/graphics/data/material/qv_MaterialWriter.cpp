// The MT2 writer: a loaded material back as MT2 text, relative to its base material when the current
// manager knows one (only what differs from the base is written then).
//
// The text names the substances, the render flags "CastsShadows", "DoubleSided", "NoSortAlpha" and
// "Translucent", the environment-id override, the surface flags, the conveyor switch with its speeds and
// the used texture-coordinate sources; samplers, textures, constants, the effect, the other render flags
// and the sources' rotation fields are not written, so a material read back lacks them unless its base
// file gives them.
#include <sstream>
#include <string>

#include "engine/content/model/qv_Material.h"
#include "engine/files/paths/qv_ParsedPath.h"
#include "engine/graphics/data/material/qv_MaterialLua.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/device/qv_TexCoordSource.h"
#include "engine/physics/substances/qv_Substances.h"

namespace QV {

namespace {

const char* Bool(bool value) { return value ? "TRUE" : "FALSE"; }

// A float as a standard stream writes it with its default settings (six significant digits).
std::string Float(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void ValueLine(std::ostream& out, const char* element, const std::string& value) {
    out << "\t<" << element << " Value=\"" << value << "\" />\n";
}

bool FlagDiffers(const Material& material, const Material* base, std::uint32_t mask) {
    return !base || ((material.mFlags ^ base->mFlags) & mask) != 0;
}

}  // namespace

namespace MaterialWrapper {

void WriteFlagsXML(std::ostream& out, const Material& material, const Material* base) {
    // Names, not indices: two indices that name the same substance are equal.
    const std::string substance = qv_Substance_NameOf(material.mSubstance);
    if (!base || substance != qv_Substance_NameOf(base->mSubstance))
        out << "\t<Substance Name=\"" << substance << "\" />\n";
    const std::string substance2 = qv_Substance_NameOf(material.mSubstance2);
    if (!base || substance2 != qv_Substance_NameOf(base->mSubstance2))
        out << "\t<Substance2 Name=\"" << substance2 << "\" />\n";
    const std::uint32_t flags = material.mFlags;
    if (FlagDiffers(material, base, kMaterialFlag_Marked))
        ValueLine(out, "CastsShadows", Bool(!(flags & kMaterialFlag_Marked)));
    if (FlagDiffers(material, base, kMaterialFlag_DoubleSided))
        ValueLine(out, "DoubleSided", Bool(flags & kMaterialFlag_DoubleSided));
    if (FlagDiffers(material, base, kMaterialFlag_NoSortAlpha))
        ValueLine(out, "NoSortAlpha", Bool(flags & kMaterialFlag_NoSortAlpha));
    if (FlagDiffers(material, base, kMaterialFlag_Translucent))
        ValueLine(out, "Translucent", Bool(flags & kMaterialFlag_Translucent));
    if (!base || material.mEnvIdOverride != base->mEnvIdOverride)
        ValueLine(out, "EnvIdOverride", std::to_string(material.mEnvIdOverride));
    // Set flags are written whatever the base holds.
    if (flags & kMaterialFlag_Unpickable) ValueLine(out, "Unpickable", "TRUE");
    const std::uint32_t surface = material.mSurfaceFlags;
    if (surface & kMaterialSurface_Panickable) ValueLine(out, "Panickable", "TRUE");
    if (surface & kMaterialSurface_Sitable) ValueLine(out, "Sitable", "TRUE");
    if (surface & kMaterialSurface_Walkable) ValueLine(out, "Walkable", "TRUE");
    if (surface & kMaterialSurface_DirectionSet) {
        ValueLine(out, "DirectionSet", "TRUE");
        ValueLine(out, "DirectionAngle", Float(material.mDirectionAngle));
    }
    if (material.mConveyor) {
        ValueLine(out, "Conveyor", "TRUE");
        ValueLine(out, "SpeedU", Float(material.mSpeedU));
        ValueLine(out, "SpeedV", Float(material.mSpeedV));
    }
}

void WriteTexCoordSourcesXML(std::ostream& out, const Material& material, const Material* base) {
    for (int slot = 0; slot < kMaterialTexCoordSlots; ++slot) {
        if (!material.IsTextureAnimationUsed(slot)) continue;
        const TexCoordSource& source = material.GetTextureAnimation(slot);
        if (base && base->IsTextureAnimationUsed(slot) && qv_TexCoordSource_Equal(source, base->GetTextureAnimation(slot)))
            continue;
        const auto attribute = [&out](const char* name, const std::string& value) {
            out << name << "=\"" << value << "\" ";
        };
        out << "\t<TextureCoordSource ";
        attribute("Alias", "Tex" + std::to_string(slot));
        attribute("Scrolling", Bool(source.modes & kTexCoordMode_Scrolling));
        attribute("ScrollX", Float(source.scrollX));
        attribute("ScrollY", Float(source.scrollY));
        attribute("FlipBook", Bool(source.modes & kTexCoordMode_FlipBook));
        attribute("FramesX", std::to_string(source.framesX));
        attribute("FramesY", std::to_string(source.framesY));
        attribute("FrameRate", Float(source.frameRate));
        attribute("FlipBookSelect", Bool(source.modes & kTexCoordMode_FlipBookSelect));
        attribute("FlipBookSelectFrame", std::to_string(source.flipBookSelectFrame));
        attribute("Waving", Bool(source.modes & kTexCoordMode_Waving));
        attribute("WaveFrequenceU", Float(source.waveFrequencyU));
        attribute("WaveFrequenceV", Float(source.waveFrequencyV));
        attribute("WaveAmplitudeU", Float(source.waveAmplitudeU));
        attribute("WaveAmplitudeV", Float(source.waveAmplitudeV));
        out << "/>\n";
    }
}

std::string ToXML(const Material& material) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\"?>\n<Material>\n\t<Version>1.2</Version>\n";
    const Material* base = qv_MaterialManager_GetCurrent() ? qv_MaterialManager_GetBaseMaterial(material.GetName()) : nullptr;
    if (base) {
        // The base file by its name alone: the reader finds it again under "#MATERIAL". The manager keeps
        // base files without extension; MT2 is what they are.
        const ParsedPath path(qv_MaterialManager_GetBaseFile(material.GetName()));
        const std::string extension = path.GetExtension().empty() ? std::string("mt2") : path.GetExtension();
        out << "\t<BasedOffOf Name=\"" << path.GetBaseName() << "." << extension << "\" />\n";
    }
    WriteFlagsXML(out, material, base);
    WriteTexCoordSourcesXML(out, material, base);
    out << "</Material>\n";
    return out.str();
}

}  // namespace MaterialWrapper

}  // namespace QV
