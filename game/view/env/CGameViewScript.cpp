// The game view's script face: its property table, its method bank in script order, and the members that
// read their own arguments (CGameViewImp.h).
//
// The property order and the method order are what scripts and tools rely on: tostring lists the
// properties in this order, and a method's slot is its place in the bank. Each line below is one row;
// the rows differ in their member's type, so they are calls rather than one table.
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/graphics/post/qv_InterleavedSSAO.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/graphics/HazeVolume.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/env/CYebisEnabler.h"

namespace {

using View = CGameViewImp;

// The haze volume of the first argument, which is removed. Anything but a live volume of the haze class
// is refused with the binding's invalid-reference error (a bare address is never trusted as an object);
// a value that is no object at all also prints where the script called from.
HazeVolume* TakeHaze(IStack& stack) {
    // An empty stack is read as LUA_TNONE, so a call without arguments takes the same refusal path
    // as a number or a string, and slot 1 is not asked for its type when it does not exist.
    const int kind = stack.size() > 0 ? stack.type(1) : LUA_TNONE;
    if (kind != LUA_TUSERDATA && kind != LUA_TLIGHTUSERDATA) {
        stack.printTraceback();
        QV::qv_LuaRaiseInvalidReference(stack);
    }
    // Just full userdata is handed to ToObject. A light userdata passes the kind test above but
    // becomes null here, so it is refused without the traceback, as is a userdata for which
    // ToObject gives null.
    HazeVolume* haze = kind == LUA_TUSERDATA ? HazeVolume::ToObject(QV::qv_LuaStackState(stack), 1) : nullptr;
    if (!haze) QV::qv_LuaRaiseInvalidReference(stack);
    // The argument is removed after ToObject has read it at index 1. The pop brings the next
    // argument to the front, which is how playHazeFX finds its duration there.
    stack.popFront(1);
    return haze;
}

// The optional dolly name after a value (or alone): any argument is taken, and only text names a dolly.
std::string TakeDolly(IStack& stack) {
    // The name stays empty when no argument is left or when the argument is not text. DollyIndex
    // maps an empty name to 0, so a missing dolly and a dolly given as the number 3 both select
    // the first one.
    std::string name;
    if (stack.size() == 0) return name;
    // The type is tested first so that a number is not turned into text: it is popped below and
    // the name stays empty.
    if (stack.type(1) == LUA_TSTRING) {
        stack.get_textAsString(name);
    } else {
        stack.popFront(1);
    }
    return name;
}

// Takes the front argument off the stack, so successive calls read successive arguments. The loop
// in setShadowSplitManualPlacement ends because of this. C++ leaves the order in which function
// arguments are evaluated open, so callers that need several values read all but the last in
// statements of their own.
float TakeFloat(IStack& stack) {
    // Starting from zero means that a read which leaves the variable untouched yields 0 and not an
    // undefined value.
    float value = 0.0f;
    stack.get_qvScalar(value);
    return value;
}

// The no-effect operations take whatever they were given, so that no call of theirs fails.
int DiscardAll(IStack& stack) {
    // Pops by count without reading a type or converting anything, so tables, nil and surplus
    // arguments are all accepted, and so is an empty stack.
    stack.popFront(stack.size());
    return 0;
}

}  // namespace

// ---- Values with conversions ----------------------------------------------------------------------------

qvV3 CGameViewImp::getAmbient() const {
    float rgb[3];
    GetAmbient(FogBlock::Normal, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// The vector's x, y and z are red, green and blue on the 0..255 scale. For example (300, -5,
// 127.9) is clamped and truncated to 255, 0 and 127, and packed as 0xFFFF007F.
void CGameViewImp::setAmbient(qvV3 rgb) { SetAmbient(FogBlock::Normal, rgb.x, rgb.y, rgb.z); }

qvV3 CGameViewImp::getFogColour() const {
    float rgb[3];
    GetFogColour(FogBlock::Normal, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// The normal block keeps fractions: a component of 127.5 is stored as 127.5 / 255 = 0.5.
void CGameViewImp::setFogColour(qvV3 rgb) { SetFogColour(FogBlock::Normal, rgb.x, rgb.y, rgb.z); }

qvV3 CGameViewImp::getUnderwaterAmbient() const {
    float rgb[3];
    GetAmbient(FogBlock::Underwater, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

void CGameViewImp::setUnderwaterAmbient(qvV3 rgb) { SetAmbient(FogBlock::Underwater, rgb.x, rgb.y, rgb.z); }

qvV3 CGameViewImp::getUnderwaterFogColour() const {
    float rgb[3];
    GetFogColour(FogBlock::Underwater, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

// Unlike the normal block's colour, this one goes through whole bytes, so a component of 127.5 is
// kept as 127 and its fraction is lost.
void CGameViewImp::setUnderwaterFogColour(qvV3 rgb) { SetFogColour(FogBlock::Underwater, rgb.x, rgb.y, rgb.z); }

// The reference needs storage that outlives the call, hence the mutable member. All reads share
// that one vector: a script that kept the result of an earlier read sees it change at the next
// one. Changing a component through it alters the copy, and the effects see the change when the
// property is assigned.
const qvV3& CGameViewImp::ScriptSunPos() const {
    m_sunPosShown = GetSunPos();
    return m_sunPosShown;
}

const QV::CLuaCollection<float>& CGameViewImp::ScriptSplitPlacements() const {
    // The collection is one lasting object, so it must be emptied before the refill. Without this
    // a second read would show ten placements instead of five. With no sun the source is empty and
    // the collection stays empty.
    m_splitPlacements.Clear();
    for (float placement : GetShadowSplitManualPlacementCollection()) m_splitPlacements.Append(placement);
    return m_splitPlacements;
}

void CGameViewImp::ScriptSetSplitPlacements(const QV::CLuaCollection<float>& placements) {
    // The setter wants a contiguous array, so the values are copied out. The copy also separates
    // them from m_splitPlacements, which may be the very collection passed in when a script
    // assigns back what it read from the property.
    const std::vector<float> values(placements.begin(), placements.end());
    // The number of values becomes the sun's count, up to five. Three values give a count of 3 and
    // leave the fourth and fifth placements as they were; of seven values the last two are
    // ignored.
    SetShadowSplitManualPlacement(values.data(), values.size());
}

// The strength goes straight to and from the vehicle shadow functions. No member of the view holds
// it, so it is not a value per view.
qvV3 CGameViewImp::getVehicleAmbientShadowStrength() const { return Vehicles_GetAmbientShadowStrength(); }

void CGameViewImp::setVehicleAmbientShadowStrength(qvV3 strength) { Vehicles_SetAmbientShadowStrength(strength); }

void CGameViewImp::loadPostFX(const char* name) {
    // Each player view's context: the script of that name (null: the post-process system's default), the
    // viewport it post-processes, and the view's ambient-occlusion effect.
    ForEachPostProcessContext([&](QV::Viewport& viewport, QV::IPPContext& context) {
        // The lambda captures name by reference and the name is a plain pointer, so
        // ForEachPostProcessContext has to run it before returning and must not keep it for later.
        context.SetScript(name);
        context.SetViewport(&viewport);
        // All contexts receive the same effect object, which is why one AO property tunes every
        // player's view at once. The view keeps ownership through m_ssao, so a context must not
        // use the pointer after the view is destroyed. Without an effect the context keeps
        // whatever it had.
        if (m_ssao) context.SetEffect(m_ssao.get());
    });
    // The request comes after the contexts have their script, viewport and effect. It is made once
    // per call, even when no player view had a context to visit.
    CYebisEnabler::Instance().Request(CYebisEnabler::kOn);
}

// ---- Members that read their own arguments ----------------------------------------------------------------

int CGameViewImp::placeStaticHaze(IStack& stack) {
    // The result can be ignored because TakeHaze has already refused an empty reference with a
    // script error.
    PlaceStaticHaze(TakeHaze(stack));
    return 0;
}

int CGameViewImp::playHazeFX(IStack& stack) {
    // The volume must be taken before the duration: TakeHaze looks at the first argument and its
    // pop makes the duration the new first one.
    HazeVolume* haze = TakeHaze(stack);
    PlayHazeFX(haze, TakeFloat(stack));
    return 0;
}

int CGameViewImp::getShadowSplitManualPlacement(IStack& stack) {
    std::vector<float> values;
    // Without a sun the script gets a single nil, which it can tell apart from a sun whose count
    // is 0, since that returns the number 0.
    if (!GetShadowSplitManualPlacement(&values)) {
        stack.return_nil();
        return 1;
    }
    // The count first, then that many placements.
    stack.push_qvU32(static_cast<std::uint32_t>(values.front()));
    // Starts at 1 because element 0 is the count, already pushed as an integer. A count of 3 gives
    // a vector of four elements, so the script receives four results: 3 and then the three
    // placements.
    for (std::size_t i = 1; i < values.size(); ++i) stack.push_qvScalar(values[i]);
    return static_cast<int>(values.size());
}

int CGameViewImp::setShadowSplitManualPlacement(IStack& stack) {
    // The leading count has to be read even though it is not used, or it would be taken for the
    // first placement. The argument order matches the getter's results, so a script can pass those
    // straight back in.
    std::uint32_t hint = 0;
    stack.get_qvU32(hint);
    (void)hint;  // only a size hint: every value given counts
    // Collects whatever follows the count: (2, 0.1, 0.3, 0.6) yields three placements and the
    // sun's count becomes 3, not 2.
    std::vector<float> values;
    while (stack.size() > 0) values.push_back(TakeFloat(stack));
    SetShadowSplitManualPlacement(values.data(), values.size());
    return 0;
}

int CGameViewImp::getBigShadowMapResolution(IStack& stack) {
    // Reads the view's own copy, so it works without a sun and keeps fractions: after setting
    // 1024.5 the script reads 1024.5 while the sun was given 1024. The size is returned as two
    // numbers, whereas the split resolution travels as one qvV2.
    stack.push_qvScalar(m_bigShadowMapResolution[0]);
    stack.push_qvScalar(m_bigShadowMapResolution[1]);
    return 2;
}

int CGameViewImp::setBigShadowMapResolution(IStack& stack) {
    // Width has its own statement so that it is surely read before height. With both reads inside
    // the call the compiler could evaluate them in either order and swap the two.
    const float width = TakeFloat(stack);
    SetBigShadowMapResolution(width, TakeFloat(stack));
    return 0;
}

int CGameViewImp::addShadowMapsToPool(IStack& stack) {
    const float width = TakeFloat(stack);
    const float height = TakeFloat(stack);
    // The arguments are width, height and number of maps, so (2048, 2048, 4) asks for four maps of
    // that size. A refusal, for instance of 65 maps, shows up in the log but not in the script, as
    // the result is dropped and nothing is returned.
    AddShadowMapsToPool(width, height, TakeFloat(stack));
    return 0;
}

// A script that sets a pool size still runs, but the pool is changed through addShadowMapsToPool,
// deleteAllShadowMapsFromPool or the ShadowMapPoolStats text.
int CGameViewImp::setShadowMapPoolSize(IStack& stack) { return DiscardAll(stack); }

int CGameViewImp::setShadowMapPoolAllocateBestAvailable(IStack& stack) { return DiscardAll(stack); }

// Whatever is passed here, getBigShadowMapAutoFitEnabled goes on returning false.
int CGameViewImp::setBigShadowMapAutoFitEnabled(IStack& stack) { return DiscardAll(stack); }

int CGameViewImp::getBigShadowMapManualFitParameters(IStack& stack) {
    // Six zeros are pushed so that a script which unpacks six values gets numbers and not nil. The
    // setter below takes the same six, so the results can be handed back to it.
    for (int i = 0; i < 6; ++i) stack.push_qvScalar(0.0f);
    return 6;
}

int CGameViewImp::setBigShadowMapManualFitParameters(IStack& stack) {
    // Unlike the DiscardAll operations, this one reads its arguments as numbers, six of them, and
    // then drops them.
    for (int i = 0; i < 6; ++i) TakeFloat(stack);
    return 0;
}

// The flag is not kept. The matching getter returns no results at all, so a script that assigns
// its result gets nil.
void CGameViewImp::setUseBigShadowMapBeyondShadowEnd(bool /*on*/) {
    // The sun is looked up as by every shadow operation; the big shadow map has no such switch here.
    FindSun();
}

int CGameViewImp::getDollyElevationAngle(IStack& stack) {
    // The name is taken off the stack before the result is pushed, because the inner calls finish
    // first. The temporary string lives until the end of the full expression, so its c_str() stays
    // valid during the lookup. An argument of "rn" reads dolly 2.
    stack.push_qvScalar(GetDollyElevationAngle(TakeDolly(stack).c_str()));
    return 1;
}

int CGameViewImp::setDollyElevationAngle(IStack& stack) {
    // The value comes first and the optional name second. Reading the value in its own statement
    // keeps TakeDolly from running first and consuming the number as an unnamed dolly. (12, "rf")
    // sets dolly 3, and (12) alone sets dolly 0.
    const float value = TakeFloat(stack);
    SetDollyElevationAngle(value, TakeDolly(stack).c_str());
    return 0;
}

int CGameViewImp::getDollyDistance(IStack& stack) {
    // One number is returned in every case: without a camera grip the getter gives 0 and not nil.
    stack.push_qvScalar(GetDollyDistance(TakeDolly(stack).c_str()));
    return 1;
}

int CGameViewImp::setDollyDistance(IStack& stack) {
    // The value must leave the stack before TakeDolly looks at the front argument, as for the
    // elevation angle.
    const float value = TakeFloat(stack);
    SetDollyDistance(value, TakeDolly(stack).c_str());
    return 0;
}

int CGameViewImp::getDollyOffsetAngle(IStack& stack) {
    stack.push_qvScalar(GetDollyOffsetAngle(TakeDolly(stack).c_str()));
    return 1;
}

int CGameViewImp::setDollyOffsetAngle(IStack& stack) {
    // Same order as the other dolly setters: number first, then the name, which may be missing.
    const float value = TakeFloat(stack);
    SetDollyOffsetAngle(value, TakeDolly(stack).c_str());
    return 0;
}

void CGameViewImp::PublishScriptGlobal(QV::ILuaStateProvider& host, const char* global) {
    // The split placements reach scripts as a float collection: its class must be known where they do.
    QV::CLuaCollection<float>::Register(host);
    // The global refers to this very object and does not own it, so the view has to outlive the
    // global. The collection class is registered before this, and once for each host, so that a
    // script can read the split placements as soon as it sees the view.
    SetGlobal(host, global, this);
}

// ---- Registration -------------------------------------------------------------------------------------------

void CGameViewImp::RegisterLuaMembers() {
    // The property rows run at every call, the method rows below once per process. The property
    // map is emptied when the last view goes, so the next view needs it filled again. The early
    // return must therefore stay between the two halves.
    QV::AccessorTable& table = Accessors();
    table.Property("Ambient", &View::getAmbient, &View::setAmbient);
    table.Property("FogColour", &View::getFogColour, &View::setFogColour);
    table.Property("FogEnabled", &View::getFogEnabled, &View::setFogEnabled);
    table.Property("FogStart", &View::getFogStart, &View::setFogStart);
    table.Property("FogEnd", &View::getFogEnd, &View::setFogEnd);
    table.Property("FogAlphaStart", &View::getFogAlphaStart, &View::setFogAlphaStart);
    table.Property("FogAlphaEnd", &View::getFogAlphaEnd, &View::setFogAlphaEnd);
    // The sun position has no get or set method in the bank, so scripts reach it through this
    // property.
    table.Property("SunPos", &View::ScriptSunPos, &View::ScriptSetSunPos);
    table.Property("UnderwaterAmbient", &View::getUnderwaterAmbient, &View::setUnderwaterAmbient);
    table.Property("UnderwaterFogColour", &View::getUnderwaterFogColour, &View::setUnderwaterFogColour);
    table.Property("UnderwaterFogEnabled", &View::getUnderwaterFogEnabled, &View::setUnderwaterFogEnabled);
    table.Property("UnderwaterFogStart", &View::getUnderwaterFogStart, &View::setUnderwaterFogStart);
    table.Property("UnderwaterFogEnd", &View::getUnderwaterFogEnd, &View::setUnderwaterFogEnd);
    table.Property("UnderwaterFogAlphaStart", &View::getUnderwaterFogAlphaStart, &View::setUnderwaterFogAlphaStart);
    table.Property("UnderwaterFogAlphaEnd", &View::getUnderwaterFogAlphaEnd, &View::setUnderwaterFogAlphaEnd);
    table.Property("SphericalHarmonicsEnabled", &View::getSphericalHarmonicsEnabled,
                   &View::setSphericalHarmonicsEnabled);
    table.Property("SphericalHarmonicsScale", &View::getSphericalHarmonicsScale, &View::setSphericalHarmonicsScale);
    // The pair travels by value, x as near and y as far. A script that changes a component of what
    // it read changes its own copy and must assign the whole pair. Assigning (100, 50) reads back
    // as (100, 50), but the cameras do not receive it because near is not below far.
    table.Property("ClippingPlanes", &View::getClippingPlanes, &View::setClippingPlanes);
    // Assignments to this and the next property are accepted and run empty setters, so the value
    // read afterwards is still that of the graphics settings.
    table.Property("AccessoryCullDistance", &View::getAccessoryCullDistance, &View::setAccessoryCullDistance);
    table.Property("AccessoryCullStatic", &View::getAccessoryCullStatic, &View::setAccessoryCullStatic);
    table.Property("DynamicCubeMapClippingPlanes", &View::getDynamicCubeMapClippingPlanes,
                   &View::setDynamicCubeMapClippingPlanes);
    table.Property("AOBlur", &View::getAOBlur, &View::setAOBlur);
    table.Property("AODebug", &View::getAODebug, &View::setAODebug);
    table.Property("AOSampleOffset", &View::getAOSampleOffset, &View::setAOSampleOffset);
    table.Property("AOPowerExponent", &View::getAOPowerExponent, &View::setAOPowerExponent);
    table.Property("AOBias", &View::getAOBias, &View::setAOBias);
    // Like SunPos, the scale is offered as a property without methods of the same name.
    table.Property("AOScale", &View::ScriptAOScale, &View::ScriptSetAOScale);
    table.Property("AOBilateralSensitivity", &View::getAOBilateralSensitivity, &View::setAOBilateralSensitivity);
    table.Property("ShadowBias", &View::getShadowBias, &View::setShadowBias);
    table.Property("ShadowEnd", &View::getShadowEnd, &View::setShadowEnd);
    table.Property("ShadowSlopeBias", &View::getShadowSlopeBias, &View::setShadowSlopeBias);
    table.Property("ShadowSplitDistribution", &View::getShadowSplitDistribution, &View::setShadowSplitDistribution);
    table.Property("ShadowSplitResolution", &View::getShadowSplitResolution, &View::setShadowSplitResolution);
    table.Property("ShadowSplitDebug", &View::getShadowSplitDebug, &View::setShadowSplitDebug);
    table.Property("ShadowSplitManualUse", &View::getShadowSplitManualUse, &View::setShadowSplitManualUse);
    // The property and the method of this name differ in shape: the property gives a collection of
    // all five placements, while the method returns the sun's count followed by that many values.
    table.Property("ShadowSplitManualPlacement", &View::ScriptSplitPlacements, &View::ScriptSetSplitPlacements);
    // The value is text: "1:2048:2048:4" describes one entry of four maps, each 2048 by 2048.
    // Assigning it rebuilds the pool, so it is more than a stored setting.
    table.Property("ShadowMapPoolStats", &View::getShadowMapPoolStats, &View::setShadowMapPoolStats);
    // The property is called NumShadowMaps, but the methods for the same value are
    // getShadowMapCount and setShadowMapCount.
    table.Property("NumShadowMaps", &View::getShadowMapCount, &View::setShadowMapCount);
    table.Property("VehicleAmbientShadowStrength", &View::getVehicleAmbientShadowStrength,
                   &View::setVehicleAmbientShadowStrength);

    // Once per process: the bank keeps its invokers after the property map is emptied with the last view.
    if (InvokerCount() != 0) return;
    // The position of each call fixes the method's slot. Inserting, removing or moving a row
    // shifts the slots of those after it.
    RegisterMethod("querySupport", &View::querySupport);
    RegisterMethod("setAmbient", &View::setAmbient);
    RegisterMethod("getAmbient", &View::getAmbient);
    RegisterMethod("setFogColour", &View::setFogColour);
    RegisterMethod("getFogColour", &View::getFogColour);
    RegisterMethod("setFogEnabled", &View::setFogEnabled);
    RegisterMethod("getFogEnabled", &View::getFogEnabled);
    RegisterMethod("setFogStart", &View::setFogStart);
    RegisterMethod("getFogStart", &View::getFogStart);
    RegisterMethod("setFogEnd", &View::setFogEnd);
    RegisterMethod("getFogEnd", &View::getFogEnd);
    RegisterMethod("setFogAlphaStart", &View::setFogAlphaStart);
    RegisterMethod("getFogAlphaStart", &View::getFogAlphaStart);
    RegisterMethod("setFogAlphaEnd", &View::setFogAlphaEnd);
    RegisterMethod("getFogAlphaEnd", &View::getFogAlphaEnd);
    RegisterMethod("setUnderwaterAmbient", &View::setUnderwaterAmbient);
    RegisterMethod("getUnderwaterAmbient", &View::getUnderwaterAmbient);
    RegisterMethod("setUnderwaterFogColour", &View::setUnderwaterFogColour);
    RegisterMethod("getUnderwaterFogColour", &View::getUnderwaterFogColour);
    RegisterMethod("setUnderwaterFogEnabled", &View::setUnderwaterFogEnabled);
    RegisterMethod("getUnderwaterFogEnabled", &View::getUnderwaterFogEnabled);
    RegisterMethod("setUnderwaterFogStart", &View::setUnderwaterFogStart);
    RegisterMethod("getUnderwaterFogStart", &View::getUnderwaterFogStart);
    RegisterMethod("setUnderwaterFogEnd", &View::setUnderwaterFogEnd);
    RegisterMethod("getUnderwaterFogEnd", &View::getUnderwaterFogEnd);
    RegisterMethod("setUnderwaterFogAlphaStart", &View::setUnderwaterFogAlphaStart);
    RegisterMethod("getUnderwaterFogAlphaStart", &View::getUnderwaterFogAlphaStart);
    RegisterMethod("setUnderwaterFogAlphaEnd", &View::setUnderwaterFogAlphaEnd);
    RegisterMethod("getUnderwaterFogAlphaEnd", &View::getUnderwaterFogAlphaEnd);
    RegisterMethod("setClippingPlanes", &View::setClippingPlanes);
    RegisterMethod("getClippingPlanes", &View::getClippingPlanes);
    RegisterMethod("setAccessoryCullDistance", &View::setAccessoryCullDistance);
    RegisterMethod("getAccessoryCullDistance", &View::getAccessoryCullDistance);
    RegisterMethod("setAccessoryCullStatic", &View::setAccessoryCullStatic);
    RegisterMethod("getAccessoryCullStatic", &View::getAccessoryCullStatic);
    RegisterMethod("setSphericalHarmonicsEnabled", &View::setSphericalHarmonicsEnabled);
    RegisterMethod("getSphericalHarmonicsEnabled", &View::getSphericalHarmonicsEnabled);
    RegisterMethod("setSphericalHarmonicsScale", &View::setSphericalHarmonicsScale);
    RegisterMethod("getSphericalHarmonicsScale", &View::getSphericalHarmonicsScale);
    RegisterMethod("setDynamicCubeMapClippingPlanes", &View::setDynamicCubeMapClippingPlanes);
    RegisterMethod("getDynamicCubeMapClippingPlanes", &View::getDynamicCubeMapClippingPlanes);
    RegisterMethod("loadSky", &View::loadSky);
    RegisterMethod("loadEnv", &View::loadEnv);
    RegisterMethod("loadEnvMap", &View::loadEnvMap);
    RegisterMethod("unloadAllEnvMap", &View::unloadAllEnvMap);
    RegisterMethod("loadLight", &View::loadLight);
    RegisterMethod("loadPostFX", &View::loadPostFX);
    RegisterMethod("loadShProbes", &View::loadShProbes);
    RegisterMethod("placeStaticHaze", &View::placeStaticHaze);
    RegisterMethod("playHazeFX", &View::playHazeFX);
    RegisterMethod("cleanUp", &View::cleanUp);
    RegisterMethod("setEnableAO", &View::setEnableAO);
    // From here on some pairs list the getter first and others the setter. The mix has to stay as
    // it is, since sorting the rows would renumber the methods.
    RegisterMethod("getAOBlur", &View::getAOBlur);
    RegisterMethod("setAOBlur", &View::setAOBlur);
    RegisterMethod("getAODebug", &View::getAODebug);
    RegisterMethod("setAODebug", &View::setAODebug);
    RegisterMethod("setAOSampleOffset", &View::setAOSampleOffset);
    RegisterMethod("getAOSampleOffset", &View::getAOSampleOffset);
    RegisterMethod("setAOPowerExponent", &View::setAOPowerExponent);
    RegisterMethod("getAOPowerExponent", &View::getAOPowerExponent);
    RegisterMethod("setAOBias", &View::setAOBias);
    RegisterMethod("getAOBias", &View::getAOBias);
    RegisterMethod("getAOBilateralSensitivity", &View::getAOBilateralSensitivity);
    RegisterMethod("setAOBilateralSensitivity", &View::setAOBilateralSensitivity);
    RegisterMethod("setSunCastsShadows", &View::setSunCastsShadows);
    RegisterMethod("getShadowBias", &View::getShadowBias);
    RegisterMethod("setShadowBias", &View::setShadowBias);
    RegisterMethod("getShadowSlopeBias", &View::getShadowSlopeBias);
    RegisterMethod("setShadowSlopeBias", &View::setShadowSlopeBias);
    RegisterMethod("getShadowSplitDistribution", &View::getShadowSplitDistribution);
    RegisterMethod("setShadowSplitDistribution", &View::setShadowSplitDistribution);
    RegisterMethod("getShadowSplitResolution", &View::getShadowSplitResolution);
    RegisterMethod("setShadowSplitResolution", &View::setShadowSplitResolution);
    RegisterMethod("getShadowEnd", &View::getShadowEnd);
    RegisterMethod("setShadowEnd", &View::setShadowEnd);
    RegisterMethod("getShadowSplitDebug", &View::getShadowSplitDebug);
    RegisterMethod("setShadowSplitDebug", &View::setShadowSplitDebug);
    RegisterMethod("getShadowSplitManualUse", &View::getShadowSplitManualUse);
    RegisterMethod("setShadowSplitManualUse", &View::setShadowSplitManualUse);
    // This pair is bound to the lowercase members that take the IStack, because the number of
    // values varies from call to call. The capitalised overloads serve C++ callers.
    RegisterMethod("getShadowSplitManualPlacement", &View::getShadowSplitManualPlacement);
    RegisterMethod("setShadowSplitManualPlacement", &View::setShadowSplitManualPlacement);
    RegisterMethod("setShadowMapPoolSize", &View::setShadowMapPoolSize);
    RegisterMethod("setShadowMapPoolAllocateBestAvailable", &View::setShadowMapPoolAllocateBestAvailable);
    RegisterMethod("getShadowMapCount", &View::getShadowMapCount);
    RegisterMethod("setShadowMapCount", &View::setShadowMapCount);
    RegisterMethod("getBigShadowMapResolution", &View::getBigShadowMapResolution);
    RegisterMethod("setBigShadowMapResolution", &View::setBigShadowMapResolution);
    RegisterMethod("getBigShadowMapAutoFitEnabled", &View::getBigShadowMapAutoFitEnabled);
    RegisterMethod("setBigShadowMapAutoFitEnabled", &View::setBigShadowMapAutoFitEnabled);
    RegisterMethod("getBigShadowMapManualFitParameters", &View::getBigShadowMapManualFitParameters);
    RegisterMethod("setBigShadowMapManualFitParameters", &View::setBigShadowMapManualFitParameters);
    RegisterMethod("getUseBigShadowMapBeyondShadowEnd", &View::getUseBigShadowMapBeyondShadowEnd);
    RegisterMethod("setUseBigShadowMapBeyondShadowEnd", &View::setUseBigShadowMapBeyondShadowEnd);
    RegisterMethod("getShadowMapPoolStats", &View::getShadowMapPoolStats);
    RegisterMethod("setShadowMapPoolStats", &View::setShadowMapPoolStats);
    RegisterMethod("addShadowMapsToPool", &View::addShadowMapsToPool);
    RegisterMethod("deleteAllShadowMapsFromPool", &View::deleteAllShadowMapsFromPool);
    RegisterMethod("getDollyElevationAngle", &View::getDollyElevationAngle);
    RegisterMethod("setDollyElevationAngle", &View::setDollyElevationAngle);
    RegisterMethod("getDollyDistance", &View::getDollyDistance);
    RegisterMethod("setDollyDistance", &View::setDollyDistance);
    RegisterMethod("getDollyOffsetAngle", &View::getDollyOffsetAngle);
    RegisterMethod("setDollyOffsetAngle", &View::setDollyOffsetAngle);
    RegisterMethod("getDefaultInterpolation", &View::getDefaultInterpolation);
    RegisterMethod("setDefaultInterpolation", &View::setDefaultInterpolation);
    RegisterMethod("getCameraHeightHalfLife", &View::getCameraHeightHalfLife);
    RegisterMethod("setCameraHeightHalfLife", &View::setCameraHeightHalfLife);
    RegisterMethod("setVehicleAmbientShadowStrength", &View::setVehicleAmbientShadowStrength);
    RegisterMethod("getVehicleAmbientShadowStrength", &View::getVehicleAmbientShadowStrength);
    // A new method belongs after this row, where it leaves the existing slots unchanged.
    RegisterMethod("reloadTheSun", &View::reloadTheSun);
}
