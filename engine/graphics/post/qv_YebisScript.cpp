// Post-process settings scripts: the registry, the module option and the property table.
#include "engine/graphics/post/qv_YebisScript.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/services/qv_ServiceActiveData.h"

#include <lua.hpp>

namespace QV {

namespace {

// Keeps the post-process settings scripts, listed by the hash of their names, and lets Lua modules
// and C++ callers set their fields by name. FindOrLoad hands out a listed script or requires the
// Lua module of that name; the module's call lands in ModuleHandler, which makes the script if
// needed and binds the property table to the module. SetProperty and GetProperty go through the
// same table, so the limits and name conversions in the setters hold on both paths. The registry
// holds plain pointers: a script enters it when constructed and leaves it when destroyed.
constexpr float kSmallestTonemappingFactor = 1.1920929e-7f;
constexpr std::int32_t kMaxBlurSamples = 8;

// A null or empty name gives key 0 without hashing, so unnamed scripts share one slot. Names are
// compared only by this hash from here on: two names with the same CRC would mean the same script
// or property.
std::uint32_t KeyOf(const char* name) { return name && *name ? qv_CRC32(0, name, std::strlen(name)) : 0u; }

// A function-local static, built on first use, so it is ready whenever the first script is made.
// It owns nothing; erasing an entry does not end the script.
std::map<std::uint32_t, YebisScript*>& Registry() {
    static std::map<std::uint32_t, YebisScript*> registry;
    return registry;
}

using NameTable = std::vector<std::pair<const char*, std::int32_t>>;
// These tables stay empty until the first script is constructed. They keep pointers to string
// literals, which live as long as the program, so no text is copied.
NameTable g_glareShapes;
NameTable g_tonemapFuncs;
NameTable g_colourSpaces;

// Filled once each, when first found empty, as the first script is made.
void FillNameTables() {
    if (g_glareShapes.empty())
        g_glareShapes = {{"disable", 0},        {"bloom", 1},
                         {"lens_flare", 2},     {"standard", 3},
                         {"cheap_lens", 4},     {"after_image", 5},
                         {"cross_screen", 6},   {"cross_screen_spectral", 7},
                         {"snow_cross", 8},     {"snow_cross_spectral", 9},
                         {"sunny_cross", 10},   {"sunny_cross_spectral", 11},
                         {"horizontal_streak", 12}, {"vertical_streak", 13}};
    // The one table with a negative entry: "default" is -1, the same value SetTonemapFuncName
    // falls back to, so an unknown function name reads back as "default".
    if (g_tonemapFuncs.empty())
        g_tonemapFuncs = {{"default", -1}, {"linear", 0},       {"linearsat", 1}, {"sensitometric", 2},
                          {"reinhard", 3}, {"reinhard_lum", 4}, {"log", 5},       {"log_lum", 6}};
    if (g_colourSpaces.empty()) g_colourSpaces = {{"ldr", 0}, {"hdr", 1}, {"feedback", 2}};
}

// Exact, case-sensitive match by linear search. The caller picks the fallback, since each setting
// treats an unknown name differently.
std::int32_t ValueOfName(const NameTable& table, const std::string& name, std::int32_t fallback) {
    for (const auto& [text, value] : table)
        if (name == text) return value;
    return fallback;
}

// The reverse lookup. A value with no entry yields "invalid", a word none of the tables holds, so
// passing it back to a setter selects that setter's fallback.
std::string NameOfValue(const NameTable& table, std::int32_t value) {
    for (const auto& [text, entry] : table)
        if (entry == value) return text;
    return "invalid";
}

void RegisterProperties();
// Only the address of the registration function is stored here, hence the declaration above. The
// properties are added later, when EnsureRegistered or the Lua binding needs them.
AccessorTable g_table(&RegisterProperties);

// The member pointer is a template argument, so each field gets its own getter and setter
// functions and the table needs no per-field offset. T must match the member's type exactly or the
// instantiation fails to compile.
template <class T, T YebisScript::*M>
void Field(const char* name) {
    g_table.Property<YebisScript, T>(name, &YebisScript::Value<T, M>, &YebisScript::SetValue<T, M>);
}
// Same scheme as Field, but the accessors work through const references instead of copies.
template <class T, T YebisScript::*M>
void RefField(const char* name) {
    g_table.ConstRefProperty<YebisScript, T>(name, &YebisScript::Ref<T, M>, &YebisScript::SetRef<T, M>);
}

// In the listing order.
void RegisterProperties() {
    // A member is reachable by name, from Lua or through SetProperty, only if it has a line here.
    // The string is what settings scripts write, so changing one breaks the scripts that use it,
    // even though the C++ still compiles.
    Field<bool, &YebisScript::hdrEnabled>("hdr_enabled");
    Field<bool, &YebisScript::aaEnabled>("aa_enabled");
    Field<bool, &YebisScript::aoEnabled>("ao_enabled");
    Field<bool, &YebisScript::motionblurEnabled>("motionblur_enabled");
    Field<bool, &YebisScript::dofEnabled>("dof_enabled");
    Field<bool, &YebisScript::enableAutoExposure>("enable_auto_exposure");
    Field<bool, &YebisScript::enableAutoFocus>("enable_auto_focus");
    Field<bool, &YebisScript::enableColCorrection>("enable_col_correction");
    Field<bool, &YebisScript::enableChrAberration>("enable_chr_aberration");
    Field<bool, &YebisScript::doNotPassoverFocus>("do_not_passover_focus");
    Field<bool, &YebisScript::cameraOnlyMoved>("camera_only_moved");
    Field<bool, &YebisScript::anamorphicLensflare>("anamorphic_lensflare");
    Field<bool, &YebisScript::glareAffectsMidgray>("glare_affects_midgray");
    // Written out rather than through Field because the setter checks the value; the getter is
    // still the plain one. Using Field here would let a script go past kMaxBlurSamples.
    g_table.Property<YebisScript, std::int32_t>("blur_samples", &YebisScript::Value<std::int32_t, &YebisScript::blurSamples>, &YebisScript::SetBlurSamples);
    Field<std::int32_t, &YebisScript::glareNumBloomLevels>("glare_num_bloom_levels");
    Field<std::int32_t, &YebisScript::blurMaxRecurences>("blur_max_recurences");
    Field<std::int32_t, &YebisScript::chrAbNumSamples>("chr_ab_num_samples");
    Field<std::int32_t, &YebisScript::aoSamples>("ao_samples");
    Field<std::int32_t, &YebisScript::aoOneSideSamples>("ao_one_side_samples");
    Field<float, &YebisScript::middleGray>("middle_gray");
    Field<float, &YebisScript::dofFocusDistance>("dof_focus_distance");
    Field<float, &YebisScript::dofFocusSensitivity>("dof_focus_sensitivity");
    Field<float, &YebisScript::dofFocusSpeedlimit>("dof_focus_speedlimit");
    Field<float, &YebisScript::dofApertureNumber>("dof_aperture_number");
    Field<float, &YebisScript::aaFalloffStart>("aa_falloff_start");
    Field<float, &YebisScript::aaFalloffEnd>("aa_falloff_end");
    Field<float, &YebisScript::blurMaxlength>("blur_maxlength");
    Field<float, &YebisScript::blurSampleinterleaved>("blur_sampleinterleaved");
    Field<float, &YebisScript::blurFalloffStart>("blur_falloff_start");
    Field<float, &YebisScript::blurFalloffEnd>("blur_falloff_end");
    Field<float, &YebisScript::blurShutterSpeed>("blur_shutter_speed");
    Field<float, &YebisScript::camRotThreshold>("cam_rot_threshold");
    Field<float, &YebisScript::camTransThreshold>("cam_trans_threshold");
    Field<float, &YebisScript::velmaskDotThreshold>("velmask_dot_threshold");
    Field<float, &YebisScript::velmaskDistThreshold>("velmask_dist_threshold");
    Field<float, &YebisScript::velmaskTargetDistance>("velmask_target_distance");
    Field<float, &YebisScript::tonemapExposure>("tonemap_exposure");
    Field<float, &YebisScript::autoExposureDelay>("auto_exposure_delay");
    Field<float, &YebisScript::tonemapGamma>("tonemap_gamma");
    // Again a plain getter with a checking setter, which raises values that are too small instead
    // of refusing them.
    g_table.Property<YebisScript, float>("tonemapping_factor", &YebisScript::Value<float, &YebisScript::tonemappingFactor>, &YebisScript::SetTonemappingFactor);
    Field<float, &YebisScript::adaptationSensitivity>("adaptation_sensitivity");
    Field<float, &YebisScript::adaptationScale>("adaptation_scale");
    Field<float, &YebisScript::adaptationSpeedLimit>("adaptation_speed_limit");
    Field<float, &YebisScript::lightDarkBorder>("light_dark_border");
    Field<float, &YebisScript::glareLuminance>("glare_luminance");
    Field<float, &YebisScript::glareThreshold>("glare_threshold");
    Field<float, &YebisScript::glareRemapFactor>("glare_remap_factor");
    Field<float, &YebisScript::glareBloomGamma>("glare_bloom_gamma");
    Field<float, &YebisScript::glareResultBlur>("glare_result_blur");
    Field<float, &YebisScript::glareStarSoftness>("glare_star_softness");
    Field<float, &YebisScript::glareGenRangeScale>("glare_gen_range_scale");
    Field<float, &YebisScript::glareStarFovDepend>("glare_star_fov_depend");
    Field<float, &YebisScript::glareGuassianScale>("glare_guassian_scale");
    Field<float, &YebisScript::glareBloomFilterThresh>("glare_bloom_filter_thresh");
    Field<float, &YebisScript::glareStarFilterThresh>("glare_star_filter_thresh");
    Field<float, &YebisScript::lensflareLuminance>("lensflare_luminance");
    Field<float, &YebisScript::lensflareGhostscale>("lensflare_ghostscale");
    Field<float, &YebisScript::aoSampleRadius>("ao_sample_radius");
    Field<float, &YebisScript::aoScale>("ao_scale");
    Field<float, &YebisScript::aoContrast>("ao_contrast");
    Field<float, &YebisScript::aoSigmaDepth>("ao_sigma_depth");
    Field<float, &YebisScript::aoSigmaNormal>("ao_sigma_normal");
    Field<float, &YebisScript::aoSigmaPixel>("ao_sigma_pixel");
    Field<qvV2, &YebisScript::dofScreenPos>("dof_screen_pos");
    Field<qvV2, &YebisScript::tonemapExposureRange>("tonemap_exposure_range");
    Field<qvV2, &YebisScript::lateralDispersion>("lateral_dispersion");
    Field<qvV2, &YebisScript::uniformDispersion>("uniform_dispersion");
    Field<qvV2, &YebisScript::whiteBalLum>("white_bal_lum");
    RefField<qvV3, &YebisScript::colourHsb>("colour_hsb");
    RefField<qvV3, &YebisScript::colourBias>("colour_bias");
    RefField<qvV3, &YebisScript::colourContrast>("colour_contrast");
    RefField<qvV3, &YebisScript::colourSaturation>("colour_saturation");
    RefField<qvV3, &YebisScript::colourModulation>("colour_modulation");
    RefField<qvV4, &YebisScript::meteringXyWidthHeight>("metering_xy_width_height");
    Field<qvColour, &YebisScript::lensflareColour>("lensflare_colour");
    Field<qvColour, &YebisScript::lensflareGhostColour>("lensflare_ghost_colour");
    // These three are integers in the script but text in the table: the accessors translate
    // through the name tables, so settings scripts never see the numbers.
    g_table.Property<YebisScript, std::string>("glare_shape", &YebisScript::GetGlareShapeName, &YebisScript::SetGlareShapeName);
    g_table.Property<YebisScript, std::string>("tonemap_func", &YebisScript::GetTonemapFuncName, &YebisScript::SetTonemapFuncName);
    g_table.Property<YebisScript, std::string>("colour_space", &YebisScript::GetColourSpaceName, &YebisScript::SetColourSpaceName);
    Field<bool, &YebisScript::godrayEnabled>("godray_enabled");
    Field<qvV3, &YebisScript::godrayColour>("godray_colour");
    Field<float, &YebisScript::godrayLength>("godray_length");
    Field<float, &YebisScript::godrayGlareRatio>("godray_glare_ratio");
    Field<bool, &YebisScript::heathazeEnabled>("heathaze_enabled");
    Field<float, &YebisScript::heathazePartRadius>("heathaze_part_radius");
    Field<float, &YebisScript::heathazePartIntensity>("heathaze_part_intensity");
    Field<qvV3, &YebisScript::heathazeColour>("heathaze_colour");
    Field<bool, &YebisScript::heathazeBlend>("heathaze_blend");
    Field<float, &YebisScript::heathazeThreshold>("heathaze_threshold");
    Field<float, &YebisScript::heathazeRadiusScale>("heathaze_radius_scale");
    Field<float, &YebisScript::heathazeRadiusDepthScale>("heathaze_radius_depth_scale");
    Field<float, &YebisScript::heathazeIntensityScale>("heathaze_intensity_scale");
}

}  // namespace

// The key is passed in, not derived from the name, because the default script has an empty name
// yet is listed under the key of kDefaultName. Listing replaces any earlier entry with the same
// key, so callers look the key up first.
YebisScript::YebisScript(const char* name, std::uint32_t key) : m_key(key), m_name(name ? name : "") {
    FillNameTables();
    Registry()[m_key] = this;
}

YebisScript::~YebisScript() {
    auto found = Registry().find(m_key);
    // The slot may have been cleared, or taken by a newer script with the same key; comparing the
    // pointer keeps this destructor from unlisting that other script.
    if (found != Registry().end() && found->second == this) Registry().erase(found);
    // An empty name, as the default script has, gives no module to unload.
    if (m_name.empty()) return;
    qvServiceUseGuard<ActiveDataService> use(ActiveDataService::Instance());
    // With no service or no Lua state, for instance once scripting has been shut down, the unload
    // is skipped and destruction still completes.
    if (auto* lua = use ? static_cast<CLua*>(use->GetScriptState()) : nullptr) lua->unloadModule(m_name.c_str());
}

YebisScript* YebisScript::Find(std::uint32_t key) {
    auto found = Registry().find(key);
    return found == Registry().end() ? nullptr : found->second;
}

// Forgets the scripts without ending them: holders keep valid pointers, and later destructors
// simply find no entry. The next FindOrLoad of a forgotten name starts a new script, separate from
// the one still held.
void YebisScript::ClearRegistry() { Registry().clear(); }

std::size_t YebisScript::RegistrySize() { return Registry().size(); }

YebisScript* YebisScript::FindOrLoad(const char* name) {
    // A null name selects the default script. It never goes through Lua: if not listed yet, it is
    // built from the defaults below.
    const std::uint32_t key = KeyOf(name ? name : kDefaultName);
    if (YebisScript* listed = Find(key)) {
        // The caller gets a reference of its own, as it does when a script is newly made, so each
        // call must be matched by one release.
        listed->AddRef();
        return listed;
    }
    if (name) {
        // The module's "post_fx" call makes and lists the script; its count stays as made (one holder).
        {
            qvServiceUseGuard<ActiveDataService> use(ActiveDataService::Instance());
            if (auto* lua = use ? static_cast<CLua*>(use->GetScriptState()) : nullptr) lua->require(name);
        }
        // Looked up again by key because require hands nothing back here; the registry is how the
        // script made inside ModuleHandler reaches this function.
        if (YebisScript* loaded = Find(key)) return loaded;
    }
    // No module, a failing one, or one that declared another name: a script of defaults.
    return new YebisScript(name, key);
}

// Called by Lua with the module's table as argument 1. The type check comes before any C++ object
// with a destructor exists, since luaL_error does not return and may jump past destructors.
int YebisScript::ModuleHandler(CLuaStack& stack) {
    lua_State* L = stack.getState();
    if (!lua_istable(L, 1)) return luaL_error(L, "expected table");
    lua_getfield(L, 1, "_NAME");
    const char* moduleName = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    // Copied before the pop: Lua guarantees the text of lua_tostring only while its value is still
    // on the stack or otherwise referenced.
    const std::string name = moduleName ? moduleName : "";
    lua_pop(L, 1);
    const std::uint32_t key = KeyOf(name.c_str());
    // Running a module again while its script is listed reuses that script, so pointers held by
    // others stay good and see the new values. Fields the module no longer sets keep their former
    // values.
    YebisScript* script = Find(key);
    if (!script) script = new YebisScript(name.c_str(), key);
    lua_newtable(L);
    qv_LuaAccessor_BindTypeMetatable(L, g_table, script);
    // Pops the new table and makes it the metatable of the module's own table, leaving the stack
    // balanced for the return of no results.
    lua_setmetatable(L, 1);
    return 0;
}

// The named values are there from the first call: a camera sets them before any script binds the table
// into Lua.
void YebisScript::SetProperty(const char* name, const qvAccessorValue& value) {
    if (!name) return;
    g_table.EnsureRegistered();
    // The property is found by the same hash as script names. An unknown name is ignored without
    // any report, so a misspelt one changes nothing.
    if (IAccessorWrapper* wrapper = g_table.Find(KeyOf(name))) wrapper->SetFromValue(this, value);
}

void YebisScript::GetProperty(const char* name, qvAccessorValue& value) {
    if (!name) return;
    g_table.EnsureRegistered();
    // For an unknown or null name the value is left as the caller passed it, so callers should set
    // a default first.
    if (IAccessorWrapper* wrapper = g_table.Find(KeyOf(name))) wrapper->GetValue(this, value);
}

void YebisScript::SetBlurSamples(std::int32_t value) {
    // A count above the limit is dropped, not clamped: with 4 stored, setting 12 leaves 4, while
    // setting 8 stores 8.
    if (value <= kMaxBlurSamples) blurSamples = value;
}

void YebisScript::SetTonemappingFactor(float value) {
    // Clamped from below so that the stored factor stays above zero: 0 or -2 becomes 1.1920929e-7,
    // and 0.5 is kept as given.
    tonemappingFactor = value < kSmallestTonemappingFactor ? kSmallestTonemappingFactor : value;
}

std::string YebisScript::GetGlareShapeName() const { return NameOfValue(g_glareShapes, glareShape); }
// An unknown shape becomes 1, "bloom", not "disable": a misspelt name still gives glare.
// "snow_cross" stores 8.
void YebisScript::SetGlareShapeName(std::string name) { glareShape = ValueOfName(g_glareShapes, name, 1); }
std::string YebisScript::GetTonemapFuncName() const { return NameOfValue(g_tonemapFuncs, tonemapFunc); }
void YebisScript::SetTonemapFuncName(std::string name) { tonemapFunc = ValueOfName(g_tonemapFuncs, name, -1); }
std::string YebisScript::GetColourSpaceName() const { return NameOfValue(g_colourSpaces, colourSpace); }
// An unknown colour space stores -1, which has no entry in the table, so the getter then answers
// "invalid". Code that reads colourSpace must expect -1 besides 0 to 2.
void YebisScript::SetColourSpaceName(std::string name) { colourSpace = ValueOfName(g_colourSpaces, name, -1); }

}  // namespace QV
