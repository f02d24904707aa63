#include "tools/datagen/qv_SampleCar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/text/qv_StringCase.h"
#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_DatagenMesh.h"
#include "tools/datagen/qv_SampleTextures.h"

namespace {

// Plain white vertices: no weld colours, so every vertex is an ordinary crumple vertex.
constexpr std::uint32_t kQvSampleWhite = 0xFFFFFFFFu;

struct SampleBox {
    const char* lump;
    const char* model;
    qvBox box;
    float cell;  // the grid's square size on every face (the crumple points' spacing)
};

// A car design: the medium car is 1.7 wide, 0.9 high from 0.3 above its origin (the ground under its
// wheels) and 3.9 long (nose at +z), of the body's default mass (1000 kg); the others are that car scaled,
// each with its own mass and power.
struct CarDesign {
    const char* tag;     // the design's name
    float width;         // x scale of the medium car
    float height;        // y scale
    float length;        // z scale
    float mass;          // kg, the whole car's
    float power;         // the handling's power multiplier
    float steer;         // the steering's speed at a standstill
};
const CarDesign kQvMediumCar{"medium", 1.0f, 1.0f, 1.0f, 1000.0f, 1.0f, 2.5f};
const CarDesign kQvHeavyCar{"heavy", 1.12f, 1.1f, 1.2f, 1500.0f, 1.3f, 2.0f};
const CarDesign kQvLightCar{"light", 0.88f, 0.92f, 0.85f, 750.0f, 0.85f, 3.0f};
struct CarOfDesign {
    const char* folder;
    const CarDesign* design;
    bool spiked = false;  // carries the spike on its nose
};
// The sample car and the benchmark's cars: two of each design besides the sample car. The hatchet wears the
// spike, so that a race has a car that skewers the peds it runs down.
const CarOfDesign kQvCars[] = {{"Ironclad", &kQvMediumCar},        {"hatchet", &kQvMediumCar, true},
                               {"Vanguard_R", &kQvMediumCar},      {"haulmaster", &kQvHeavyCar},
                               {"limo_big_shot", &kQvHeavyCar},    {"kamiro", &kQvLightCar},
                               {"cyclone", &kQvLightCar}};

// The medium car's parts, in its own space: the chassis under everything (the root part), a crushable
// body, a bonnet on top of its front, a bumper across its nose, an engine block inside it and a door on
// either side; the wheels' hubs 0.35 up.
const SampleBox kQvChassis{"car", "chassis", {{-0.8f, 0.26f, -1.9f}, {0.8f, 0.3f, 1.8f}}, 0.4f};
const SampleBox kQvSampleBody{"body", "body", {{-0.85f, 0.3f, -2.0f}, {0.85f, 1.2f, 1.9f}}, 0.25f};
const SampleBox kQvSampleParts[] = {
    {"bonnet", "bonnet", {{-0.75f, 1.2f, 0.8f}, {0.75f, 1.28f, 1.8f}}, 0.25f},
    {"bumper", "bumper", {{-0.85f, 0.35f, 1.9f}, {0.85f, 0.65f, 2.1f}}, 0.2f},
    {"engine", "engine", {{-0.45f, 0.45f, 0.9f}, {0.45f, 0.95f, 1.6f}}, 0.5f},
    {"door_left", "door_left", {{-0.9f, 0.45f, -0.7f}, {-0.85f, 1.1f, 0.5f}}, 0.2f},
    {"door_right", "door_right", {{0.85f, 0.45f, -0.7f}, {0.9f, 1.1f, 0.5f}}, 0.2f},
};
// The spike: a thin bar standing out of the body's nose, its lump at its root (its base) and pointing
// along the lump's z, so that the part's length along z is the spike's. It is not solid (the car's
// collision model leaves it out): it goes into what the nose runs into, and the nose's contact is nearest
// the spike's part, whose weapon then decides. Its root sits on the nose just above the bumper, where the
// nose first meets a standing ped's body, so that the contact is nearer the spike than the bumper.
constexpr const char* kQvSpikeLump = "spike";
constexpr float kQvSpikeLength = 0.9f;
const qvV3 kQvSpikeBase{0.0f, 0.75f, 1.9f};
// The spike rises forwards at this angle (degrees): from its root it reaches up through the torso of the
// ped it knocks over (a rag-doll's body shape spans its pelvis to its head; the legs are pieces of their own).
constexpr float kQvSpikeRise = 45.0f;
const SampleBox kQvSpike{kQvSpikeLump, "spike", {{-0.04f, -0.04f, 0.0f}, {0.04f, 0.04f, kQvSpikeLength}}, 0.3f};
// The weapon the spike carries against peds, its folder below the content folder, and its script: a ped
// the spike meets is put on it (along the spike lump's z axis, 2), when the spike goes through its body.
constexpr const char* kQvSpikeWeapon = "spike";
constexpr const char* kQvSpikeWeaponFolder = "weapons\\spike";
constexpr const char* kQvSpikeWeaponFile = "SPIKE.xml";
constexpr int kQvSpikeAxis = 2;

// Each part's welds to its parent: the points (in the medium car's space) where it holds, and how weak the
// weld is (0 never gives; the bigger, the sooner it breaks). A hinge turns the bonnet about its rear edge: a
// weld with joints gives by its joints' weakness, never its own.
struct SampleWeld {
    const char* part;
    const char* partner;
    float weakness;
    std::vector<qvV3> points;
};
const SampleWeld kQvSampleWelds[] = {
    {"body", "car", 0.0f, {{-0.8f, 0.3f, -1.9f}, {0.8f, 0.3f, -1.9f}, {-0.8f, 0.3f, 1.8f}, {0.8f, 0.3f, 1.8f}}},
    {"bonnet", "body", 0.0f, {{-0.7f, 1.2f, 0.8f}, {0.7f, 1.2f, 0.8f}}},  // its hinge has the weakness
    {"bumper", "body", 0.25f, {{-0.75f, 0.5f, 1.9f}, {0.75f, 0.5f, 1.9f}}},
    {"engine", "body", 0.0f, {{0.0f, 0.45f, 1.25f}}},
    {"door_left", "body", 0.3f, {{-0.85f, 0.6f, 0.5f}, {-0.85f, 1.0f, 0.5f}}},
    {"door_right", "body", 0.3f, {{0.85f, 0.6f, 0.5f}, {0.85f, 1.0f, 0.5f}}},
    {"spike", "body", 0.0f, {{0.0f, 0.75f, 1.9f}}},  // the body's front, at the spike's root
};
// A wheel comes off when hit hard enough: its weld to the chassis at the hub.
constexpr float kQvWheelWeakness = 0.35f;
// Each wheel's hub: a small block the wheel set's rim and tyre hang round, and its weld's one point.
const qvBox kQvHub{{-0.06f, -0.1f, -0.1f}, {0.06f, 0.1f, 0.1f}};
struct SampleWheel {
    const char* lump;
    qvV3 at;
    const char* property;  // what the wheels attachment knows it as
};
// The driver's seat: the lump the race hangs the driver figure under (its origin the figure's feet), on
// the cabin floor behind the engine on the left. The sample's figure only stands, so its head and shoulders
// show above the roof.
const qvV3 kQvSampleDriverSeat{-0.4f, 0.3f, -0.3f};

// The lamps: small blocks standing proud of the faces of the part that carries them, each placed at its
// own point (so that the lights know its side), their names the lights' own ("LIT" keeps them out of the
// car's collision hull). The headlamps sit on the bumper's nose and go dark when it is knocked off; the
// brake and reverse lamps sit on the body's tail and light only with the pedal or reverse gear.
struct SampleLamp {
    const char* lump;
    const char* part;      // the structure part whose lights they are
    const char* type;      // the light type the vehicle's lights know
    const char* material;  // one of the lamp materials below
    qvV3 at;               // in the medium car's space
};
constexpr const char* kQvHeadlampMaterial = "lamp_head";
constexpr const char* kQvBrakeLampMaterial = "lamp_brake";
const SampleLamp kQvSampleLamps[] = {
    {"LIT_head_left", "bumper", "HEADLAMP", kQvHeadlampMaterial, {-0.6f, 0.55f, 2.1f}},
    {"LIT_head_right", "bumper", "HEADLAMP", kQvHeadlampMaterial, {0.6f, 0.55f, 2.1f}},
    {"LIT_brake_left", "body", "BRAKE_LIGHT", kQvBrakeLampMaterial, {-0.6f, 0.95f, -2.0f}},
    {"LIT_brake_right", "body", "BRAKE_LIGHT", kQvBrakeLampMaterial, {0.6f, 0.95f, -2.0f}},
    {"LIT_reverse", "body", "REVERSE_LIGHT", kQvHeadlampMaterial, {0.0f, 0.95f, -2.0f}},
};
// A lamp's block in its own space: across x, up y, a thin slab out of the face along z (a front lamp's +z,
// a rear lamp's -z).
const qvBox kQvFrontLampBox{{-0.12f, -0.06f, 0.0f}, {0.12f, 0.06f, 0.02f}};
const qvBox kQvRearLampBox{{-0.1f, -0.05f, -0.02f}, {0.1f, 0.05f, 0.0f}};
// The lamps' materials, in the car's folder beside its paint: a pale glass for the headlamps and the
// reverse lamp, the paint's red for the brake lamps (under their own name, so that no paint job re-skins
// them).
struct CarMaterial {
    const char* name;
    const char* text;
};
const CarMaterial kQvLampMaterials[] = {
    {kQvHeadlampMaterial,
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
     "<!-- The headlamps' and the reverse lamp's glass: the default effect over a pale grey. -->\n"
     "<Material>\n"
     "  <Effect Value=\"Default\"/>\n"
     "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_rim\"/>\n"
     "</Material>\n"},
    {kQvBrakeLampMaterial,
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
     "<!-- The brake lamps' glass: the default effect over the paint's red. -->\n"
     "<Material>\n"
     "  <Effect Value=\"Default\"/>\n"
     "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_paint\"/>\n"
     "</Material>\n"},
};
// What a crash does to the looks of the bodywork. A crushed bumper loses its paint to the bare metal (the
// smash sounds of a plastic panel) and throws sparks; a badly crushed body throws sparks from its nose;
// a door torn off throws sparks from its hinge side, and the bumper torn off from the body's nose. The
// smash levels are the parts' crush amounts (0 whole .. 1 crushed flat).
constexpr const char* kQvBarePaintMaterial = "paint_bare";
constexpr const char* kQvBarePaintMaterialText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- A crushed panel's paint scraped off: the default effect over the bare grey metal. -->\n"
    "<Material>\n"
    "  <Effect Value=\"Default\"/>\n"
    "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_rim\"/>\n"
    "</Material>\n";
constexpr const char* kQvSmashSparks = "sparks_object";
constexpr float kQvBumperSmashLevel = 0.2f;
constexpr float kQvBodySmashLevel = 0.05f;
const SampleWheel kQvSampleWheels[] = {{"wheel_fl", {-0.8f, 0.35f, 1.3f}, "FRONT_LEFT_WHEEL"},
                                       {"wheel_fr", {0.8f, 0.35f, 1.3f}, "FRONT_RIGHT_WHEEL"},
                                       {"wheel_rl", {-0.8f, 0.35f, -1.3f}, "REAR_LEFT_WHEEL"},
                                       {"wheel_rr", {0.8f, 0.35f, -1.3f}, "REAR_RIGHT_WHEEL"}};
// The body's material, which the vehicle's paint jobs and decals look for by name; its file is beside the
// models.
constexpr const char* kQvPaintMaterial = "paint";
constexpr const char* kQvPaintMaterialText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<!-- The cars' paint: drawn by the default effect over the red paint texture; the paint jobs and the\n"
    "     dirt and soot decals find the bodywork by this material's name. -->\n"
    "<Material>\n"
    "  <Effect Value=\"Default\"/>\n"
    "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_paint\"/>\n"
    "</Material>\n";

// The sample trailer, a flatbed 1.8 wide and 3.4 long on two axles near its back, a drawbar forward to the
// hitch at its nose, and two leg stands under the bed's front: one folded up, one standing down.
const SampleBox kQvTrailerBed{"body", "flatbed_bed", {{-0.9f, 0.5f, -1.8f}, {0.9f, 0.7f, 1.6f}}, 0.3f};
const SampleBox kQvTrailerParts[] = {
    {"hitch", "flatbed_hitch", {{-0.08f, 0.45f, 1.6f}, {0.08f, 0.6f, 2.4f}}, 0.2f},
    {"legs_up", "flatbed_legs_up", {{-0.3f, 0.42f, 1.0f}, {0.3f, 0.5f, 1.4f}}, 0.2f},
    {"legs_down", "flatbed_legs_down", {{-0.3f, 0.0f, 1.15f}, {0.3f, 0.5f, 1.25f}}, 0.25f},
};
const SampleWheel kQvTrailerWheels[] = {{"wheel_fl", {-0.8f, 0.35f, -0.4f}, nullptr},
                                        {"wheel_fr", {0.8f, 0.35f, -0.4f}, nullptr},
                                        {"wheel_rl", {-0.8f, 0.35f, -1.2f}, nullptr},
                                        {"wheel_rr", {0.8f, 0.35f, -1.2f}, nullptr}};

// The rows of the paint texture the bodywork's faces map onto (v), clear of its glass rows at the bottom
// and of the wrap's blend with them at the top.
constexpr float kQvPaintTop = 0.05f;
constexpr float kQvPaintBottom = 0.8f;
// Where the windows map: the middle of the paint's glass rows.
constexpr float kQvGlassV =
    (static_cast<float>(kQvSamplePaintGlassRow) + 0.5f * static_cast<float>(kQvSampleSurfaceSide - kQvSamplePaintGlassRow)) /
    static_cast<float>(kQvSampleSurfaceSide);

// The surface of the box as a grid on every face, two triangles a square, each face's vertices its own
// (with the face's normal), as one list part in the material (none: the engine's default).
DatagenMesh BoxMesh(const SampleBox& sample) {
    const qvBox& box = sample.box;
    DatagenMesh mesh;
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const int nu = std::max(1, static_cast<int>(std::lround((hi[u] - lo[u]) / sample.cell)));
        const int nv = std::max(1, static_cast<int>(std::lround((hi[v] - lo[v]) / sample.cell)));
        for (int side = 0; side < 2; ++side) {
            const auto first = static_cast<std::uint32_t>(mesh.Vertices());
            float normal[3] = {0.0f, 0.0f, 0.0f};
            normal[axis] = side ? 1.0f : -1.0f;
            for (int j = 0; j <= nv; ++j) {
                for (int i = 0; i <= nu; ++i) {
                    float p[3];
                    p[axis] = side ? hi[axis] : lo[axis];
                    p[u] = lo[u] + (hi[u] - lo[u]) * static_cast<float>(i) / static_cast<float>(nu);
                    p[v] = lo[v] + (hi[v] - lo[v]) * static_cast<float>(j) / static_cast<float>(nv);
                    const qvV2 uv{static_cast<float>(i) / static_cast<float>(nu),
                                  kQvPaintTop + (kQvPaintBottom - kQvPaintTop) * static_cast<float>(j) / static_cast<float>(nv)};
                    mesh.AddVertex({{p[0], p[1], p[2]}, {normal[0], normal[1], normal[2]}, kQvSampleWhite, uv, uv});
                }
            }
            const auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (nu + 1) + i); };
            for (int j = 0; j < nv; ++j) {
                for (int i = 0; i < nu; ++i) {
                    // Wound to face outwards on either side.
                    const std::uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                    if (side) {
                        mesh.AddTriangle(a, b, c);
                        mesh.AddTriangle(a, c, d);
                    } else {
                        mesh.AddTriangle(a, c, b);
                        mesh.AddTriangle(a, d, c);
                    }
                }
            }
        }
    }
    return mesh;
}

void Append(DatagenMesh& to, const DatagenMesh& from) {
    const auto first = static_cast<std::uint32_t>(to.Vertices());
    for (const qvModelFileVertex& vertex : from.VertexList()) to.AddVertex(vertex);
    const std::vector<std::uint32_t>& at = from.IndexList();
    for (std::size_t i = 0; i + 2 < at.size(); i += 3) to.AddTriangle(first + at[i], first + at[i + 1], first + at[i + 2]);
}

qvV3 Lerp(const qvV3& a, const qvV3& b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }

// The four-sided face a, b, c, d (in order round its edge) as a grid of squares about `cell` across, its
// points spread bilinearly (so a trapezoid works too), facing along `outwards`; its texture coordinates u
// 0..1 along a->b and v from v0 to v1 along a->d.
void AddGrid(DatagenMesh& mesh, const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& d, const qvV3& outwards,
             float cell, float v0, float v1) {
    const auto span = [](const qvV3& p, const qvV3& q) {
        return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
    };
    const int nu = std::max(1, static_cast<int>(std::lround(std::max(span(a, b), span(d, c)) / cell)));
    const int nv = std::max(1, static_cast<int>(std::lround(std::max(span(a, d), span(b, c)) / cell)));
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            const float u0 = static_cast<float>(i) / static_cast<float>(nu), u1 = static_cast<float>(i + 1) / static_cast<float>(nu);
            const float t0 = static_cast<float>(j) / static_cast<float>(nv), t1 = static_cast<float>(j + 1) / static_cast<float>(nv);
            const auto at = [&](float u, float t) { return Lerp(Lerp(a, b, u), Lerp(d, c, u), t); };
            const float w0 = v0 + (v1 - v0) * t0, w1 = v0 + (v1 - v0) * t1;
            mesh.AddQuad(at(u0, t0), at(u1, t0), at(u1, t1), at(u0, t1), outwards, {{u0, w0}, {u1, w0}, {u1, w1}, {u0, w1}});
        }
    }
}

// The body in its box: the lower body (the bonnet's and boot's level at the box's top) cut up over the
// wheels into arches, so that the wheels show below it, and the cabin on top of it between the bonnet and
// the boot, its windscreen and rear window sloped, its windows the paint's glass. The cabin stands above
// the box: the part keeps the box as its bounds, which the collision and the damage go by.
DatagenMesh BodyMesh(const SampleBox& sample) {
    const qvBox& box = sample.box;
    const float width = box.max.x - box.min.x, height = box.max.y - box.min.y, length = box.max.z - box.min.z;
    // (The ends exactly the box's, which a sum may miss by a rounding.)
    const auto z = [&](float fraction) { return fraction >= 1.0f ? box.max.z : box.min.z + length * fraction; };
    // Along the car from the tail: the rear overhang, the rear arch, the middle, the front arch, the nose;
    // each arch's span round the wheel's hub, its top half way up the lower body.
    const float cuts[] = {0.0f, 0.072f, 0.287f, 0.738f, 0.954f, 1.0f};
    const float archTop = box.min.y + 0.5f * height;
    DatagenMesh mesh;
    for (int piece = 0; piece < 5; ++piece) {
        const bool arch = piece == 1 || piece == 3;
        const qvBox part{{box.min.x, arch ? archTop : box.min.y, z(cuts[piece])}, {box.max.x, box.max.y, z(cuts[piece + 1])}};
        Append(mesh, BoxMesh(SampleBox{sample.lump, sample.model, part, sample.cell}));
    }
    // The cabin: a trapezoid along the car, narrower at the roof.
    const float roof = box.max.y + 0.55f * height;
    const float baseHalf = 0.453f * width, roofHalf = 0.38f * width, mid = 0.5f * (box.min.x + box.max.x);
    const float baseFront = z(0.705f), baseRear = z(0.103f), roofFront = z(0.526f), roofRear = z(0.231f);
    const qvV3 bl{mid - baseHalf, box.max.y, baseRear}, bfl{mid - baseHalf, box.max.y, baseFront};
    const qvV3 br{mid + baseHalf, box.max.y, baseRear}, bfr{mid + baseHalf, box.max.y, baseFront};
    const qvV3 rl{mid - roofHalf, roof, roofRear}, rfl{mid - roofHalf, roof, roofFront};
    const qvV3 rr{mid + roofHalf, roof, roofRear}, rfr{mid + roofHalf, roof, roofFront};
    const float cell = sample.cell;
    AddGrid(mesh, rl, rr, rfr, rfl, {0.0f, 1.0f, 0.0f}, cell, kQvPaintTop, kQvPaintBottom);  // the roof
    AddGrid(mesh, bfl, bfr, rfr, rfl, {0.0f, 0.5f, 1.0f}, cell, kQvGlassV, kQvGlassV);      // the windscreen
    AddGrid(mesh, bl, br, rr, rl, {0.0f, 0.5f, -1.0f}, cell, kQvGlassV, kQvGlassV);         // the rear window
    AddGrid(mesh, bl, bfl, rfl, rl, {-1.0f, 0.2f, 0.0f}, cell, kQvGlassV, kQvGlassV);       // the side windows
    AddGrid(mesh, br, bfr, rfr, rr, {1.0f, 0.2f, 0.0f}, cell, kQvGlassV, kQvGlassV);
    return mesh;
}

// The wheel set's piece in its box as a wheel turning about x: a round of `kQvWheelSides` sides whose
// radius is half the box's depth (z), its centre that far below the box's top, and its points held in
// the box's height, so that a piece whose box is cut short at the bottom (a punctured tyre) is flat there
// and one whose box is lifted stands off its axle as its box does. A tyre is the tread and its two side
// walls round the rim's opening; a rim (`solid`) the band and its two faces whole.
constexpr int kQvWheelSides = 24;
constexpr float kQvTyreOpening = 0.62f;  // the side walls' inner edge, as a part of the radius (the rim's)
DatagenMesh WheelMesh(const qvBox& box, bool solid) {
    const float radius = 0.5f * (box.max.z - box.min.z);
    const float centreY = box.max.y - radius, centreZ = 0.5f * (box.min.z + box.max.z);
    const auto point = [&](int side, float x, float scale) {
        const float angle = 6.2831853f * static_cast<float>(side) / static_cast<float>(kQvWheelSides);
        const float y = std::clamp(centreY + scale * radius * std::sin(angle), box.min.y, box.max.y);
        return qvV3{x, y, centreZ + scale * radius * std::cos(angle)};
    };
    DatagenMesh mesh;
    for (int side = 0; side < kQvWheelSides; ++side) {
        const float u0 = static_cast<float>(side) / static_cast<float>(kQvWheelSides);
        const float u1 = static_cast<float>(side + 1) / static_cast<float>(kQvWheelSides);
        const float angle = 6.2831853f * (static_cast<float>(side) + 0.5f) / static_cast<float>(kQvWheelSides);
        const qvV3 out{0.0f, std::sin(angle), std::cos(angle)};
        mesh.AddQuad(point(side, box.min.x, 1.0f), point(side + 1, box.min.x, 1.0f), point(side + 1, box.max.x, 1.0f),
                     point(side, box.max.x, 1.0f), out, {{u0, 0.0f}, {u1, 0.0f}, {u1, 1.0f}, {u0, 1.0f}});
        const float inner = solid ? 0.0f : kQvTyreOpening;
        for (const float x : {box.min.x, box.max.x}) {
            const qvV3 face{x < 0.5f * (box.min.x + box.max.x) ? -1.0f : 1.0f, 0.0f, 0.0f};
            mesh.AddQuad(point(side, x, 1.0f), point(side + 1, x, 1.0f), point(side + 1, x, inner), point(side, x, inner), face,
                         {{u0, 0.0f}, {u1, 0.0f}, {u1, 1.0f}, {u0, 1.0f}});
        }
    }
    return mesh;
}

// A part's surface made from its box (its bounds stay the box's).
using ShapeOf = DatagenMesh (*)(const SampleBox& sample);

QV::Model* BoxModel(const SampleBox& sample, QV::Material* material = nullptr, ShapeOf shape = BoxMesh) {
    return shape(sample).Build(sample.model, material, &sample.box);
}

QV::Lump* ModelLump(const SampleBox& sample, QV::Material* material = nullptr, ShapeOf shape = BoxMesh) {
    auto* lump = new QV::Lump(sample.lump);
    QV::Model* model = BoxModel(sample, material, shape);
    lump->SetObject(model);
    model->Release();  // the lump holds it
    return lump;
}

std::string PathOf(const std::string& root, const std::string& name) {
    std::string path = root + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Saves the tree's object file (name + ".CNT") with its models beside it.
bool Save(QV::Lump& root, const std::string& folder, const char* name) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return root.SaveFile((folder + "/" + name).c_str(), 2, 0) == 0;
}

qvM34 PlacedAt(const qvV3& at) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

// ---- The cars ---------------------------------------------------------------------------------------------

qvV3 Scaled(const qvV3& v, const CarDesign& d) { return {v.x * d.width, v.y * d.height, v.z * d.length}; }

// The medium car's part as the design has it: scaled, with the design's model name.
struct DesignPart {
    std::string model;
    SampleBox box;
};
DesignPart Scaled(const SampleBox& part, const CarDesign& d, const std::string& prefix) {
    DesignPart scaled{prefix + "_" + part.model, part};
    scaled.box.box = {Scaled(part.box.min, d), Scaled(part.box.max, d)};
    return scaled;
}

QV::Lump* DesignLump(const SampleBox& part, const CarDesign& design, const std::string& prefix,
                     QV::Material* material = nullptr, ShapeOf shape = BoxMesh) {
    const DesignPart scaled = Scaled(part, design, prefix);
    SampleBox named = scaled.box;
    named.model = scaled.model.c_str();
    return ModelLump(named, material, shape);
}

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    return text;
}

std::string Point(const qvV3& v) { return "{" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + "}"; }

// The bonnet's weld carries a hinge along its rear edge, so that a hard hit flaps it open.
constexpr const char* kQvBonnetHinge =
    "<JOINT NAME=\"hinge\">\n"
    "  CWeldJointParameters:Set_Hinge( true )\n"
    "  CWeldJointParameters:Set_Weakness( 0.4 )\n"
    "  CWeldJointParameters:Set_JointAxis( 1, 0, 0 )\n"
    "  CWeldJointParameters:Add_FlapSpring( 2, 0.5 )\n"
    "</JOINT>\n";

// A weld's chunk, with the joint's lines (each indented) when it has one.
std::string WeldText(const SampleWeld& weld, const CarDesign& design, const char* indent, const std::string& joint = "") {
    std::string text = std::string(indent) + "<WELD PARTNER=\"" + weld.partner + "\" NAME=\"" + weld.part + "_weld\">\n";
    text += std::string(indent) + "  CWeldParameters:Set_Weakness( " + Number(weld.weakness) + " )\n";
    for (const qvV3& point : weld.points)
        text += std::string(indent) + "  CWeldParameters:Add_CarSpaceVertex( " + Point(Scaled(point, design)) + " )\n";
    for (std::size_t from = 0; from < joint.size();) {
        const std::size_t end = joint.find('\n', from);
        text += std::string(indent) + "  " + joint.substr(from, end - from + 1);
        from = end + 1;
    }
    return text + indent + "</WELD>\n";
}

const SampleWeld& WeldOf(const char* part) {
    for (const SampleWeld& weld : kQvSampleWelds)
        if (std::string(weld.part) == part) return weld;
    return kQvSampleWelds[0];
}

// The part's lamps as its lights.
std::string LampText(const char* part, const char* indent) {
    std::string text;
    for (const SampleLamp& lamp : kQvSampleLamps) {
        if (std::string(lamp.part) != part) continue;
        text += std::string(indent) + "CDamageParameters:Add_FunctionalLight( '" + lamp.type + "', '" + lamp.lump + "' )\n";
    }
    return text;
}

// What smashing or tearing off the body's panels shows (see kQvBarePaintMaterial).
std::string SmashText(const std::string& part, const CarDesign& design, const char* indent) {
    const std::string at = std::string(indent) + "CDamageParameters:";
    if (part == "bumper") {
        return at + "Set_CrushDamageSoundSubCat( 'PlasticPanel' )\n" + at + "Add_CrushDamageMaterial( " +
               Number(kQvBumperSmashLevel) + ", '" + kQvPaintMaterial + "', '" + kQvBarePaintMaterial + "' )\n" + at +
               "Add_CrushDamageEmitter( " + Number(kQvBumperSmashLevel) + ", '" + kQvSmashSparks + "', " +
               Point(Scaled({0.0f, 0.5f, 2.1f}, design)) + " )\n" + at + "Add_DetachParentEmitter( '" + kQvSmashSparks +
               "', " + Point(Scaled({0.0f, 0.5f, 1.9f}, design)) + ", 1.0 )\n";
    }
    if (part == "door_left" || part == "door_right") {
        const float side = part == "door_left" ? -0.85f : 0.85f;
        return at + "Add_DetachPartEmitter( '" + kQvSmashSparks + "', " + Point(Scaled({side, 0.8f, 0.5f}, design)) +
               ", 1.0 )\n";
    }
    return "";
}

// The design's structure file: the chassis as the root, the body welded to it and its parts to the body,
// four wheels on the chassis, four systems and the car's characteristics.
std::string StructureText(const CarDesign& design, bool spiked) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- Written by tools/datagen: the structure of a car of the \"" + std::string(design.tag) + "\" design. The chassis\n"
        "     is the root; the body is welded fast to it, the bonnet, bumper and doors to the body with welds\n"
        "     that break, the engine fast inside it; each wheel is welded to the chassis at its hub and comes off\n"
        "     when hit hard enough." + std::string(spiked ? " A spike stands fast on the body's nose, armed against peds." : "") +
        " -->\n"
        "<STRUCTURE>\n"
        "  <ROOT name=\"car\">\n"
        "    <![CDATA[CDamageParameters:Set_Crushability( 0.0 )]]>\n"
        "    <PART name=\"body\">\n"
        "      CDamageParameters:Set_Crushability( 1.0 )\n"
        "      CDamageParameters:Set_CollisionBoundsMultiplier( 1.1, 1.0, 1.1 )\n";
    text += LampText("body", "      ");
    text += "      CDamageParameters:Add_CrushDamageEmitter( " + Number(kQvBodySmashLevel) + ", '" + kQvSmashSparks + "', " +
            Point(Scaled({0.0f, 0.8f, 1.9f}, design)) + " )\n";
    text += WeldText(WeldOf("body"), design, "      ");
    const struct {
        const char* part;
        const char* crushability;
    } children[] = {{"bonnet", "0.5"}, {"bumper", "0.8"}, {"engine", "0.0"}, {"door_left", "0.6"}, {"door_right", "0.6"}};
    for (const auto& child : children) {
        text += std::string("      <PART name=\"") + child.part + "\">\n";
        text += std::string("        CDamageParameters:Set_Crushability( ") + child.crushability + " )\n";
        text += LampText(child.part, "        ");
        text += SmashText(child.part, design, "        ");
        text += WeldText(WeldOf(child.part), design, "        ", std::string(child.part) == "bonnet" ? kQvBonnetHinge : "");
        text += "      </PART>\n";
    }
    if (spiked) {
        // The spike's weapon: no driver, the same strength at any speed.
        text += std::string("      <PART name=\"") + kQvSpikeLump + "\">\n";
        text += "        CDamageParameters:Set_Crushability( 0.0 )\n";
        text += std::string("        CDamageParameters:Add_PedWeapon( '") + kQvSpikeWeapon + "', 'NONE', 1.0, 1.0, 1.0 )\n";
        text += WeldText(WeldOf(kQvSpikeLump), design, "        ");
        text += "      </PART>\n";
    }
    text += "    </PART>\n";
    for (const SampleWheel& wheel : kQvSampleWheels) {
        text += std::string("    <PART name=\"") + wheel.lump + "\">\n";
        text += std::string("      CDamageParameters:Add_PhysicsProperty( '") + wheel.property + "' )\n";
        text += WeldText(SampleWeld{wheel.lump, "car", kQvWheelWeakness, {wheel.at}}, design, "      ");
        text += "    </PART>\n";
    }
    text +=
        "  </ROOT>\n"
        "  <SYSTEMS>\n"
        "    <UNIT name=\"engine\">\n"
        "      CUnitParameters:Add_Vulnerability( 'front', 1.0 )\n"
        "      CUnitParameters:Add_Vulnerability( 'all', 0.5 )\n"
        "      CUnitParameters:Set_WastedContribution( 0.6 )\n"
        "      CUnitParameters:Add_SolidPart( 'engine', 1.0, 0.5 )\n"
        "      CUnitParameters:Set_DamageEffect_Drive( 0.5 )\n"
        "    </UNIT>\n"
        "    <UNIT name=\"steering\">\n"
        "      CUnitParameters:Add_Vulnerability( 'front', 0.5 )\n"
        "      CUnitParameters:Add_Vulnerability( 'left_front', 1.0 )\n"
        "      CUnitParameters:Add_Vulnerability( 'right_front', 1.0 )\n"
        "      CUnitParameters:Add_CrushablePart( 'bonnet', 1.0, 0.5 )\n"
        "      CUnitParameters:Set_DamageEffect_Steering( 0.6 )\n"
        "    </UNIT>\n"
        "    <UNIT name=\"brakes\">\n"
        "      CUnitParameters:Add_Vulnerability( 'underside', 1.0 )\n"
        "      CUnitParameters:Add_Vulnerability( 'all', 0.25 )\n";
    for (const SampleWheel& wheel : kQvSampleWheels)
        text += std::string("      CUnitParameters:Add_ComplicatedWheel( '") + wheel.lump + "', 1.0 )\n";
    text +=
        "      CUnitParameters:Set_DamageEffect_Brakes( 0.7 )\n"
        "    </UNIT>\n"
        // The bodywork wrecks the car: crushed or torn off, its body and panels take the car's health with
        // them, and once they are down to a half of it (a little more for a computer driver's car, whose
        // contribution rises faster) the car is wasted: the knocks of a race leave it running, a derby's
        // rams, mines and shock waves do not.
        "    <UNIT name=\"bodywork\">\n"
        "      CUnitParameters:Add_Vulnerability( 'all', 1.0 )\n"
        "      CUnitParameters:Add_CrushablePart( 'body', 2.0, 0.6 )\n"
        "      CUnitParameters:Add_CrushablePart( 'bonnet', 1.0, 0.6 )\n"
        "      CUnitParameters:Add_CrushablePart( 'bumper', 1.0, 0.6 )\n"
        "      CUnitParameters:Add_CrushablePart( 'door_left', 0.5, 0.6 )\n"
        "      CUnitParameters:Add_CrushablePart( 'door_right', 0.5, 0.6 )\n"
        "      CUnitParameters:Add_WastedLinearContribution( 0.8, 2.5, 1.0 )\n"
        "    </UNIT>\n"
        "  </SYSTEMS>\n"
        "  <CHARACTERISTICS>\n"
        "    CVehicleCharacteristics:Set_Damage_RandomCrumplingRandomMax( 0.03 )\n"
        "  </CHARACTERISTICS>\n"
        "</STRUCTURE>\n";
    return text;
}

// The design's handling, run at the start of every race with the car being set up as "car".
// The cars' scrape: the world collision effect of the vehicle defaults, shown for a hit that changes the
// car's speed by more than 1 m/s (a knock against a barrier or another car, not a brush), below the 2.5
// of the defaults' world collision force, so a hit that makes the hit effect scrapes too.
constexpr const char* kQvSampleScrapeEffect = "sparks_world";
constexpr float kQvSampleScrapeMasses = 1.0f;

std::string SetupText(const CarDesign& design) {
    return "-- Written by tools/datagen: the handling of a car of the \"" + std::string(design.tag) +
           "\" design, set again at the start of\n"
           "-- every race (\"car\" is the car being set up). The steering has no defaults of its own: without these\n"
           "-- the keys would turn no wheel. How fast the front wheels turn towards full lock at a standstill and at\n"
           "-- speed, the speed (mph) between the two, and how much faster they come back towards the centre; and\n"
           "-- the car's mass (kg) and its engine's power.\n"
           "car:SetSteerSpeed1(" + Number(design.steer) + ")\n"
           "car:SetSteerSpeed2(1.2)\n"
           "car:SetSteerSpeedVel(60)\n"
           "car:SetSteerCentreMultiplier(1.5)\n"
           "car:SetMass(" + Number(design.mass) + ")\n"
           "car:SetPowerMultiplier(" + Number(design.power) + ")\n"
           "-- The sparks a hard hit scrapes off the car: the effect, and the hit's impulse (as a multiple of the\n"
           "-- car's mass, a change of speed in m/s) above which it shows them.\n"
           "car:SetCollisionEffect(\"" + kQvSampleScrapeEffect + "\", " + Number(kQvSampleScrapeMasses) + ")\n";
}

std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The car's models are named after its folder, not its design: models load once by name, and a car's
// paint is made its own (copied) on the models it loaded, which another car must not share.
std::string ModelPrefix(const char* folder) {
    std::string prefix = folder;
    qv_String_ToLower(prefix);
    return prefix;
}

// A lamp's model name on the car of the model prefix: lower case, as the other parts' models.
std::string LampModel(const std::string& prefix, const SampleLamp& lamp) {
    std::string name = prefix + "_" + lamp.lump;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

// A car's object file (the chassis with the body and its parts below it, the wheels' hubs placed beside
// it and the driver's seat), its collision model, its paint material, structure and handling.
bool SaveCar(const std::string& dataRoot, const char* name, const CarDesign& design, bool spiked) {
    const std::string folder = std::string("Vehicles\\") + name;
    const std::string prefix = ModelPrefix(name);
    QV::Lump car(kQvSampleCarModel);
    {
        const DesignPart chassis = Scaled(kQvChassis, design, prefix);
        SampleBox named = chassis.box;
        named.model = chassis.model.c_str();
        QV::Model* model = BoxModel(named);
        car.SetObject(model);
        model->Release();
    }
    QV::Material* paint = QV::Material::MaterialEmpty();
    paint->SetName(kQvPaintMaterial);
    QV::Lump* body = DesignLump(kQvSampleBody, design, prefix, paint, BodyMesh);
    car.AppendChild(body);
    // The panels that hang on the body wear its paint too: they are bodywork, and what a crash knocks off
    // flies away in the car's colours (and takes its paint job with it).
    for (const SampleBox& part : kQvSampleParts) body->AppendChild(DesignLump(part, design, prefix, paint));
    qv_Material_Release(paint);  // the models hold it
    for (const SampleLamp& lamp : kQvSampleLamps) {
        QV::Lump* holder = std::string(lamp.part) == "body" ? body : QV::Lump::FindByName(body, lamp.part);
        if (!holder) continue;
        QV::Material* glass = QV::Material::MaterialEmpty();
        glass->SetName(lamp.material);
        const std::string model = LampModel(prefix, lamp);
        const qvV3 at = Scaled(lamp.at, design);
        QV::Lump* lump = ModelLump(SampleBox{lamp.lump, model.c_str(), at.z > 0.0f ? kQvFrontLampBox : kQvRearLampBox, 0.2f}, glass);
        qv_Material_Release(glass);
        lump->SetMatrix(PlacedAt(at));
        holder->AppendChild(lump);
    }
    if (spiked) {
        // Placed at its base on the design's nose; its own length is the same on every design.
        const std::string model = prefix + "_" + kQvSpike.model;
        QV::Lump* spike = ModelLump(SampleBox{kQvSpike.lump, model.c_str(), kQvSpike.box, kQvSpike.cell});
        qvM34 placed = PlacedAt(Scaled(kQvSpikeBase, design));
        const float rise = kQvSpikeRise * 3.14159265f / 180.0f;
        placed.m[1][1] = std::cos(rise), placed.m[1][2] = -std::sin(rise);
        placed.m[2][1] = std::sin(rise), placed.m[2][2] = std::cos(rise);
        spike->SetMatrix(placed);
        body->AppendChild(spike);
    }
    const std::string hub = prefix + "_hub";
    for (const SampleWheel& wheel : kQvSampleWheels) {
        QV::Lump* lump = ModelLump(SampleBox{wheel.lump, hub.c_str(), kQvHub, 0.2f});
        lump->SetMatrix(PlacedAt(Scaled(wheel.at, design)));
        car.AppendChild(lump);
    }
    auto* seat = new QV::Lump("driver");
    seat->SetMatrix(PlacedAt(Scaled(kQvSampleDriverSeat, design)));
    car.AppendChild(seat);
    const std::string disk = PathOf(dataRoot, folder);
    bool written = Save(car, disk, kQvSampleCarModel);

    // The car's shape: one hull round the body and the bumper ahead of it, which the vehicle's collision
    // shape is made of.
    QV::Lump collision("collision");
    DesignPart shape = Scaled(kQvSampleBody, design, prefix);
    shape.box.box.max.z = Scaled(kQvSampleParts[1].box.max, design).z;
    const std::string shapeModel = prefix + "_collision";
    collision.AppendChild(ModelLump(SampleBox{"collision_body", shapeModel.c_str(), shape.box.box, 10.0f}));
    written = Save(collision, disk, "collision") && written;
    const std::string text = folder;
    written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, text.c_str(), "") / "paint.MT2", TextBytes(kQvPaintMaterialText)) && written;
    written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, text.c_str(), "") / (std::string(kQvBarePaintMaterial) + ".MT2"),
                                   TextBytes(kQvBarePaintMaterialText)) &&
              written;
    for (const CarMaterial& material : kQvLampMaterials)
        written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, text.c_str(), "") / (std::string(material.name) + ".MT2"),
                                       TextBytes(material.text)) &&
                  written;
    written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, text.c_str(), "") / "Structure.xml", TextBytes(StructureText(design, spiked))) &&
              written;
    written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, text.c_str(), "") / "setup.lua", TextBytes(SetupText(design))) && written;
    return written;
}

// The spike's weapon file: the weapon's function knocks the ped it is handed off its feet (only a loose
// body can be carried) and puts it on the spike lump it is handed, along the lump's z; the ped's own test
// decides whether the spike went through the body.
std::string SpikeWeaponText() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!-- Written by tools/datagen: the spike on the hatchet's nose. A ped it meets is impaled when the spike\n"
           "     goes through the ped's body; whatever else it hits it leaves alone (a factor of 1). -->\n"
           "<WEAPON>\n"
           "  <EFFECT><![CDATA[\n"
           "    if pTarget ~= nil then\n"
           "      pTarget:RagDollNow()\n"
           "      pTarget:Impale(pImpact_location, pWeapon_lump, " + std::to_string(kQvSpikeAxis) + ", pVehicle)\n"
           "    end\n"
           "    return 1\n"
           "  ]]></EFFECT>\n"
           "</WEAPON>\n";
}

// The trailer's object file: the bed with its parts below it and the wheel lumps placed beside it.
bool SaveTrailer(const std::string& dataRoot) {
    QV::Lump trailer(kQvSampleCarModel);
    QV::Lump* bed = ModelLump(kQvTrailerBed);
    trailer.AppendChild(bed);
    for (const SampleBox& part : kQvTrailerParts) bed->AppendChild(ModelLump(part));
    for (const SampleWheel& wheel : kQvTrailerWheels) {
        auto* lump = new QV::Lump(wheel.lump);
        lump->SetMatrix(PlacedAt(wheel.at));
        trailer.AppendChild(lump);
    }
    return Save(trailer, PathOf(dataRoot, kQvSampleTrailerFolder), kQvSampleCarModel);
}

// The wheel folder's pieces: the rim and its damaged form, the tyre, the punctured tyre half and wholly
// deflated (flat at the bottom, where the car's weight squashes it; the wheel folder's parameter script
// names the stages), the tyre off its rim and the tyre come off the wheel.
struct WheelPiece {
    const char* lump;
    const char* model;
    qvBox box;
    bool rim;  // metal, solid across; a tyre is rubber round the rim's opening
};
// The wheels' materials, their files in the wheel folder beside the pieces' models.
struct WheelMaterial {
    const char* name;
    const char* text;
};
const WheelMaterial kQvTyreMaterial{"tyre",
                                    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<!-- The wheels' tyres: the default effect over a dark rubber. -->\n"
                                    "<Material>\n"
                                    "  <Effect Value=\"Default\"/>\n"
                                    "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_tyre\"/>\n"
                                    "</Material>\n"};
const WheelMaterial kQvRimMaterial{"rim",
                                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                   "<!-- The wheels' rims: the default effect over a light grey metal. -->\n"
                                   "<Material>\n"
                                   "  <Effect Value=\"Default\"/>\n"
                                   "  <Texture Alias=\"DiffuseMap\" FileName=\"TEXTURES\\sample_rim\"/>\n"
                                   "</Material>\n"};
const WheelPiece kQvWheelPieces[] = {
    {"RIM", "std_wheel_rim", {{-0.1f, -0.22f, -0.22f}, {0.1f, 0.22f, 0.22f}}, true},
    {"RIM_DAMAGED", "std_wheel_rim_damaged", {{-0.1f, -0.2f, -0.23f}, {0.12f, 0.21f, 0.2f}}, true},
    {"TYRE", "std_wheel_tyre", {{-0.125f, -0.35f, -0.35f}, {0.125f, 0.35f, 0.35f}}, false},
    {"TYRE_PUNCTURED50", "std_wheel_tyre_punctured50", {{-0.13f, -0.31f, -0.36f}, {0.13f, 0.35f, 0.36f}}, false},
    {"TYRE_PUNCTURED100", "std_wheel_tyre_punctured", {{-0.14f, -0.27f, -0.38f}, {0.14f, 0.35f, 0.38f}}, false},
    {"TYRE_DERIMMED", "std_wheel_tyre_derimmed", {{-0.12f, -0.3f, -0.36f}, {0.12f, 0.38f, 0.36f}}, false},
    {"TYRE_DETACHED", "std_wheel_tyre_detached", {{-0.125f, -0.35f, -0.35f}, {0.125f, 0.35f, 0.35f}}, false},
};

}  // namespace

std::vector<std::string> qv_Datagen_SampleCarFiles() {
    std::vector<std::string> files;
    for (const CarOfDesign& car : kQvCars) {
        const std::string folder = std::string("Vehicles\\") + car.folder;
        const std::string tag = ModelPrefix(car.folder);
        files.push_back(folder + "\\" + kQvSampleCarModel + ".CNT");
        files.push_back(folder + "\\collision.CNT");
        for (const char* model : {"chassis", "body", "bonnet", "bumper", "engine", "door_left", "door_right", "hub", "collision"})
            files.push_back(folder + "\\" + tag + "_" + model + ".MDL");
        if (car.spiked) files.push_back(folder + "\\" + tag + "_" + kQvSpike.model + ".MDL");
        for (const SampleLamp& lamp : kQvSampleLamps) files.push_back(folder + "\\" + LampModel(tag, lamp) + ".MDL");
        for (const char* text : {"paint.MT2", "Structure.xml", "setup.lua"}) files.push_back(folder + "\\" + text);
        files.push_back(folder + "\\" + kQvBarePaintMaterial + ".MT2");
        for (const CarMaterial& material : kQvLampMaterials) files.push_back(folder + "\\" + material.name + ".MT2");
    }
    files.push_back(std::string(kQvSpikeWeaponFolder) + "\\" + kQvSpikeWeaponFile);
    const std::string trailer = kQvSampleTrailerFolder;
    files.push_back(trailer + "\\" + kQvSampleCarModel + ".CNT");
    files.push_back(trailer + "\\" + kQvTrailerBed.model + ".MDL");
    for (const SampleBox& part : kQvTrailerParts) files.push_back(trailer + "\\" + part.model + ".MDL");
    const std::string wheels = kQvSampleWheelFolder;
    for (const WheelPiece& piece : kQvWheelPieces) {
        files.push_back(wheels + "\\" + piece.lump + ".CNT");
        files.push_back(wheels + "\\" + piece.model + ".MDL");
    }
    for (const WheelMaterial& material : {kQvTyreMaterial, kQvRimMaterial}) files.push_back(wheels + "\\" + material.name + ".MT2");
    return files;
}

bool qv_Datagen_WriteSampleCar(const std::string& dataRoot) {
    bool written = true;
    for (const CarOfDesign& car : kQvCars)
        written = SaveCar(dataRoot, car.folder, *car.design, car.spiked) && written;
    written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSpikeWeaponFolder, "") / kQvSpikeWeaponFile,
                                   TextBytes(SpikeWeaponText())) &&
              written;
    written = SaveTrailer(dataRoot) && written;
    for (const WheelPiece& piece : kQvWheelPieces) {
        QV::Lump root(piece.lump);
        QV::Material* material = QV::Material::MaterialEmpty();
        material->SetName(piece.rim ? kQvRimMaterial.name : kQvTyreMaterial.name);
        auto* lump = new QV::Lump(piece.lump);
        QV::Model* model = WheelMesh(piece.box, piece.rim).Build(piece.model, material, &piece.box);
        qv_Material_Release(material);  // the model holds it
        lump->SetObject(model);
        model->Release();  // the lump holds it
        root.AppendChild(lump);
        written = Save(root, PathOf(dataRoot, kQvSampleWheelFolder), piece.lump) && written;
    }
    for (const WheelMaterial& material : {kQvTyreMaterial, kQvRimMaterial})
        written = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleWheelFolder, "") / (std::string(material.name) + ".MT2"),
                                       TextBytes(material.text)) &&
                  written;
    return written;
}

bool qv_Datagen_CopyBenchmarkCarSetups(const std::string& dataRoot) {
    bool copied = true;
    for (const char* file : kQvSampleCarSetupFiles) {
        const std::filesystem::path from = qv_Datagen_FileOf(dataRoot, kQvSampleCarFolder, "") / file;
        std::ifstream in(from, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* name : kQvBenchmarkCars) {
            const std::string folder = std::string("Vehicles\\") + name;
            copied = qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, folder.c_str(), "") / file, bytes) && copied;
        }
    }
    return copied;
}

std::string qv_Datagen_OldWheelHandling() {
    // The console runs each line as a typed command: "carhandling on" registers the rows, the next sets one.
    return "// Car handling data \n\ncarhandling on\nOldWheelModel on\n\n";
}

bool qv_Datagen_WriteOldWheelHandling(const std::string& dataRoot) {
    const std::string text = qv_Datagen_OldWheelHandling();
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvOldWheelHandlingFile, ""),
                                std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<DatagenMesh> qv_Datagen_SampleCarMeshes() {
    std::vector<DatagenMesh> meshes{BoxMesh(kQvChassis), BodyMesh(kQvSampleBody)};
    for (const SampleBox& part : kQvSampleParts) meshes.push_back(BoxMesh(part));
    for (const SampleWheel& wheel : kQvSampleWheels) {
        const qvBox hub{{kQvHub.min.x + wheel.at.x, kQvHub.min.y + wheel.at.y, kQvHub.min.z + wheel.at.z},
                        {kQvHub.max.x + wheel.at.x, kQvHub.max.y + wheel.at.y, kQvHub.max.z + wheel.at.z}};
        meshes.push_back(BoxMesh(SampleBox{wheel.lump, "hub", hub, 0.2f}));
    }
    return meshes;
}
