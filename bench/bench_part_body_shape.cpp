// The body shape of a loose part: Part_BuildBodyShape of a door carrying eight welded child parts (the
// door's live shape cloned, each child's hull merged into the door's hull at its place, the one hull of
// all their points built with at most 16 vertices, the mass and the mass-weighted centre summed, the body
// given the shape and its inertia), against Bullet doing the same: a hull of at most 16 vertices over the
// same points at the same places (HullLibrary, mMaxVertices 16) made a btConvexHullShape, and the mass
// properties from the same masses through a btCompoundShape of the nine parts' point sets
// (calculatePrincipalAxisTransform: centre and inertia).
//
// Every hull's points are symmetric about its part's origin, so both sides' centre of mass is the
// mass-weighted mean of the parts' places; each side checks its centre against it, the engine its mass,
// and Bullet that its hull has between 8 and 16 vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef QV_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <LinearMath/btConvexHull.h>
#endif

#include "bench/qv_BenchCheck.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/actions/PartBodyShape.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "qv_BenchVehicles.h"

namespace {

constexpr int kChildren = 8;
constexpr int kHalfPoints = 16;  // each hull: 16 points and their mirror images
constexpr float kGolden = 2.39996323f;
constexpr float kDoorMass = 8.0f;
constexpr float kChildMass = 1.0f;
constexpr float kCentreTolerance = 1e-3f;

// The points of an ellipsoid of these radii about the origin, each with its mirror image.
std::vector<qvV3> HullPoints(const qvV3& radii) {
    std::vector<qvV3> points;
    for (int i = 0; i < kHalfPoints; ++i) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(kHalfPoints);
        const float r = std::sqrt(1.0f - y * y);
        const float a = kGolden * static_cast<float>(i);
        const qvV3 p{radii.x * r * std::cos(a), radii.y * y, radii.z * r * std::sin(a)};
        points.push_back(p);
        points.push_back({-p.x, -p.y, -p.z});
    }
    return points;
}

// A model holding the points (a triangle fan over them, so that it has faces like any mesh).
QV::Model* PointModel(const std::string& name, const std::vector<qvV3>& points) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
    auto* g = new QV::ModelGeometry();
    g->positions = points;
    g->normals.assign(points.size(), qvV3{0, 1, 0});
    g->colours.assign(points.size(), 0xFFFFFFFFu);
    for (std::uint32_t i = 1; i + 1 < points.size(); ++i) g->faces.push_back({{0, i, i + 1}, 0, 0});
    g->model = model;
    model->geometry = g;
    qvBox box{points.front(), points.front()};
    for (const qvV3& p : points) {
        box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
        box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
    }
    model->boundMin = box.min;
    model->boundMax = box.max;
    return model;
}

// The parts' hulls and places: the door at the origin, its eight children along and across it.
struct DoorLayout {
    std::vector<qvV3> places;
    std::vector<std::vector<qvV3>> hulls;
    std::vector<float> masses;

    DoorLayout() {
        places.push_back({0, 0, 0});
        hulls.push_back(HullPoints({1.0f, 0.5f, 0.08f}));
        masses.push_back(kDoorMass);
        for (int c = 0; c < kChildren; ++c) {
            places.push_back({-0.8f + 0.22f * static_cast<float>(c), (c % 2 == 0 ? 0.3f : -0.3f), 0.1f});
            hulls.push_back(HullPoints({0.08f + 0.01f * static_cast<float>(c), 0.06f, 0.04f}));
            masses.push_back(kChildMass);
        }
    }
    qvV3 ExpectedCentre() const {
        qvV3 sum{};
        float total = 0.0f;
        for (std::size_t i = 0; i < places.size(); ++i) {
            sum = {sum.x + places[i].x * masses[i], sum.y + places[i].y * masses[i], sum.z + places[i].z * masses[i]};
            total += masses[i];
        }
        return {sum.x / total, sum.y / total, sum.z / total};
    }
};

bool NearCentre(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) < kCentreTolerance && std::fabs(a.y - b.y) < kCentreTolerance &&
           std::fabs(a.z - b.z) < kCentreTolerance;
}

// The car: a body welded to the car's root, the door welded (detachable) to the body, the children welded
// (detachable) to the door.
struct DoorCar {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv_bench_part_body_shape";
    std::unique_ptr<CGameParameters> game = std::make_unique<CGameParameters>();
    std::unique_ptr<QV::Lump> model = std::make_unique<QV::Lump>("car");
    std::unique_ptr<CVehicle> vehicle;
    CVehiclePart* door = nullptr;

    explicit DoorCar(const DoorLayout& layout) {
        auto* body = new QV::Lump("body");
        QV::Model* body_model = PointModel("body", HullPoints({2.0f, 0.6f, 1.0f}));
        body->SetObject(body_model);
        body_model->Release();
        model->AppendChild(body);
        const std::string weld = "CWeldParameters:Set_Weakness(1)";
        std::string xml =
            "<ROOT name='car'><PART name='body'><WELD PARTNER='car'/><PART name='door'><WELD PARTNER='body'>" + weld +
            "</WELD>";
        for (std::size_t i = 0; i < layout.places.size(); ++i) {
            const std::string name = i == 0 ? "door" : "piece" + std::to_string(i);
            auto* lump = new QV::Lump(name.c_str());
            QV::Model* part_model = PointModel(name, layout.hulls[i]);
            lump->SetObject(part_model);
            part_model->Release();
            lump->SetPosition(layout.places[i]);
            if (i == 0) {
                body->AppendChild(lump);
            } else {
                QV::Lump::FindByName(model.get(), "door")->AppendChild(lump);
                xml += "<PART name='" + name + "'><WELD PARTNER='door'>" + weld + "</WELD></PART>";
            }
        }
        xml += "</PART></PART></ROOT>";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Structure.xml", std::ios::binary) << xml;
        VehicleCreateInfo info;
        info.name = "Door";
        vehicle = std::make_unique<CVehicle>(info);
        QV_BENCH_CHECK_EQ(CarStructure_Load(&vehicle->structure, vehicle.get(), folder.string() + "/", model.get()), 0,
                          "the structure loads");
        door = VehiclePart_FindByName(vehicle->structure.GetRootPart(), "door");
        QV_BENCH_CHECK(door != nullptr && door->lump && door->lump->physicsObject, "the door has a body");
        door->bodyMass = layout.masses[0];
        for (std::size_t i = 1; i < layout.places.size(); ++i) {
            CVehiclePart* piece = VehiclePart_FindByName(door, ("piece" + std::to_string(i)).c_str());
            QV_BENCH_CHECK(piece != nullptr && piece->detachable, "a welded piece that can come off");
            piece->bodyMass = layout.masses[i];
        }
    }
    ~DoorCar() {
        vehicle.reset();
        for (QV::Lump* at = model.get(); at; at = at->NextInSubtree(model.get())) {
            if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
        }
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

void BM_PartBodyShape_Engine(benchmark::State& state) {
    BenchVehicleModule module(BenchVehicleScripts::kGameContext);
    const DoorLayout layout;
    float mass = 0.0f;
    qvV3 centre{};
    {
        DoorCar car(layout);
        for (auto _ : state) {
            std::uint32_t flags = 0;
            qvShape* shape = Part_BuildBodyShape(car.door, &mass, &centre, &flags);
            benchmark::DoNotOptimize(shape);
            if (shape) shape->Release();
        }
    }
    QV_BENCH_CHECK_EQ(mass, kDoorMass + kChildren * kChildMass, "the door and its pieces' mass");
    QV_BENCH_CHECK(NearCentre(centre, layout.ExpectedCentre()), "the centre of mass");
}
BENCHMARK(BM_PartBodyShape_Engine);

#ifdef QV_HAVE_BULLET
void BM_PartBodyShape_Bullet(benchmark::State& state) {
    const DoorLayout layout;
    btVector3 origin(0, 0, 0);
    int hull_points = 0;
    for (auto _ : state) {
        // The merged hull: every part's points at its place, one hull of at most 16 vertices.
        std::vector<btVector3> points;
        for (std::size_t i = 0; i < layout.hulls.size(); ++i) {
            const qvV3& at = layout.places[i];
            for (const qvV3& p : layout.hulls[i]) points.emplace_back(p.x + at.x, p.y + at.y, p.z + at.z);
        }
        HullDesc desc;
        desc.mFlags = QF_TRIANGLES;
        desc.mVcount = static_cast<unsigned>(points.size());
        desc.mVertices = points.data();
        desc.mMaxVertices = kPartBodyHullLimit;
        HullLibrary library;
        HullResult result;
        QV_BENCH_CHECK(library.CreateConvexHull(desc, result) == QE_OK, "the merged hull");
        btConvexHullShape merged(&result.m_OutputVertices[0].x(), static_cast<int>(result.mNumOutputVertices));
        hull_points = merged.getNumPoints();
        library.ReleaseResult(result);
        // The mass properties from the parts' masses at their places.
        btCompoundShape compound;
        std::vector<std::unique_ptr<btConvexHullShape>> parts;
        for (std::size_t i = 0; i < layout.hulls.size(); ++i) {
            auto hull = std::make_unique<btConvexHullShape>();
            for (const qvV3& p : layout.hulls[i]) hull->addPoint(btVector3(p.x, p.y, p.z), false);
            hull->recalcLocalAabb();
            btTransform place;
            place.setIdentity();
            place.setOrigin(btVector3(layout.places[i].x, layout.places[i].y, layout.places[i].z));
            compound.addChildShape(place, hull.get());
            parts.push_back(std::move(hull));
        }
        btTransform principal;
        btVector3 inertia;
        compound.calculatePrincipalAxisTransform(layout.masses.data(), principal, inertia);
        origin = principal.getOrigin();
        benchmark::DoNotOptimize(inertia);
    }
    QV_BENCH_CHECK(NearCentre({origin.x(), origin.y(), origin.z()}, layout.ExpectedCentre()), "the centre of mass");
    QV_BENCH_CHECK(hull_points >= 8 && hull_points <= kPartBodyHullLimit, "the merged hull's vertices: " + std::to_string(hull_points));
}
BENCHMARK(BM_PartBodyShape_Bullet);
#endif

}  // namespace

BENCHMARK_MAIN();
