// QV::YebisScript: one post-process settings script, every setting of the kit as a typed field. A settings
// script is a Lua module that names "post_fx" among its module options; from then on its top-level
// assignments of property names land in the script's fields, and reads of them return the fields (names
// that are not properties are dropped, and read as nil). Viewport contexts hold one script each.
//
// Registry: one process-wide map from the CRC-32 of a script's name to the script, holding no reference:
// a script is listed from its construction to its destruction. The default script is keyed by
// "__pp_default" with an empty name. FindOrLoad gives the listed script one more holder, or runs the
// module of that name (its "post_fx" call makes and lists the script), or makes a script of defaults. A
// script's last release unlists it and unloads its module, so the next selection runs the module afresh.
//
// Text-valued properties ("glare_shape", "tonemap_func", "colour_space") are stored as numbers and
// written and read as names; a name that is not in its table stores the fallback, a value no name has
// reads "invalid". Two setters check: "blur_samples" above 8 is ignored, "tonemapping_factor" below
// 1.1920929e-7 is raised to it.
//
// Threads: the registry, the property table and the name tables are process-wide and unlocked: scripts are
// loaded and their metamethods run in the shared Lua state under its lock; engine-side access by name is
// serialised by the contexts' property lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/system/objects/qv_ReferenceCount.h"

namespace QV {

class CLuaStack;

class YebisScript final : public ReferenceCount {
public:
    static constexpr const char* kDefaultName = "__pp_default";

    YebisScript(const char* name, std::uint32_t key);
    // Unlists the script; a named one's module is unloaded.
    ~YebisScript() override;

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetKey() const { return m_key; }

    // A script for the caller to hold (one more holder of a listed one); null names the default script.
    static YebisScript* FindOrLoad(const char* name);
    // The listed script of the key, or null.
    static YebisScript* Find(std::uint32_t key);
    // Empties the registry (its entries only: the scripts belong to their holders).
    static void ClearRegistry();
    static std::size_t RegistrySize();

    // The "post_fx" module option: the module table's script made or found by its "_NAME", and the
    // metatable that routes the module's globals to it installed. No results.
    static int ModuleHandler(CLuaStack& stack);

    // Engine access by property name: nothing for a null or unknown name (or before the first "post_fx"
    // call, when no property is known yet).
    void SetProperty(const char* name, const qvAccessorValue& value);
    void GetProperty(const char* name, qvAccessorValue& value);

    // Field accessors the property table binds.
    template <class T, T YebisScript::*M>
    T Value() const { return this->*M; }
    template <class T, T YebisScript::*M>
    void SetValue(T value) { this->*M = value; }
    template <class T, T YebisScript::*M>
    const T& Ref() const { return this->*M; }
    template <class T, T YebisScript::*M>
    void SetRef(const T& value) { this->*M = value; }
    void SetBlurSamples(std::int32_t value);
    void SetTonemappingFactor(float value);
    std::string GetGlareShapeName() const;
    void SetGlareShapeName(std::string name);
    std::string GetTonemapFuncName() const;
    void SetTonemapFuncName(std::string name);
    std::string GetColourSpaceName() const;
    void SetColourSpaceName(std::string name);

    // ---- The settings (Lua names in snake case) ----
    bool hdrEnabled = false;
    bool aaEnabled = false;
    bool aoEnabled = false;
    bool motionblurEnabled = false;
    bool dofEnabled = false;
    bool enableAutoExposure = false;
    bool enableAutoFocus = false;
    bool enableColCorrection = false;
    bool enableChrAberration = false;
    bool doNotPassoverFocus = false;
    bool cameraOnlyMoved = false;
    bool anamorphicLensflare = false;
    bool glareAffectsMidgray = false;
    std::int32_t blurSamples = -1;
    std::int32_t glareNumBloomLevels = -1;
    std::int32_t blurMaxRecurences = -1;
    std::int32_t chrAbNumSamples = 3;
    std::int32_t aoSamples = 16;
    std::int32_t aoOneSideSamples = 0;
    float middleGray = 0.18f;
    float dofFocusDistance = -1.0f;
    float dofFocusSensitivity = 0.5f;
    float dofFocusSpeedlimit = 1.0f;
    float dofApertureNumber = 0.5f;
    float aaFalloffStart = 3000.0f;
    float aaFalloffEnd = 3100.0f;
    float blurMaxlength = 0.1f;
    float blurSampleinterleaved = 1.0f;
    float blurFalloffStart = 0.0f;
    float blurFalloffEnd = 100.0f;
    float blurShutterSpeed = 0.004f;
    float camRotThreshold = 0.0f;
    float camTransThreshold = 0.0f;
    float velmaskDotThreshold = 0.0f;
    float velmaskDistThreshold = 0.0f;
    float velmaskTargetDistance = 0.0f;
    float tonemapExposure = 1.0f;
    float autoExposureDelay = -1.0f;
    float tonemapGamma = 1.0f;
    float tonemappingFactor = 32.0f;
    float adaptationSensitivity = 0.5f;
    float adaptationScale = 0.85f;
    float adaptationSpeedLimit = 8.0f;
    float lightDarkBorder = 1.0f;
    float glareLuminance = 1.0f;
    float glareThreshold = 0.0f;
    float glareRemapFactor = 1.0f;
    float glareBloomGamma = 1.0f;
    float glareResultBlur = -1.0f;
    float glareStarSoftness = -1.0f;
    float glareGenRangeScale = 1.0f;
    float glareStarFovDepend = 0.5f;
    float glareGuassianScale = 1.0f;
    float glareBloomFilterThresh = 0.01f;
    float glareStarFilterThresh = 0.001f;
    float lensflareLuminance = 1.0f;
    float lensflareGhostscale = 1.0f;
    float aoSampleRadius = 1.0f;
    float aoScale = 1.0f;
    float aoContrast = 1.0f;
    float aoSigmaDepth = 1.0f;
    float aoSigmaNormal = 1.0f;
    float aoSigmaPixel = 1.0f;
    qvV2 dofScreenPos{0.5f, 0.5f};
    qvV2 tonemapExposureRange{-90000.0f, 90000.0f};
    qvV2 lateralDispersion{0.0f, 0.0f};
    qvV2 uniformDispersion{0.0f, 0.0f};
    qvV2 whiteBalLum{6500.0f, 1.0f};
    qvV3 colourHsb{1.0f, 1.0f, 1.0f};
    qvV3 colourBias{0.0f, 0.0f, 0.0f};
    qvV3 colourContrast{1.0f, 1.0f, 1.0f};
    qvV3 colourSaturation{1.0f, 1.0f, 1.0f};
    qvV3 colourModulation{1.0f, 1.0f, 1.0f};
    qvV4 meteringXyWidthHeight{0.0f, 0.0f, 1.0f, 1.0f};
    qvColour lensflareColour{0.2f, 0.2f, 1.0f, 1.0f};
    qvColour lensflareGhostColour{0.2f, 0.5f, 1.0f, 1.0f};
    std::int32_t glareShape = 0;
    std::int32_t tonemapFunc = -1;
    std::int32_t colourSpace = 1;
    bool godrayEnabled = false;
    qvV3 godrayColour{1.0f, 1.0f, 1.0f};
    float godrayLength = 1.0f;
    float godrayGlareRatio = 0.25f;
    bool heathazeEnabled = false;
    float heathazePartRadius = 1.0f;
    float heathazePartIntensity = 0.5f;
    qvV3 heathazeColour{1.0f, 1.0f, 1.0f};
    bool heathazeBlend = false;
    float heathazeThreshold = 1.0f;
    float heathazeRadiusScale = 1.0f;
    float heathazeRadiusDepthScale = 1.0f;
    float heathazeIntensityScale = 1.0f;

private:
    std::uint32_t m_key = 0;
    std::string m_name;
};

}  // namespace QV
