#include "tools/datagen/qv_SampleLights.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "tools/datagen/qv_SampleTrack.h"

namespace {

constexpr const char* kQvSunName = "sun";
constexpr const char* kQvLampName = "lamp";
// The sun's forward direction (the light lump's Z axis), towards the ground from the south-east and
// about 50 degrees above the horizon; white, and as strong as the ground stays grey under it beside the
// sky's ambient term. Its reach (the far plane of its shadow view) covers the level.
constexpr qvV3 kQvSunForward{-0.45f, -0.77f, 0.45f};
constexpr float kQvSunColour[3] = {1.0f, 1.0f, 1.0f};
constexpr float kQvSunIntensity = 0.5f;
constexpr float kQvSunRange = 500.0f;
// The sun casts the scene's shadows: in a race, through the cascades the shadow quality gives it, each a
// map this many texels on a side fitted to its slice of the view, the last ending this far along the view
// (where the level's haze has swallowed the road); with one view, one map over a square this wide across
// the light (the whole level), seen from its lump, which stands back along the light from the level's
// middle by half its reach, so that the level lies within the map's depth range.
constexpr std::int32_t kQvSunShadowSide = 2048;
constexpr float kQvSunShadowEnd = 140.0f;
constexpr float kQvSunShadowSpan = 500.0f;
constexpr qvV3 kQvLevelMiddle{-10.0f, 0.0f, 50.0f};
// The near plane of every light's shadow view.
constexpr float kQvShadowNear = 1.0f;
// The lamps hang 6 above the outside verge, 20 across their reach, orange: one just past the grid (so the
// race's start is seen under it), and over the middles of the first and third corners and of the back
// straight (where the checkpoint gates 3, 13 and 10 stand).
constexpr float kQvLampHeight = 6.0f;
constexpr float kQvLampOutside = kQvTrackRoadHalfWidth + 2.0f;
constexpr float kQvLampPastGrid = 12.0f;
constexpr int kQvLampGates[3] = {3, 13, 10};
constexpr float kQvLampRange = 20.0f;
constexpr float kQvLampColour[3] = {1.0f, 0.6f, 0.3f};
constexpr float kQvLampIntensity = 3.0f;

std::string LightsDisk(const std::string& root) {
    std::string path = root + "/" + kQvSampleLightsType;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

qvV3 Normalised(qvV3 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

qvV3 Cross(const qvV3& a, const qvV3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A frame whose Z axis is forward and whose X axis stays level.
qvM34 Facing(const qvV3& forward, const qvV3& at) {
    const qvV3 z = Normalised(forward);
    const qvV3 x = Normalised(Cross(qvV3{0.0f, 1.0f, 0.0f}, z));
    const qvV3 y = Cross(z, x);
    return qvM34{{{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}, {at.x, at.y, at.z}}};
}

QV::Light* MakeLight(const char* name, QV::LightKind kind, const float (&rgb)[3], float intensity, float range,
                     float shadowNear, std::uint32_t flags = 0, std::int32_t shadowSide = 0, float shadowSpan = 0.0f) {
    const float colour[4] = {rgb[0], rgb[1], rgb[2], intensity};
    QV::Light* light = qv_Light_Create(kind, colour, range, 0.0f, 0.0f, shadowNear, flags, nullptr, shadowSide, shadowSide,
                                       0.0f, shadowSpan, shadowSpan);
    if (light) light->SetName(name);
    return light;
}

// A lump carrying the light (the lump holds the light's reference).
QV::Lump* LightLump(const char* lumpName, QV::Light& light, const qvM34& at) {
    auto* lump = new QV::Lump(lumpName);
    lump->SetObject(&light);
    lump->SetMatrix(at);
    return lump;
}

}  // namespace

std::vector<std::string> qv_Datagen_SampleLightFiles() {
    const std::string type = kQvSampleLightsType;
    return {type + "\\accessory.CNT", type + "\\" + kQvSunName + ".light", type + "\\" + kQvLampName + ".light"};
}

bool qv_Datagen_WriteSampleLights(const std::string& dataRoot) {
    const std::string folder = LightsDisk(dataRoot);
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    QV::Light* sun = MakeLight(kQvSunName, QV::kLightDirectional, kQvSunColour, kQvSunIntensity, kQvSunRange, kQvShadowNear,
                               QV::F_LIGHT_CASTS_SHADOWS, kQvSunShadowSide, kQvSunShadowSpan);
    QV::Light* lamp = MakeLight(kQvLampName, QV::kLightPoint, kQvLampColour, kQvLampIntensity, kQvLampRange, kQvShadowNear);
    if (!sun || !lamp) return false;
    sun->SetShadowViewFar(kQvSunShadowEnd);
    bool written = qv_Light_SaveFile(*sun, (folder + "/" + kQvSunName).c_str());
    written = qv_Light_SaveFile(*lamp, (folder + "/" + kQvLampName).c_str()) && written;

    // Every lump names its light's file: the four lamps share one.
    QV::Lump root("sample_lights");
    const qvV3 sunward = Normalised(kQvSunForward);
    const float back = kQvSunRange * 0.5f;
    const qvV3 sunAt{kQvLevelMiddle.x - sunward.x * back, kQvLevelMiddle.y - sunward.y * back, kQvLevelMiddle.z - sunward.z * back};
    root.AppendChild(LightLump("sun", *sun, Facing(kQvSunForward, sunAt)));
    const float distances[4] = {kQvTrackGridDistance + kQvLampPastGrid, qv_SampleTrack_GateDistance(kQvLampGates[0]),
                                qv_SampleTrack_GateDistance(kQvLampGates[1]), qv_SampleTrack_GateDistance(kQvLampGates[2])};
    const char* const names[4] = {"lamp_1", "lamp_2", "lamp_3", "lamp_4"};
    for (int i = 0; i < 4; ++i) {
        const SampleTrackPoint p = qv_SampleTrack_At(distances[i]);
        const qvV3 at{p.at.x - p.inside.x * kQvLampOutside, kQvLampHeight, p.at.z - p.inside.z * kQvLampOutside};
        root.AppendChild(LightLump(names[i], *lamp, Facing(qvV3{0.0f, -1.0f, 0.001f}, at)));
    }
    sun->Release();
    lamp->Release();
    written = root.SaveFile((folder + "/accessory").c_str(), 2, 0) == 0 && written;
    return written;
}
