// qvDecalPools: the object and its pools, single cards and scattered splats.
#include "engine/graphics/data/decal/qv_DecalPools.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalQuery.h"
#include "engine/graphics/data/decal/qv_DecalStreams.h"
#include "engine/graphics/data/decal/qv_ModelRecord.h"
#include "engine/graphics/data/qv_GraphicsDataState.h"
#include "engine/maths/geometry/qv_Distance.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using qv_decal::Normalised;

// PlaceCard: no triangle farther than this counts, and the projected point must lie this close to it.
constexpr float kCardSearchDistance = 5000.0f;
constexpr float kCardOnTriangle = 0.01f;
// Cards and splats lie this far off their surface.
constexpr float kSplatLift = 0.005f;
constexpr float kCardSize = 2.0f;
// The fillers' ray and splat limits.
constexpr int kWallRays = 80;
constexpr int kWallSplats = 15;
constexpr int kSurfaceRays = 200;
constexpr int kSurfaceSplats = 50;
// Wall splats: on triangles steeper than this (|n.y| below it) with edges at least the splat's side.
constexpr float kWallSteepness = 0.25f;
constexpr float kWallSplatSide = 3.0f;

// A random index below n (n = 1 draws nothing).
int RandomIndex(int n) {
    if (n <= 1) return 0;
    // The product is taken in 64 bits so that a large n cannot overflow it. For draws up to 32767
    // the result stays below n: with n = 16, a draw of 16384 gives 8 and one of 32767 gives 15.
    return static_cast<int>((static_cast<std::int64_t>(n) * qv_RandomRaw()) >> 15);
}

// Null for a null lump, a lump without an object and an object of another type alike, so callers
// need a single test before they treat the lump as a splat lump.
qvQuadArrayModel* QuadsOf(QV::Lump* lump) {
    return lump ? dynamic_cast<qvQuadArrayModel*>(lump->GetObject()) : nullptr;
}

// The model loses its first part's material.
void DropFirstMaterial(QV::Model* model) {
    if (!model || !model->geometry || model->geometry->parts.empty()) return;
    if (QV::Material* material = model->geometry->parts.front().material) qv_Model_ReplaceMaterial(model, nullptr, material);
}

// A random ray of the fillers against the hits: its hit point lifted off the face, the face and the
// fraction along the ray.
struct RayHit {
    const qvFace* face = nullptr;
    float fraction = 0.0f;
    qvV3 point{};
};

bool CastRandomRay(const qvFaceList* hits, const qvV3& origin, float size, RayHit* out) {
    const float r1 = static_cast<float>(qv_RandomRaw());
    const float r2 = static_cast<float>(qv_RandomRaw());
    // z is spread evenly over -1 .. 1 (a draw of 0 gives 1, one of 32767 gives -1) and theta round
    // the full circle, which spreads the directions evenly over the sphere. An evenly drawn polar
    // angle would crowd the rays at the poles.
    const float z = 1.0f - 2.0f * r2 / 32767.0f;
    const float theta = r1 / 32767.0f * 360.0f * kQvDegToRad;
    // The lower bound of 0 keeps a rounding error from putting a negative number under the root,
    // which would make the whole ray NaN.
    const float rho = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    const float reach = size * 0.5f;
    const qvV3 vector = {rho * std::cos(theta) * reach, rho * std::sin(theta) * reach, z * reach};
    if (!qv_DecalHits_RayTest(hits, origin, vector, false, &out->face, &out->fraction)) return false;
    qv_V3_AddScaledTo(&out->point, origin, vector, out->fraction);
    qv_V3_AddScaled(&out->point, out->face->normal, kSplatLift);
    return true;
}

// Only sets the flag. The buffers are rebuilt by the next qv_Model_FlushEdits, so each use here
// marks first, writes the streams and then flushes the same model.
void MarkForRebuild(QV::Model* model) {
    if (model && model->geometry) model->geometry->flags |= kModelGeometry_Rebuild;
}

}  // namespace

qvDecalPools::qvDecalPools() {
    // The members have their defaults before the body runs, so a thread that gets the pointer
    // through GetInstance's acquire load sees them set. The stocks stay empty until Initialise. A
    // later object simply takes the place of an earlier one.
    qv_GraphicsData_State().decals.pools.store(this, std::memory_order_release);
    ModelRecord::RegisterEditType();
}

qvDecalPools::~qvDecalPools() {
    Clear();
    // The exchange writes the value it found into its first argument when it fails, so it needs a
    // variable of its own. If another object has been registered since, that registration stays.
    qvDecalPools* self = this;
    qv_GraphicsData_State().decals.pools.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

qvDecalPools* qvDecalPools::GetInstance() {
    return qv_GraphicsData_State().decals.pools.load(std::memory_order_acquire);
}
void qvDecalPools::SetInstance(qvDecalPools* pools) {
    qv_GraphicsData_State().decals.pools.store(pools, std::memory_order_release);
}
void qvDecalPools::ClearInstance() { qv_GraphicsData_State().decals.pools.store(nullptr, std::memory_order_release); }

// Reads cardTiles and quadTiles, so both must be set before the call; a later change does not
// reach cards and lumps already made.
void qvDecalPools::Initialise() {
    const int columns = static_cast<int>(cardTiles.columns);
    const int rows = static_cast<int>(cardTiles.rows);
    // Whole rows of the atlas, until there are as many cards as tiles asked for.
    for (int i = 0; i < rows && static_cast<int>(cards.size()) < cardTiles.tileCount; ++i) {
        // In a 4 x 4 atlas, row 1 and column 2 give v from 0.25 to 0.5 and u from 0.5 to 0.75. The
        // card count is tested between rows only, so a tileCount of 6 still makes 8 cards.
        const float v0 = static_cast<float>(i) / cardTiles.rows, v1 = static_cast<float>(i + 1) / cardTiles.rows;
        for (int j = 0; j < columns; ++j) {
            const float u0 = static_cast<float>(j) / cardTiles.columns, u1 = static_cast<float>(j + 1) / cardTiles.columns;
            const float corners[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
            if (QV::Model* card = qv_Model_CreateCard("asplat", nullptr, kCardSize, kCardSize, corners)) cards.push_back(card);
        }
    }
    // The splats prepared and laid out (qv_SplatSet_PrepareInstances, qv_SplatSet_PlaceQuads).
    CreateQuadPool();
    CreateTrianglePool();
    ModelRecord::RegisterStateType();
}

namespace {

// kDecalPoolLumps lumps named name, each carrying a clone of the template, appended to the pool; each clone
// is handed to prepare. The template's reference is released.
template <class ArrayModel, class Prepare>
void FillPool(ArrayModel* templateModel, const char* name, std::vector<QV::Lump*>& pool, Prepare prepare) {
    // Takes over the template's reference, and a null template from NewTemplate leaves the pool as
    // it was. When a clone fails the loop stops, and the pool keeps the lumps made so far.
    if (!templateModel) return;
    for (int i = 0; i < kDecalPoolLumps; ++i) {
        QV::Model* clone = templateModel->Clone(nullptr, kModelPrimitiveFinalise);
        if (!clone) break;
        auto* lump = new QV::Lump(name);
        lump->SetObject(clone);
        // Gives up the reference Clone returned; from here the lump's own reference keeps the
        // model alive, also while prepare works on it.
        clone->Release();
        pool.push_back(lump);
        prepare(static_cast<ArrayModel*>(clone));
    }
    templateModel->Release();
}

template <class ArrayModel>
ArrayModel* NewTemplate() {
    ArrayModel* model = nullptr;
    try {
        model = new ArrayModel();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!model->Initialise(kDecalPoolElements, nullptr)) {
        model->Release();
        model = nullptr;
    }
    return model;
}

}  // namespace

void qvDecalPools::CreateQuadPool() {
    const qvDecalTiles tiles = quadTiles;
    // The tiles are drawn for each clone, not once for the template, so that the lumps differ from
    // one another.
    FillPool(NewTemplate<qvQuadArrayModel>(), "Multiquad", quadPool, [tiles](qvQuadArrayModel* quads) {
        MarkForRebuild(quads);
        quads->AssignRandomTiles(static_cast<int>(tiles.columns), static_cast<int>(tiles.rows), tiles.firstTile, tiles.tileCount);
        qv_Model_FlushEdits(quads);
    });
}

void qvDecalPools::CreateTrianglePool() {
    FillPool(NewTemplate<qvTriArrayModel>(), "Multitri", trianglePool, [](qvTriArrayModel*) {});
}

void qvDecalPools::Clear() {
    // Only listed lumps are deleted; one that a caller has taken out is still the caller's to
    // delete or return.
    for (QV::Lump* lump : quadPool) delete lump;
    for (QV::Lump* lump : trianglePool) delete lump;
    quadPool.clear();
    trianglePool.clear();
    for (QV::Model* card : cards) card->Release();
    cards.clear();
}

// A lump must be returned only once per taking: the pool is not searched for it, and Clear deletes
// each entry. The lump is not detached from its parent here.
int qvDecalPools::ReturnQuadLump(QV::Lump* lump) {
    qvQuadArrayModel* quads = QuadsOf(lump);
    if (!quads) return 0;
    DropFirstMaterial(quads);
    // The texture coordinates survive the reset, so the random tiles given by CreateQuadPool serve
    // each later use, and the next splat is written to quad 0 again.
    quads->Reset();
    quadPool.push_back(lump);
    return 1;
}

void qvDecalPools::ReturnTriangleLump(QV::Lump* lump) {
    QV::Model* model = lump && lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
    if (!model) return;
    DropFirstMaterial(model);
    qv_ArrayModel_SetIndexCount(model, 0);
    trianglePool.push_back(lump);
}

void qvDecalPools::ReleaseTriangleLump(QV::Lump* lump) {
    if (!lump) return;
    lump->Detach();
    trianglePool.push_back(lump);
}

QV::Model* qvDecalPools::RandomCard() {
    if (cards.empty()) return nullptr;
    const qvDecalPools* pools = GetInstance();
    const int tileCount = pools ? pools->cardTiles.tileCount : cardTiles.tileCount;
    const int index = RandomIndex(tileCount);
    // The clamp covers a stock smaller than the tile count, as when a card could not be created:
    // with 16 tiles and 12 cards, indices 11 to 15 all give the last card.
    return cards[static_cast<std::size_t>(std::min(index, static_cast<int>(cards.size()) - 1))];
}

QV::Lump* qvDecalPools::PlaceCard(float size, const qvV3& position, const qvFaceList* hits) {
    const int count = hits ? hits->count : 0;
    if (count == 0 || cards.empty()) return nullptr;
    const qvFace* nearest = nullptr;
    float best = kCardSearchDistance;
    for (int i = 0; i < count; ++i) {
        const qvFace& face = *qv_FaceList_At(hits, i);
        const float d = qv_Triangle_PointDistance(face.vertices[0], face.vertices[1], face.vertices[2], position, nullptr);
        if (d < best) {
            best = d;
            nearest = &face;
        }
    }
    if (!nearest) return nullptr;
    const qvV3& n = nearest->normal;
    qvV3 p;
    // Drops the position onto the triangle's plane along the normal. With n = (0, 1, 0),
    // planeDistance 2 and position (5, 3, 1), the excess is 1 and p is (5, 2, 1).
    qv_V3_SubScaledTo(&p, position, n, qv_V3_Dot(n, position) - nearest->planeDistance);
    // The nearest triangle may be nearest only by its edge, with p beyond it on the plane; a card
    // there would hang over nothing. The small tolerance absorbs rounding.
    if (qv_Triangle_PointDistance(nearest->vertices[0], nearest->vertices[1], nearest->vertices[2], p, nullptr) > kCardOnTriangle) {
        return nullptr;
    }

    auto* lump = new QV::Lump("Decal");
    // The card model is shared, not cloned, so size, place and angle go into the lump's matrix and
    // the model itself must not be edited for one decal.
    lump->SetObject(RandomCard());
    // Lay the card's plane on the surface, facing away from it, keeping the lump's Y as near as it goes.
    qvM34 matrix = lump->localMatrix;
    qvV3 surfaceAway;
    qv_V3_ScaleTo(&surfaceAway, n, -1.0f);
    const qvV3 y = {matrix.m[1][0], matrix.m[1][1], matrix.m[1][2]};
    // Where the lump's Y is parallel to the normal the cross product vanishes and X falls back to
    // (1, 0, 0). For Y = (0, 1, 0) on a floor, yPrime then becomes (0, 0, 1).
    const qvV3 x = Normalised(qv_V3_CrossOf(y, surfaceAway), {1.0f, 0.0f, 0.0f});
    const qvV3 yPrime = qv_V3_CrossOf(surfaceAway, x);
    qvM33 axes = {{{x.x * size, x.y * size, x.z * size},
                   {yPrime.x, yPrime.y, yPrime.z},
                   {surfaceAway.x * size, surfaceAway.y * size, surfaceAway.z * size}}};
    // Dividing by 32768 keeps the angle below 360, so 0 is not drawn under two values; a draw of
    // 16384 gives 180.
    const float degrees = static_cast<float>(qv_RandomRaw()) * 360.0f / 32768.0f;
    qv_M33_PostRotateAxis(&axes, n, degrees);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) matrix.m[r][c] = axes.m[r][c];
    }
    qvV3 origin;
    qv_V3_AddScaledTo(&origin, p, n, kSplatLift);
    matrix.m[3][0] = origin.x;
    matrix.m[3][1] = origin.y;
    matrix.m[3][2] = origin.z;
    lump->MarkMatrixDirty();
    lump->SetMatrix(matrix);
    return lump;
}

QV::Lump* qvDecalPools::ScatterSplats(float size, float quadSize, qvV3* position, float pushDistance, QV::Lump* root,
                                      bool wallsOnly) {
    if (quadPool.empty() || !position) return nullptr;
    const float half = size * 0.5f;
    const qvBox box = {{position->x - half, position->y - half, position->z - half},
                       {position->x + half, position->y + half, position->z + half}};
    qvDecalHits hits(kDecalScatterHits);
    const int count = hits.Gather(root, box, nullptr, static_cast<std::uint32_t>(queryGroupA), static_cast<std::uint32_t>(queryGroupB));
    if (count == 0) return nullptr;
    if (pushDistance != 0.0f) {
        // Distances are all measured from the unmoved position, since the push is applied after
        // the loop. The mean normal is not brought to unit length: normals (0, 1, 0) and (1, 0, 0)
        // with pushDistance 0.5 move the position by (0.25, 0.25, 0), and opposite normals cancel.
        // The hits are not gathered again afterwards, and the position stays moved even when null
        // is returned.
        qvV3 sum{};
        int near = 0;
        for (int i = 0; i < count; ++i) {
            const qvFace& face = hits.At(i);
            if (qv_Triangle_PointDistance(face.vertices[0], face.vertices[1], face.vertices[2], *position, nullptr) < pushDistance) {
                qv_V3_Add(&sum, face.normal);
                ++near;
            }
        }
        if (near > 0) qv_V3_AddScaled(position, sum, pushDistance / static_cast<float>(near));
    }
    QV::Lump* lump = quadPool.back();
    quadPool.pop_back();
    const int placed = wallsOnly ? ScatterWallSplats(lump, hits.List(), *position, size)
                                 : ScatterSurfaceSplats(lump, hits.List(), *position, size, quadSize);
    qvQuadArrayModel* quads = QuadsOf(lump);
    if (placed == 0 || !quads) {
        // Goes back to the end it was taken from, so the pool's order is unchanged.
        quadPool.push_back(lump);
        return nullptr;
    }
    // The fillers write only positions and normals, so the bounds are set here, round the position
    // after any push.
    quads->boundCentre = *position;
    quads->boundRadius = half;
    quads->boundMin = {position->x - half, position->y - half, position->z - half};
    quads->boundMax = {position->x + half, position->y + half, position->z + half};
    lump->MarkMatrixDirty();
    return lump;
}

namespace {

// Up to `rays` random rays from origin, until `most` of them were used: place(hit) answers whether the
// hit made a splat. The model is marked for rebuilding first and refreshed at the end; the number used.
template <class Place>
int CastSplats(qvQuadArrayModel* quads, const qvFaceList* hits, const qvV3& origin, float size, int rays, int most, Place place) {
    MarkForRebuild(quads);
    int used = 0;
    for (int ray = 0; ray < rays && used < most; ++ray) {
        RayHit hit;
        // A miss uses up a ray but never reaches place, so the loop ends even where nothing can be
        // hit.
        if (CastRandomRay(hits, origin, size, &hit) && place(hit)) ++used;
    }
    qv_Model_FlushEdits(quads);
    return used;
}

}  // namespace

int qvDecalPools::ScatterWallSplats(QV::Lump* lump, const qvFaceList* hits, const qvV3& origin, float size) {
    qvQuadArrayModel* quads = QuadsOf(lump);
    if (!quads) return 0;
    return CastSplats(quads, hits, origin, size, kWallRays, kWallSplats, [quads](const RayHit& hit) {
        const qvV3& n = hit.face->normal;
        // Written as a negated comparison so that a NaN normal is refused too. The edge test looks
        // at the triangle's size only, not at whether the splat fits inside it.
        if (!(std::fabs(n.y) < kWallSteepness) || !qv_DecalFace_EdgesAtLeast(*hit.face, kWallSplatSide)) return false;
        // Up the wall, and across it.
        qvV3 up;
        // Removes the normal's share from the world's up direction. With |n.y| below 0.25 and a
        // unit normal, at least 0.96 of its length remains, so the direction is well defined.
        qv_V3_SubScaledTo(&up, {0.0f, 1.0f, 0.0f}, n, n.y);
        up = Normalised(up, {1.0f, 0.0f, 0.0f});
        qvV3 side = qv_V3_CrossOf(n, up);
        qv_V3_Scale(&side, kWallSplatSide);
        qvV3 top, topSide, bottomSide;
        qv_V3_AddScaledTo(&top, hit.point, up, kWallSplatSide);
        qv_V3_AddTo(&topSide, top, side);
        qv_V3_AddTo(&bottomSide, hit.point, side);
        // The corners must go round the outline, because the quad is drawn as triangles 0, 1, 2
        // and 0, 2, 3; two swapped corners would fold it. The hit point is the lower corner, from
        // which the splat reaches 3 up and 3 to one side.
        quads->AddQuad(top, topSide, bottomSide, hit.point, n);
        return true;
    });
}

int qvDecalPools::ScatterSurfaceSplats(QV::Lump* lump, const qvFaceList* hits, const qvV3& origin, float size, float quadSize) {
    qvQuadArrayModel* quads = QuadsOf(lump);
    if (!quads) return 0;
    return CastSplats(quads, hits, origin, size, kSurfaceRays, kSurfaceSplats, [&](const RayHit& hit) {
        // Farther splats are smaller. A used hit counts also when the model is already full.
        const float k = quadSize * (1.0f - hit.fraction * 0.5f);
        // k runs from quadSize at the origin to half of it at the ray's end: quadSize 2 at
        // fraction 0.5 gives 1.5.
        if (!qv_DecalFace_EdgesAtLeast(*hit.face, k)) return false;
        const qvV3& n = hit.face->normal;
        qvV3 away, inPlane;
        qv_V3_SubTo(&away, hit.point, origin);
        // The part of the ray that lies in the face sets the first diagonal, so splats point away
        // from the origin. It vanishes when the ray meets the face head on, hence the fallback
        // direction.
        qv_V3_SubScaledTo(&inPlane, away, n, qv_V3_Dot(n, away));
        const qvV3 x = Normalised(inPlane, {1.0f, 0.0f, 0.0f});
        qvV3 a, b = qv_V3_CrossOf(n, x);
        qv_V3_ScaleTo(&a, x, k);
        qv_V3_Scale(&b, k);
        // a and b are half diagonals, so k = 1.5 gives a square with diagonals of 3 and sides of
        // about 2.12.
        quads->AddQuadAround(hit.point, a, b, n);
        return true;
    });
}
