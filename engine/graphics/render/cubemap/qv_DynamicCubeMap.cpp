// Dynamic cube maps: faces, images, schedule, exclusion, environment indices and the per-frame update.
#include "engine/graphics/render/cubemap/qv_DynamicCubeMap.h"

#include <algorithm>
#include <set>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/jobs/qv_Jobs.h"

namespace {

// Half the face's field of view: tan 45 = 1, a quarter turn across.
constexpr float kFaceFov = 45.0f;
// Floor for the near plane, applied both at construction and in SetClipRange, so a requested near
// of 0 becomes 0.001.
constexpr float kSmallestNear = 0.001f;
constexpr const char* kMipTaskName = "Generate cubemap mipmap";

struct FaceTurn {
    char axis;
    float degrees;
};
// Indexed by face number, the same number that UpdateFaceCallback uses to choose where in the cube
// the picture is copied. Reordering the entries would put pictures on the wrong faces.
constexpr FaceTurn kFaceTurns[QV::kQvCubeFaces] = {{'Y', 90.0f}, {'Y', 270.0f}, {'X', 270.0f},
                                                  {'X', 90.0f}, {'Y', 0.0f},   {'Y', 180.0f}};

// The list holds plain pointers and owns nothing. The index set can be larger than the list,
// because an inert cube map takes an index without being listed.
struct Registry {
    std::vector<QV::DynamicCubeMap*> live;
    std::set<std::uint32_t> indices;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The lowest index from 1 that no live cube map holds, never the shared one.
std::uint32_t TakeIndex() {
    std::set<std::uint32_t>& used = TheRegistry().indices;
    // Indices given back by destroyed cube maps are reused: with 1, 2 and 4 taken, the search
    // yields 3, unless that is the shared index.
    std::uint32_t index = 1;
    while (index == QV::kQvSharedEnvironmentIndex || used.count(index)) ++index;
    used.insert(index);
    return index;
}

// Walks the root and everything below it, clearing before setting, so a bit passed in both masks
// ends up set. Bits outside the masks are kept, and a null root does nothing.
void ForEachInHierarchy(QV::Lump* root, std::uint32_t set, std::uint32_t clear) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) at->captureExclusion = (at->captureExclusion & ~clear) | set;
}

// The input is packed with alpha in the top byte, while the output order is red, green, blue,
// alpha: 0xFF336699 becomes 0.2, 0.4, 0.6, 1.0.
void FloatColour(std::uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
}

qvM34 FaceMatrix(int face) {
    qvM34 m;
    if (kFaceTurns[face].axis == 'X') qv_M34_SetRotateX(&m, kFaceTurns[face].degrees);
    else qv_M34_SetRotateY(&m, kFaceTurns[face].degrees);
    return m;
}

// The viewport's projection as a view takes it (row vectors, depth 0 .. w).
qvM44 FaceProjection(const QV::Viewport& viewport) {
    qvM34 rows;
    viewport.GetProjection(&rows);
    qvM44 p{};
    p.m[0][0] = rows.m[0][0];
    p.m[1][1] = rows.m[1][1];
    p.m[2][2] = rows.m[2][2];
    // Copies view depth into w for the perspective divide. The source matrix has only three
    // columns, so this term has to be supplied here.
    p.m[2][3] = 1.0f;
    p.m[3][2] = rows.m[3][2];
    return p;
}

// The task's own references keep both images while it waits in its queue.
struct GenerateMipmapTask {
    // The renderer is a plain pointer without a reference, so it must outlive the queued task.
    QV::Renderer* renderer;
    qvImage* cube;
    qvImage* target;
    // Gives back the two references taken in Update, so a submitted task must run exactly once.
    // Copying the task adds no references.
    void operator()() const {
        renderer->FilterCubeMap(cube, target);
        qv_Image_Release(cube);
        qv_Image_Release(target);
    }
};

}  // namespace

namespace QV {

// Runs as the face record's post-render step and copies the finished picture into the cube. The
// view's first target is preferred, with the captured face target as fallback. Every path returns
// true, including those where something is missing and nothing is copied.
bool UpdateFaceCallback(qvImage* cube, qvImage* target, int face, Renderer&, RenderContext& context) {
    Graphics::View* view = context.GetView();
    qvImage* source = view && view->GetTarget(0) ? view->GetTarget(0) : target;
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    if (!cube || !source || !processor) return true;
    qvGraphicsLockScope lock;
    processor->CopyImageRegion(cube, source, {0, static_cast<std::uint32_t>(face), 0}, {0, 0, 0});
    return true;
}

// The order of the steps matters. SetFaceSize returns at once while the first viewport is null, so
// the faces are built before the images. SetSchedule comes last and gives the period that Update
// needs before it renders anything. An early return leaves an inert object whose face pointers are
// null, which the setters and the destructor allow for.
DynamicCubeMap::DynamicCubeMap(const DynamicCubeMapDesc& desc) {
    // 1. The index first: an inert cube map holds one too.
    m_environmentIndex = TakeIndex();
    m_enabled = desc.enabled;
    // 2. Without what it needs it never renders.
    if (!desc.world || !desc.centreLump || desc.faceSize == 0 || desc.farClip == 0.0f) return;
    m_world = desc.world;
    // 3. The centre of the object's box in its own space.
    qvBox bounds{};
    Lump::GetHierarchyBounds(desc.centreLump, &bounds, nullptr);
    m_centre = qvV3{(bounds.min.x + bounds.max.x) * 0.5f, (bounds.min.y + bounds.max.y) * 0.5f, (bounds.min.z + bounds.max.z) * 0.5f};
    // 4. The faces: turned camera lumps, their viewports and values.
    for (int i = 0; i < kQvCubeFaces; ++i) {
        const qvM34 turn = FaceMatrix(i);
        Lump* lump = Lump::CreateCamera(&turn, kFaceFov);
        lump->flags |= Lump::WORLD_ABSOLUTE;
        // Leaves the world matrix to be computed by PrepareFaceRecord, which refreshes it only
        // when the dirty flag is set.
        lump->MarkMatrixDirty();
        m_faceLumps[static_cast<std::size_t>(i)] = lump;
        auto viewport = std::make_unique<Viewport>();
        Viewport::Description setup;
        setup.camera = lump;
        viewport->Setup(setup);
        // An empty or reversed range is ignored and the viewport keeps the one it has.
        if (desc.nearClip < desc.farClip) viewport->SetNearFar(std::max(desc.nearClip, kSmallestNear), desc.farClip);
        m_faceViewports[static_cast<std::size_t>(i)] = std::move(viewport);
        DynamicCubeMapFaceValues& values = m_faceValues[static_cast<std::size_t>(i)];
        values.value = kQvCubeFaceValueBase + i;
        values.mode = kQvCubeFaceMode;
        values.flags = kQvCubeFaceFlags;
        // Only a starting value: ApplyToFaces, called just after the loop, replaces it with the
        // description's setting.
        values.enabled = 1;
    }
    ApplyToFaces(desc);
    // 5. Images and views, the list, the exclusion and the schedule.
    SetFaceSize(desc.faceSize, desc.hdr != 0);
    // Only a cube map that passed the checks above is listed, so qv_DynamicCubeMaps_UpdateAll
    // never visits an inert one.
    TheRegistry().live.push_back(this);
    SetExcludedLump(desc.centreLump);
    SetSchedule(desc.facePhases);
}

void DynamicCubeMap::ApplyToFaces(const DynamicCubeMapDesc& desc) {
    for (DynamicCubeMapFaceValues& values : m_faceValues) {
        // Zero means "keep the present flags" here, unlike in SetRenderFlags, which stores zero as
        // given.
        if (desc.renderFlags) values.renderFlags = desc.renderFlags;
        values.enabled = desc.enabled;
        FloatColour(desc.clearColour, values.colour);
        values.flags = desc.clearEnabled ? (values.flags | kQvCubeFaceClearFlag) : (values.flags & ~kQvCubeFaceClearFlag);
        values.valueA = desc.viewportValueA;
        values.valueB = desc.viewportValueB;
        values.backgroundColour = desc.backgroundColour;
    }
    // The record takes the packed colour, while the face values above hold the same colour as four
    // floats.
    for (int i = 0; i < kQvCubeFaces; ++i) m_faceRecords[static_cast<std::size_t>(i)].clearColour = desc.clearColour;
    if (m_world) m_world->SetColour(desc.worldColour);
}

DynamicCubeMap::~DynamicCubeMap() {
    // Takes the exclusion bit off the object's hierarchy while this cube map still knows it. The
    // excluded lump must therefore still exist here, or have been replaced by null earlier.
    SetExcludedLump(nullptr);
    Registry& registry = TheRegistry();
    std::erase(registry.live, this);
    for (int i = 0; i < kQvCubeFaces; ++i) {
        // The viewport refers to the lump as its camera, so it goes first. The views go before the
        // face target they were made over is released.
        m_faceViewports[static_cast<std::size_t>(i)].reset();
        delete m_faceLumps[static_cast<std::size_t>(i)];
        m_faceLumps[static_cast<std::size_t>(i)] = nullptr;
        m_faceViews[static_cast<std::size_t>(i)].reset();
    }
    if (m_cubeImage) qv_Image_Release(m_cubeImage);
    if (m_faceTarget) qv_Image_Release(m_faceTarget);
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        // The renderer's entry is cleared before the index is given back, so a later cube map that
        // takes the same index does not find the old image there. Without a graphic system or
        // renderer there is nothing to clear.
        if (Renderer* renderer = use ? qv_GetRenderer() : nullptr) renderer->SetEnvironmentImage(m_environmentIndex, nullptr);
    }
    registry.indices.erase(m_environmentIndex);
}

void DynamicCubeMap::SetFaceSize(std::uint32_t size, bool hdr) {
    // Covers both an inert cube map, which has no viewports, and a size already in use. The width
    // compared is the one the loop below stores through Setup.
    if (!m_faceViewports[0] || size == m_faceViewports[0]->GetWidth()) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    // 1 and 2. The cube and the face target afresh (null when they cannot be made).
    if (m_cubeImage) qv_Image_Release(m_cubeImage);
    m_cubeImage = qv_Image_Create(static_cast<int>(size), static_cast<int>(size), hdr ? kQvCubeFormatHdr : kQvCubeFormatLdr,
                                  kQvCubeImageFlags, "dynamic_cube_map", nullptr);
    if (m_faceTarget) qv_Image_Release(m_faceTarget);
    m_faceTarget = qv_Image_Create(static_cast<int>(size), static_cast<int>(size), hdr ? kQvCubeFormatHdr : kQvCubeFormatLdr,
                                   kQvCubeTargetFlags, "dynamic_cube_map_rt", nullptr);
    m_size = size;
    // 3. Each face's rectangle, view and copy.
    Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    for (int i = 0; i < kQvCubeFaces; ++i) {
        Viewport& viewport = *m_faceViewports[static_cast<std::size_t>(i)];
        // A fresh description is filled in for every face, so the camera has to be named again
        // along with the new size.
        Viewport::Description setup;
        setup.width = size;
        setup.height = size;
        setup.camera = m_faceLumps[static_cast<std::size_t>(i)];
        viewport.Setup(setup);
        m_faceViews[static_cast<std::size_t>(i)] = std::make_unique<Graphics::View>(device, m_faceTarget, nullptr);
        Graphics::ViewRecord& record = m_faceRecords[static_cast<std::size_t>(i)];
        // Assigning the new view destroyed the old one, so the record's plain pointer must be
        // renewed in the same pass.
        record.view = m_faceViews[static_cast<std::size_t>(i)].get();
        qvImage* cube = m_cubeImage;
        qvImage* target = m_faceTarget;
        // The callback captures the image pointers by value and holds no references. It is valid
        // only as long as these images are, which is why it is rebuilt whenever they are replaced.
        record.postRender = [cube, target, i](Renderer& renderer, RenderContext& context) {
            UpdateFaceCallback(cube, target, i, renderer, context);
        };
    }
    // 4. The cube as the renderer's environment image of this cube map.
    if (Renderer* renderer = use ? qv_GetRenderer() : nullptr) renderer->SetEnvironmentImage(m_environmentIndex, m_cubeImage);
}

// A face is rendered when the cursor equals its phase, and the cursor runs from 0 to the highest
// phase. Phases 0, 0, 1, 1, 2, 2 give a period of 3 with two faces per update; six zeros render
// every face each time. A negative phase never matches, so that face is left out. The period is at
// least 1, and a new schedule starts again from step 0.
void DynamicCubeMap::SetSchedule(const std::int32_t phases[kQvCubeFaces]) {
    std::int32_t highest = 0;
    for (int i = 0; i < kQvCubeFaces; ++i) {
        m_phases[static_cast<std::size_t>(i)] = phases[i];
        highest = std::max(highest, phases[i]);
    }
    m_period = highest + 1;
    m_cursor = 0;
}

// The old hierarchy is cleared before the new one is marked, so passing the same lump again, or
// one that overlaps it, still leaves the bit set. Null only clears. The lump is also the one
// FollowLump tracks.
void DynamicCubeMap::SetExcludedLump(Lump* lump) {
    if (m_excludedLump) ForEachInHierarchy(m_excludedLump, 0, kQvCubeMapExclusionBit);
    m_excludedLump = lump;
    if (m_excludedLump) ForEachInHierarchy(m_excludedLump, kQvCubeMapExclusionBit, 0);
}

void DynamicCubeMap::SetEnabled(bool enabled) {
    // Kept in two places: PrepareFaceRecord renders a face only when both this flag and the face's
    // own are set.
    m_enabled = enabled ? 1 : 0;
    for (DynamicCubeMapFaceValues& values : m_faceValues) values.enabled = m_enabled;
}

void DynamicCubeMap::SetClipRange(float nearClip, float farClip) {
    // Written as a negated comparison so that a NaN in either argument is rejected too.
    if (!(nearClip < farClip)) return;
    for (auto& viewport : m_faceViewports)
        if (viewport) viewport->SetNearFar(std::max(nearClip, kSmallestNear), farClip);
}

void DynamicCubeMap::SetClearEnabled(bool enabled) {
    // Touches only the clear bit. The change reaches a face's record the next time
    // PrepareFaceRecord runs for it.
    for (DynamicCubeMapFaceValues& values : m_faceValues)
        values.flags = enabled ? (values.flags | kQvCubeFaceClearFlag) : (values.flags & ~kQvCubeFaceClearFlag);
}

void DynamicCubeMap::SetWorldColour(std::uint32_t colour) {
    if (m_world) m_world->SetColour(colour);
}

void DynamicCubeMap::SetViewportValueA(float value) {
    for (DynamicCubeMapFaceValues& values : m_faceValues) values.valueA = value;
}

void DynamicCubeMap::SetViewportValueB(float value) {
    for (DynamicCubeMapFaceValues& values : m_faceValues) values.valueB = value;
}

void DynamicCubeMap::SetRenderFlags(std::uint32_t flags) {
    for (DynamicCubeMapFaceValues& values : m_faceValues) values.renderFlags = flags;
}

void DynamicCubeMap::SetViewportParameters(const DynamicCubeMapFaceValues& parameters) {
    for (int i = 0; i < kQvCubeFaces; ++i) {
        DynamicCubeMapFaceValues& values = m_faceValues[static_cast<std::size_t>(i)];
        values = parameters;
    }
}

// Moves the face cameras without turning them, so the cube stays aligned to its fixed directions
// however the object rotates. Update does not call this itself.
void DynamicCubeMap::FollowLump() {
    if (!m_excludedLump) return;
    qvM34 world;
    m_excludedLump->GetWorldMatrix(&world);
    const qvV3 at{m_centre.x + world.m[3][0], m_centre.y + world.m[3][1], m_centre.z + world.m[3][2]};
    for (Lump* lump : m_faceLumps)
        if (lump) lump->SetPosition(at);
}

void DynamicCubeMap::PrepareFaceRecord(int face) {
    const auto i = static_cast<std::size_t>(face);
    Graphics::ViewRecord& record = m_faceRecords[i];
    const DynamicCubeMapFaceValues& values = m_faceValues[i];
    Lump* lump = m_faceLumps[i];
    record.enabled = m_enabled && values.enabled;
    record.classification = values.value;
    // Only these two bits pass into the record; other bits in the face's flags stay behind.
    record.flags = values.flags & (Graphics::kQvViewRecordClear | Graphics::kQvViewRecordKeepCapture);
    record.camera = lump;
    record.world = m_world;
    // The same bit that SetExcludedLump puts on the object's hierarchy, which ties the record to
    // the lumps it should leave out.
    record.captureExclusion = kQvCubeMapExclusionBit;
    // Must come before SetCamera, which reads the world matrix directly and would otherwise get
    // the previous position.
    if (lump && (lump->flags & Lump::WORLD_DIRTY)) lump->UpdateWorldMatrix();
    if (record.view && lump) record.view->SetCamera(FaceProjection(*m_faceViewports[i]), lump->worldMatrix);
}

void DynamicCubeMap::Update(Renderer& renderer) {
    m_lastRendered = 0;
    if (m_period == 0) return;
    // 1. The faces of this step of the schedule.
    for (int i = 0; i < kQvCubeFaces; ++i) {
        if (m_phases[static_cast<std::size_t>(i)] != m_cursor) continue;
        PrepareFaceRecord(i);
        // Bit i stands for face i, so a step with faces 4 and 5 gives 0x30. The bit is set before
        // the enabled test and thus marks the faces that were due.
        m_lastRendered |= 1u << i;
        Graphics::ViewRecord& record = m_faceRecords[static_cast<std::size_t>(i)];
        if (record.enabled) qv_Graphics_RenderView(renderer, record);
    }
    // 2. The cube's levels filtered after the faces' copies, with the task's own image references.
    if (m_cubeImage && m_faceTarget && qv_Image_TryAddRef(m_cubeImage)) {
        // Both references are needed before the task may be queued. If the second cannot be had,
        // the first is given back below, otherwise the cube image would never be freed.
        if (qv_Image_TryAddRef(m_faceTarget)) {
            qv_Jobs_SubmitFrame(GenerateMipmapTask{&renderer, m_cubeImage, m_faceTarget}, kMipTaskName);
            ++m_mipTasks;
        } else {
            qv_Image_Release(m_cubeImage);
        }
    }
    // 3. The next step.
    m_cursor = (m_cursor + 1) % m_period;
}

}  // namespace QV

// Returns the registry's own list, not a copy, so creating or destroying a cube map while
// iterating over it invalidates the iteration.
const std::vector<QV::DynamicCubeMap*>& qv_DynamicCubeMaps_GetLive() { return TheRegistry().live; }

// One call advances each listed cube map by one step of its own schedule, so cube maps with
// different periods run independently.
void qv_DynamicCubeMaps_UpdateAll(QV::Renderer& renderer) {
    // A copy: a cube map's update never makes or destroys cube maps, but the list must not move under it.
    const std::vector<QV::DynamicCubeMap*> live = TheRegistry().live;
    for (QV::DynamicCubeMap* cube : live) cube->Update(renderer);
}
