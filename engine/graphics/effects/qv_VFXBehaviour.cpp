/*
 * Implements one particle behaviour of an effect: scripts read and write its parameters by name
 * through Get and Set, and DumpText writes the parameters out as text. Set stores a value straight
 * away, but changes that others must react to, such as the particle maximum, the lumps or the
 * secondary effect, are queued under a lock. RebakeTimelines later hands that queue to the
 * dependency listener, bakes the timelines marked dirty and sums gravity and wind into one force
 * vector. The emitter shape holds a mesh reference and its triangle areas, computed when the mesh
 * is assigned so that later readers find them ready. A process-wide detail level, clamped to 1..6,
 * scales the particle counts.
 */
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXScriptObjects.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"

#include <atomic>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXParameterKeys.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/scripting/binding/qv_LuaVariadicBinding.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace {

// The particle scale of detail levels 1 to 6.
constexpr float kParticleScaleOfLevel[6] = {0.6f, 0.6f, 0.8f, 1.0f, 1.0f, 1.0f};
// Level 4 reads index 3 of the scale table, 1.0, so particle counts are not reduced until a lower
// level is set.
constexpr int kDefaultDetailLevel = 4;
// Only qv_VFX_SetDetailLevel stores here, after clamping, so a reader can use level - 1 as a table
// index without a check. Relaxed order is enough because no other data is published through this
// value.
std::atomic<int> g_detailLevel{kDefaultDetailLevel};

// The dimensions each shape kind starts with (cuboid 3, hollow cuboid 6, sphere and ring 2).
std::uint32_t DimensionsOfShape(std::uint32_t kind) {
    switch (kind) {
        case QV::kVFXShapeCuboid:
            return 3;
        case QV::kVFXShapeHollowCuboid:
            return 6;
        case QV::kVFXShapeSphere:
        case QV::kVFXShapeRing:
            return 2;
        default:
            // Zero tells SetEmitterShapeKind that the kind has no starting dimensions of its own.
            return 0;
    }
}

// The flag-word bit a plain boolean parameter stands for (0 for the others).
std::uint32_t FlagOfParameter(VFXParameter parameter) {
    switch (parameter) {
        case VFXParameter::UseWorldSpace:
            return QV::kVFXBehaviourUseWorldSpace;
        case VFXParameter::FaceCamera:
            return QV::kVFXBehaviourFaceCamera;
        case VFXParameter::UseRotation:
            return QV::kVFXBehaviourUseRotation;
        case VFXParameter::FaceDirection:
            return QV::kVFXBehaviourFaceDirection;
        case VFXParameter::Sparkify:
            return QV::kVFXBehaviourSparkify;
        case VFXParameter::InheritParentShape:
            return QV::kVFXBehaviourInheritParentShape;
        case VFXParameter::AreaRespecter:
            return QV::kVFXBehaviourAreaRespecter;
        // A boolean whose change needs more than its bit, such as soft_particles or post_sort,
        // must stay out of this list. Set returns as soon as it has stored a bit found here, so
        // the parameter's own case would not run.
        default:
            return 0;
    }
}

// These bits live in the 8-bit emitterShape.flags, not in the behaviour's flag word, hence the
// separate lookup. As above, 0 means that the caller goes on to its switch.
std::uint8_t ShapeFlagOfParameter(VFXParameter parameter) {
    switch (parameter) {
        case VFXParameter::Conify:
            return QV::kVFXShapeConify;
        case VFXParameter::Implode:
            return QV::kVFXShapeImplode;
        case VFXParameter::Explode:
            return QV::kVFXShapeExplode;
        case VFXParameter::UseMeshNormals:
            return QV::kVFXShapeUseMeshNormals;
        default:
            return 0;
    }
}

// Views a timeline as its bare list of keys, which is the type the script stack's collection calls
// are given. It is a reference to the same object, so keys read through it land in the timeline
// itself.
template <class T>
QV::CLuaCollection<VFXKeyframe<T>>& KeysOf(TimelineProperty<T>& timeline) {
    return timeline;
}

// The dump's text helpers.
class DumpWriter {
public:
    void Line(const char* name, const std::string& value) {
        m_text += '\n';
        m_text += name;
        m_text += " = ";
        m_text += value;
    }
    void Quoted(const char* name, const std::string& value) { Line(name, "'" + value + "'"); }
    void Integer(const char* name, long long value) { Line(name, Format("%lld", value)); }
    // The value is widened to double because that is what a variadic %f takes. Three decimals are
    // printed, so 0.5 becomes 0.500.
    void Number(const char* name, float value) { Line(name, Format("%3.3f", static_cast<double>(value))); }
    void Bool(const char* name, bool value) { Line(name, value ? "true" : "false"); }
    template <class T>
    void Timeline(const char* name, const TimelineKeys<T>& timeline) {
        std::string text = "{";
        timeline.AppendKeysText(text);
        text += '}';
        Line(name, text);
    }
    template <class T>
    void Collection(const char* name, const QV::CLuaCollection<T>& collection) {
        std::string text = "{";
        collection.WriteItemsText(text);
        text += '}';
        Line(name, text);
    }
    void Timelines(const char* name, const QV::CLuaCollection<TimelineProperty<float>>& list) {
        // Elements are numbered from 1, as Lua indexes them: the two aspect ratio timelines come
        // out as aspect_ratio[1] and aspect_ratio[2].
        for (std::uint32_t i = 0; i < list.count(); ++i) {
            const std::string numbered = Format("%s[%u]", name, i + 1);
            Timeline(numbered.c_str(), list[i]);
        }
    }
    // Meant for short pieces only: vsnprintf cuts the result at 255 characters. Text of open
    // length, such as key lists and names, goes through Line as a std::string instead.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        char buffer[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return buffer;
    }
    // The text starts with a line feed and its last line has none.
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace

void qv_VFX_SetDetailLevel(int level) {
    if (level < 1 || level > 6) {
        // A level out of the tables' range is taken to the nearest end; each rejected value is told once.
        std::atomic<int>& told = qv_VFX_Globals().rejectedDetailLevel;
        // The exchange stores the rejected level and returns the one before it, so threads that
        // pass the same bad level together still log it once. Only the latest rejected value is
        // remembered: after a 0, another 0 is silent, while a 9 logs again.
        if (told.exchange(level, std::memory_order_relaxed) != level)
            qv_Log("VFX detail level %d is outside 1..6; using %d.", level, level < 1 ? 1 : 6);
        // Below the range becomes 1 and above it becomes 6, so 0 is stored as 1 and 9 as 6.
        level = level < 1 ? 1 : 6;
    }
    g_detailLevel.store(level, std::memory_order_relaxed);
}

int qv_VFX_GetDetailLevel() { return g_detailLevel.load(std::memory_order_relaxed); }

// Get pushes collections of these element types to scripts, so their classes have to be registered
// on a state before a script there reads such a parameter.
void qv_VFX_RegisterBehaviourClasses(lua_State* L) {
    QV::CLuaCollection<VFXKeyframe<float>>::LuaRegister(L);
    QV::CLuaCollection<VFXKeyframe<int>>::LuaRegister(L);
    QV::CLuaCollection<VFXKeyframe<vfxColour>>::LuaRegister(L);
    QV::CLuaCollection<TimelineProperty<float>>::LuaRegister(L);
    QV::CLuaCollection<float>::LuaRegister(L);
    qv_VFX_RegisterKeyframeClasses(L);
    QV::CLuaCollection<QV::VFXModifierChannel>::LuaRegister(L);
    qv_VFX_RegisterModifierClasses(L);
    qv_VFX_RegisterEffectClasses(L);
    // The record classes (also type entries, which the effects' start-up registers again on the shared
    // state): a behaviour's lump list and its records, the attractor references, the conversion tables.
    VFXLumpRecord::LuaRegister(L);
    QV::LuaNamedVector::LuaRegister(L);
    QV::CLuaCollection<VFXLumpRecord>::LuaRegister(L);
    QV::VFXConversionTable::LuaRegister(L);
}

// Level 3 reads index 2 and gives 0.8. The index stays within 0..5 because the stored level is
// already clamped.
float qv_VFX_GetParticleScale() { return kParticleScaleOfLevel[qv_VFX_GetDetailLevel() - 1]; }

namespace QV {

// The force pointers start at the object's own vectors, so RebakeTimelines can add them before a
// script has set apply_gravity or apply_wind. These pointers and the callbacks below hold this
// object's address, so it must not be moved or copied member by member. A null name is kept as
// empty text.
VFXBehaviour::VFXBehaviour(const char* name)
    : gravitySource(&localGravity),
      windSource(&localWind),
      m_nameHash(qv_String_Crc32OrZero(name)),
      m_name(name ? name : "") {
    qv_VFX_InitScriptNames();
    initialRotation.Reset();
    // The element counts are fixed here: two aspect ratios starting at 1, and three accelerations
    // and three spin rates starting at 0. Set has no case that replaces aspect_ratio or spin_rate,
    // so scripts work on these very elements.
    aspectRatio.Resize(2, TimelineProperty<float>(1.0f));
    particleAcceleration.Resize(3, TimelineProperty<float>(0.0f));
    spinRate.Resize(3, TimelineProperty<float>(0.0f));
    // Every entry read from a script table starts as a copy of the template and keeps its callback, so an
    // edit of one entry re-signs the list as well as a replacement of the whole list does.
    lumps.defaultValue = qv_VFX_LumpTemplate();
    lumps.defaultValue.SetListener(new TDelegate0<VFXBehaviour, void>(this, &VFXBehaviour::RecomputeLumpSignature));
    lumps.defaultValue.SetNotifier(new TDelegate2<VFXBehaviour, void, unsigned int*, void*>(
        this, &VFXBehaviour::OnLumpEntryChanged));
    lumps.SetListener(new TDelegate0<VFXBehaviour, void>(this, &VFXBehaviour::RecomputeLumpSignature));
}

std::uint32_t VFXBehaviour::GetVertexFormat() const {
    // The material's normals are tested first, so a behaviour with both normals and a flip book
    // gets the format with normals. GetMaterial must yield a material here, since its flags are
    // read directly.
    if (resources.GetMaterial()->mFlags & kMaterialFlag_ParticleNormals) return kVFXVertexFormatWithNormal;
    if (flags & kVFXBehaviourUseFlipBook) return kVFXVertexFormatFlipBook;
    return kVFXVertexFormatPlain;
}

VFXBehaviour::~VFXBehaviour() = default;

// ---- Dependencies ---------------------------------------------------------------------------------------

void VFXBehaviour::SetDependencyListener(Listener* listener) { m_listener.reset(listener); }

// Each kind is held at most once, in the order of first request, so several changes of one kind
// before a rebake lead to a single listener call. The lock guards the list against RebakeTimelines
// and PendingDependencies.
void VFXBehaviour::QueueDependency(BehaviourDependencyProperty kind) {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    for (BehaviourDependencyProperty queued : m_pending) {
        if (queued == kind) return;
    }
    m_pending.push_back(kind);
}

// Returns a copy, so the caller can walk it after the lock is gone while other calls go on
// queueing.
std::vector<BehaviourDependencyProperty> VFXBehaviour::PendingDependencies() const {
    std::lock_guard<std::mutex> hold(m_pendingLock);
    return m_pending;
}

// Runs the queued dependencies before baking, so timelines that the listener marks dirty are baked
// in the same call. With no listener the queue is left alone and waits until one is set.
void VFXBehaviour::RebakeTimelines() {
    if (m_listener) {
        std::vector<BehaviourDependencyProperty> kinds;
        {
            // The lock covers only the swap. The listener runs after it is released because
            // QueueDependency takes the same mutex, which is not recursive: a listener that queues
            // again would otherwise block on its own thread.
            std::lock_guard<std::mutex> hold(m_pendingLock);
            kinds.swap(m_pending);
        }
        // The listener may queue again (a resize that changes the lumps): those wait for the next frame.
        for (BehaviourDependencyProperty& kind : kinds) m_listener->InvokeTwo(this, &kind);
    }
    // Baking is skipped for a timeline that has not changed since it was last baked, which keeps
    // the call cheap when no script has touched the behaviour.
    const auto bake = [](TimelineProperty<float>& timeline) {
        if (timeline.dirty) timeline.Bake();
    };
    bake(dragFactor);
    bake(particleSize);
    bake(emitRate);
    bake(emitSpeed);
    for (TimelineProperty<float>& timeline : aspectRatio) bake(timeline);
    for (TimelineProperty<float>& timeline : particleAcceleration) bake(timeline);
    for (TimelineProperty<float>& timeline : spinRate) bake(timeline);
    if (particleAlpha.dirty) particleAlpha.Bake();
    // Summed on every call, not only after a change, because the sources may point into the shared
    // "forces" group, whose values can change without a Set on this behaviour. Gravity (0, -10, 0)
    // with wind (2, 0, 0) gives (2, -10, 0).
    forceVector = qvV3{gravitySource->x + windSource->x, gravitySource->y + windSource->y,
                       gravitySource->z + windSource->z};
}

// ---- Derived values -------------------------------------------------------------------------------------

std::uint32_t VFXBehaviour::GetEffectiveMaxParticles(bool fullDetail) const {
    // Starts from the script's limit, which Set has already held to kVFXMaxParticles.
    std::uint32_t n = maxParticles;
    // A non-zero signature means that the lump list has at least one name. The lower lump limit is
    // applied before the detail scale and holds at full detail too.
    if (lumpSignature != 0 && n > kVFXMaxLumpParticles) n = kVFXMaxLumpParticles;
    const float scale = fullDetail ? 1.0f : qv_VFX_GetParticleScale();
    // Adding 0.5 before floor rounds to the nearest whole number: 101 particles at scale 0.6 give
    // 60.6, then 61.1, and so 61.
    return static_cast<std::uint32_t>(std::floor(static_cast<float>(n) * scale + 0.5f));
}

// Builds one number that stands for the whole lump list: the names are joined in list order and
// hashed, and the weights are added up and mixed in by XOR. Entries "a" with weight 2 and "b" with
// weight 3 give the CRC of "ab" XOR 5. It serves as callback for the list and its entries, and Set
// calls it directly as well.
void VFXBehaviour::RecomputeLumpSignature() {
    std::string names;
    std::uint32_t sum = 0;  // the signed sum, kept in unsigned arithmetic so that it wraps defined
    for (const VFXLumpRecord& entry : lumps) {
        // A record need not carry both fields: Find returns null for a missing one, and that part
        // then adds nothing.
        if (const std::string* name = entry.Find<0>()) names += *name;
        if (const unsigned int* weight = entry.Find<1>()) sum += *weight;
    }
    // Without a name the signature is forced to 0 whatever the weights are, because
    // GetEffectiveMaxParticles takes 0 to mean that there are no lumps.
    lumpSignature = names.empty() ? 0u : (sum ^ qv_String_Crc32OrZero(names.c_str()));
    // Queued on each recompute without comparing the old and new signatures, so the listener also
    // hears of edits that leave the number as it was.
    QueueDependency(kBehaviourDependencyLumps);
}

const VFXEmitterShape& VFXBehaviour::GetEmitterShape(VFXEmitterShape* const* inherited,
                                                     std::uint32_t component) const {
    // The parent's shape is used only if the flag is set, the array is given and its slot for this
    // component is filled; otherwise the behaviour falls back to its own. When an array is given,
    // component must lie inside it.
    if ((flags & kVFXBehaviourInheritParentShape) && inherited && inherited[component]) return *inherited[component];
    return emitterShape;
}

// Points source back at the behaviour's own vector first, so switching the force off, or on
// without a usable group, leaves no old pointer into the shared values.
void VFXBehaviour::ApplyForceSource(bool on, const char* name, const qvV3*& source, const qvV3& local) {
    source = &local;
    if (!on) return;
    // A missing "forces" group is no error: the component then feels no force.
    auto* forces = dynamic_cast<CLuaGlobalProperties<qvV3>*>(qv_LoadOptionalLuaGlobalProperty("forces"));
    // The address is kept, not the value, so later changes to the global force reach the behaviour
    // at its next RebakeTimelines. The lookup happens only here: a "forces" group that appears
    // after the script has set the flag is not picked up until the flag is set again.
    if (forces) source = forces->FindValue(name);
}

void VFXBehaviour::SetEmitterShapeKind(std::uint32_t kind) {
    // Stored before the mesh branch because SetEmitterMesh loads a model only when the kind is
    // already mesh.
    emitterShape.kind = kind;
    if (kind == kVFXShapeMesh) {
        // A mesh name set earlier is loaded now. The copy keeps the argument apart from meshName,
        // which SetEmitterMesh assigns to.
        SetEmitterMesh(std::string(emitterShape.meshName));
        return;
    }
    const std::uint32_t dimensions = DimensionsOfShape(kind);
    // Kinds without an entry in DimensionsOfShape keep the dimensions list they had.
    if (dimensions == 0) return;
    // Clearing before resizing drops the old kind's values. Going from cuboid to hollow cuboid
    // yields six fresh entries, not three old ones and three new.
    emitterShape.dimensions.Clear();
    emitterShape.dimensions.Resize(dimensions);
    // The working values run parallel to dimensions, so the two must keep the same length. The
    // EmitterDimensions case in Set does the same after reading a table.
    emitterShape.working.assign(dimensions, 0.0f);
}

void VFXBehaviour::SetEmitterMesh(const std::string& name) {
    // The name is stored even while the shape is of another kind. A script may therefore set
    // emitter_mesh and emitter_shape in either order, and whichever comes second triggers the
    // load.
    emitterShape.meshName = name;
    if (emitterShape.kind != kVFXShapeMesh || name.empty()) return;
    // A model that does not load leaves the mesh and its sampling data as they were.
    LumpContext context;
    context.vfxSetting = qv_VFX_GetLoadSetting();
    // The loaded reference passes to the shape, which releases it when the mesh is replaced or the
    // shape is destroyed. It must not be released here as well.
    if (Model* model = qv_Model_Load(name.c_str(), &context)) emitterShape.SetMesh(model);
}

VFXEmitterShape::~VFXEmitterShape() {
    if (mesh) mesh->Release();
}

// Takes over one reference to the model and adds none. The old mesh is released first, so passing
// the current mesh again needs a further reference of its own.
void VFXEmitterShape::SetMesh(Model* model) {
    if (mesh) mesh->Release();
    mesh = model;
    // The table is built with the first mesh and then reused, so later meshes go through Reset.
    if (!triangles) {
        triangles = std::make_unique<VFXTriangleAreaTable>();
        triangles->Build(model);
    } else {
        triangles->Reset(model);
    }
    // Here, on the thread that assigns the mesh: the update jobs only read the areas.
    triangles->ComputeAreas();
    // Model files are outside input: faces that index past the positions keep area 0 and are never drawn.
    std::int32_t outside = 0;
    // Valid indices run from 0 to positionCount - 1: with 100 positions, an index of 100 is
    // already outside. A face counts once however many of its corners are out of range.
    for (std::int32_t i = 0; i < triangles->count; ++i) {
        const std::uint32_t* corner = triangles->triangles[i].vertices;
        if (corner[0] >= triangles->positionCount || corner[1] >= triangles->positionCount ||
            corner[2] >= triangles->positionCount)
            ++outside;
    }
    if (outside > 0)
        qv_Log("Emitter mesh '%s': %d of its %d faces index past its %zu vertices and are never emitted from.",
               model ? model->GetName() : "", outside, triangles->count, triangles->positionCount);
}

// ---- Script access --------------------------------------------------------------------------------------

int VFXBehaviour::Get(CLuaStack& stack) {
    // Returns one value to the script in every case; an unknown parameter name gives nil and
    // raises no error.
    std::string key;
    stack.get_textAsString(key);
    VFXParameter parameter;
    if (!qv_VFX_FindParameter(key.c_str(), parameter)) {
        stack.return_nil();
        return 1;
    }
    // Plain flags are answered from the two lookup functions, so those parameters need no case in
    // the switch below. A result of 0 falls through to the next test.
    if (const std::uint32_t bit = FlagOfParameter(parameter)) {
        stack.push_qvBool((flags & bit) != 0);
        return 1;
    }
    if (const std::uint8_t bit = ShapeFlagOfParameter(parameter)) {
        stack.push_qvBool((emitterShape.flags & bit) != 0);
        return 1;
    }
    switch (parameter) {
        case VFXParameter::Image:
            stack.push_qvString(resources.image);
            break;
        case VFXParameter::Lump:
            // The behaviour's own list is pushed by address, as are the other collections below,
            // so a script that edits an element edits this behaviour. The list must therefore
            // outlive the script's use of it.
            qv_Lua_PushCollection(stack, &lumps);
            break;
        case VFXParameter::Material:
            stack.push_qvString(resources.material);
            break;
        case VFXParameter::BlendMode:
            stack.push_qvText(qv_VFX_BlendModeName(resources.blendMode));
            break;
        case VFXParameter::MaxParticles:
            stack.push_qvU32(maxParticles);
            break;
        case VFXParameter::EmitRate:
            qv_Lua_PushCollection(stack, &KeysOf(emitRate));
            break;
        case VFXParameter::EmitSpeed:
            qv_Lua_PushCollection(stack, &KeysOf(emitSpeed));
            break;
        case VFXParameter::LoopCount:
            stack.push_qvS32(loopCount);
            break;
        case VFXParameter::LoopDuration:
            stack.push_qvScalar(loopDuration);
            break;
        case VFXParameter::ParticleLife:
            stack.push_qvScalar(particleLife);
            break;
        case VFXParameter::ParticleLifeVariation:
            stack.push_qvScalar(particleLifeVariation);
            break;
        case VFXParameter::ParticleSize:
            qv_Lua_PushCollection(stack, &KeysOf(particleSize));
            break;
        case VFXParameter::AspectRatio:
            qv_Lua_PushCollection(stack, &aspectRatio);
            break;
        case VFXParameter::ParticleRgb:
            qv_Lua_PushCollection(stack, &KeysOf(particleColour));
            break;
        case VFXParameter::ParticleAlpha:
            qv_Lua_PushCollection(stack, &KeysOf(particleAlpha));
            break;
        case VFXParameter::SoftParticles:
            stack.push_qvBool((flags & kVFXBehaviourSoftParticles) != 0);
            break;
        case VFXParameter::LitParticles:
            stack.push_qvBool((flags & kVFXBehaviourLitParticles) != 0);
            break;
        case VFXParameter::PostSort:
            stack.push_qvBool((flags & kVFXBehaviourPostSort) != 0);
            break;
        case VFXParameter::PostPostSort:
            stack.push_qvBool((flags & kVFXBehaviourPostPostSort) != 0);
            break;
        case VFXParameter::UseFlipBookAnimation:
            stack.push_qvBool((flags & kVFXBehaviourUseFlipBook) != 0);
            break;
        case VFXParameter::FlipBookAnimation:
            stack.push_qvV4(resources.flipBook);
            break;
        case VFXParameter::FlipBookStartFrame:
            stack.push_qvU32(resources.flipBookStartFrame);
            break;
        case VFXParameter::UseUvScrolling:
            stack.push_qvBool((flags & kVFXBehaviourUseUvScrolling) != 0);
            break;
        case VFXParameter::UvScrolling:
            stack.push_qvV2(resources.uvScrolling);
            break;
        case VFXParameter::UniformTextureAnimation:
            // The stored number is the inverse of the script's boolean: 0 reads as true. The exact
            // comparison works because Set stores only 0.0 or 1.0.
            stack.push_qvBool(resources.uniformTextureAnimation == 0.0f);
            break;
        case VFXParameter::SecondaryEffect:
            stack.push_qvString(secondary_effect);
            break;
        case VFXParameter::SecondaryEffectLimit:
            stack.push_qvS32(secondary_effect_limit);
            break;
        case VFXParameter::EmitterShape:
            stack.push_qvText(qv_VFX_EmitterShapeName(static_cast<int>(emitterShape.kind)));
            break;
        case VFXParameter::EmitterMesh:
            stack.push_qvString(emitterShape.meshName);
            break;
        case VFXParameter::EmitterDimensions:
            qv_Lua_PushCollection(stack, &emitterShape.dimensions);
            break;
        case VFXParameter::AreaFactor:
            stack.push_qvScalar(emitterShape.areaFactor);
            break;
        case VFXParameter::InitialRotation:
            // The rotation object is itself the list of base angles and also carries a second
            // list, variations. The cast picks the first; the next case pushes the second.
            qv_Lua_PushCollection(stack, static_cast<CLuaCollection<float>*>(&initialRotation));
            break;
        case VFXParameter::InitialRotationVariation:
            qv_Lua_PushCollection(stack, &initialRotation.variations);
            break;
        case VFXParameter::SpinRate:
            qv_Lua_PushCollection(stack, &spinRate);
            break;
        case VFXParameter::SparkStretchiness:
            stack.push_qvScalar(sparkStretchiness);
            break;
        case VFXParameter::SparkThinness:
            stack.push_qvScalar(sparkThinness);
            break;
        case VFXParameter::EmissionAzimuthAndOffsets:
            stack.push_qvV3(emitterShape.azimuth);
            break;
        case VFXParameter::EmissionAltitudeAndOffsets:
            stack.push_qvV3(emitterShape.altitude);
            break;
        case VFXParameter::ApplyGravity:
            stack.push_qvBool((flags & kVFXBehaviourApplyGravity) != 0);
            break;
        case VFXParameter::ApplyWind:
            stack.push_qvBool((flags & kVFXBehaviourApplyWind) != 0);
            break;
        case VFXParameter::ParticleAcceleration:
            qv_Lua_PushCollection(stack, &particleAcceleration);
            break;
        case VFXParameter::DragFactor:
            qv_Lua_PushCollection(stack, &KeysOf(dragFactor));
            break;
        // A name that is known to the parameter table but has no case here also reads as nil.
        default:
            stack.return_nil();
            break;
    }
    return 1;
}

int VFXBehaviour::Set(CLuaStack& stack) {
    // Reading the key takes it off the stack, which leaves the value at index 1, where the
    // isTable(1) tests expect it. Each way out clears the stack and returns 0, as an assignment
    // has no result; an unknown name is ignored.
    std::string key;
    stack.get_textAsString(key);
    VFXParameter parameter;
    if (!qv_VFX_FindParameter(key.c_str(), parameter)) {
        stack.clear();
        return 0;
    }
    const auto takeBool = [&stack] {
        // The value starts as false, so that is the result if the read writes nothing to it.
        bool value = false;
        stack.get_qvBool(value);
        return value;
    };
    const auto takeText = [&stack] {
        std::string value;
        stack.get_textAsString(value);
        return value;
    };
    if (const std::uint32_t bit = FlagOfParameter(parameter)) {
        SetFlag(bit, takeBool());
        stack.clear();
        return 0;
    }
    if (const std::uint8_t bit = ShapeFlagOfParameter(parameter)) {
        const bool on = takeBool();
        // The arithmetic is done in int, hence the cast back to eight bits. With flags 5,
        // switching off bit 4 leaves 1.
        emitterShape.flags = static_cast<std::uint8_t>(on ? (emitterShape.flags | bit) : (emitterShape.flags & ~bit));
        stack.clear();
        return 0;
    }
    switch (parameter) {
        case VFXParameter::Image:
            resources.image = takeText();
            // An empty name is stored but triggers no load.
            if (!resources.image.empty()) resources.LoadImage();
            break;
        case VFXParameter::Lump:
            // The parameter takes either a table of records or a single name. For the name, the
            // signature is recomputed after both Clear and Append so that it reflects the finished
            // one-entry list; even if the list's own listener fires as well, the dependency is
            // queued only once.
            if (stack.isTable(1)) {
                stack.get_CLuaCollection(lumps);
            } else {
                const std::string name = takeText();
                lumps.Clear();
                lumps.Append(qv_VFX_MakeLumpRecord(name.c_str(), 0));
                RecomputeLumpSignature();
            }
            break;
        case VFXParameter::Material:
            resources.material = takeText();
            resources.LoadMaterial();
            break;
        case VFXParameter::BlendMode: {
            const std::string name = takeText();
            resources.blendMode = qv_VFX_BlendModeFromName(name.c_str());
            break;
        }
        case VFXParameter::MaxParticles: {
            std::uint32_t value = 0;
            stack.get_qvU32(value);
            // Larger requests are cut to the limit without an error, and Get then returns the cut
            // value. The listener hears of the change at the next RebakeTimelines, not here.
            maxParticles = value > kVFXMaxParticles ? kVFXMaxParticles : value;
            QueueDependency(kBehaviourDependencyMaxParticles);
            break;
        }
        case VFXParameter::EmitRate:
            stack.get_CLuaCollection(KeysOf(emitRate));
            break;
        case VFXParameter::EmitSpeed:
            stack.get_CLuaCollection(KeysOf(emitSpeed));
            break;
        case VFXParameter::LoopCount:
            stack.get_qvS32(loopCount);
            break;
        case VFXParameter::LoopDuration:
            stack.get_qvScalar(loopDuration);
            break;
        case VFXParameter::ParticleLife:
            stack.get_qvScalar(particleLife);
            break;
        case VFXParameter::ParticleLifeVariation:
            stack.get_qvScalar(particleLifeVariation);
            break;
        case VFXParameter::ParticleSize:
            stack.get_CLuaCollection(KeysOf(particleSize));
            break;
        case VFXParameter::ParticleRgb:
            stack.get_CLuaCollection(KeysOf(particleColour));
            break;
        case VFXParameter::ParticleAlpha:
            stack.get_CLuaCollection(KeysOf(particleAlpha));
            break;
        case VFXParameter::SoftParticles:
            // The bit is stored first and then read back for the resources, so the flag word and
            // the material follow the same value. The lit and sort parameters below work the same
            // way.
            SetFlag(kVFXBehaviourSoftParticles, takeBool());
            resources.SetSoftParticles((flags & kVFXBehaviourSoftParticles) != 0);
            break;
        case VFXParameter::LitParticles:
            SetFlag(kVFXBehaviourLitParticles, takeBool());
            resources.SetMaterialFlag(kMaterialFlag_Lit, (flags & kVFXBehaviourLitParticles) != 0);
            resources.ApplyTextureFlags();
            break;
        case VFXParameter::PostSort:
            SetFlag(kVFXBehaviourPostSort, takeBool());
            resources.SetMaterialFlag(kMaterialFlag_PostSortAlpha, (flags & kVFXBehaviourPostSort) != 0);
            break;
        case VFXParameter::PostPostSort:
            SetFlag(kVFXBehaviourPostPostSort, takeBool());
            resources.SetMaterialFlag(kMaterialFlag_PostPostSortAlpha, (flags & kVFXBehaviourPostPostSort) != 0);
            break;
        case VFXParameter::UseFlipBookAnimation: {
            const bool on = takeBool();
            SetFlag(kVFXBehaviourUseFlipBook, on);
            // The switch is kept in two places that must agree: the behaviour flag, which Get and
            // GetVertexFormat read, and the texture flags of the resources.
            resources.textureFlags = on ? (resources.textureFlags | kVFXTextureFlipBook)
                                        : (resources.textureFlags & ~kVFXTextureFlipBook);
            break;
        }
        case VFXParameter::FlipBookAnimation:
            stack.get_qvV4(resources.flipBook);
            resources.ApplyFlipBook();
            resources.ApplyTextureFlags();
            break;
        case VFXParameter::FlipBookStartFrame:
            stack.get_qvU32(resources.flipBookStartFrame);
            break;
        case VFXParameter::UseUvScrolling: {
            const bool on = takeBool();
            SetFlag(kVFXBehaviourUseUvScrolling, on);
            resources.textureFlags = on ? (resources.textureFlags | kVFXTextureUvScrolling)
                                        : (resources.textureFlags & ~kVFXTextureUvScrolling);
            break;
        }
        case VFXParameter::UvScrolling:
            stack.get_qvV2(resources.uvScrolling);
            resources.ApplyUVScrolling();
            break;
        case VFXParameter::UniformTextureAnimation:
            // Stored inverted, true as 0 and false as 1; Get and DumpText undo this by testing for
            // 0.
            resources.uniformTextureAnimation = takeBool() ? 0.0f : 1.0f;
            break;
        case VFXParameter::SecondaryEffect:
            secondary_effect = takeText();
            // The flag follows from the name, so assigning an empty string also switches the
            // secondary effect off.
            SetFlag(kVFXBehaviourHasSecondaryEffect, !secondary_effect.empty());
            QueueDependency(kBehaviourDependencySecondaryEffect);
            break;
        case VFXParameter::SecondaryEffectLimit:
            stack.get_qvS32(secondary_effect_limit);
            // Uses the same kind as the effect's name, so setting both before a rebake calls the
            // listener once.
            QueueDependency(kBehaviourDependencySecondaryEffect);
            break;
        case VFXParameter::EmitterShape: {
            const std::string name = takeText();
            SetEmitterShapeKind(static_cast<std::uint32_t>(qv_VFX_EmitterShapeFromName(name.c_str())));
            break;
        }
        case VFXParameter::EmitterMesh:
            SetEmitterMesh(takeText());
            break;
        case VFXParameter::EmitterDimensions:
            // Any value other than a table is ignored. After a table, the working values are sized
            // to the count actually read, which may differ from the kind's starting count.
            if (stack.isTable(1)) {
                stack.get_CLuaCollection(emitterShape.dimensions);
                emitterShape.working.assign(emitterShape.dimensions.count(), 0.0f);
            }
            break;
        case VFXParameter::AreaFactor:
            stack.get_qvScalar(emitterShape.areaFactor);
            break;
        case VFXParameter::InitialRotation:
            // Only the base angles are replaced; the variations keep their values until their own
            // parameter is set.
            if (stack.isTable(1)) stack.get_CLuaCollection(static_cast<CLuaCollection<float>&>(initialRotation));
            break;
        case VFXParameter::InitialRotationVariation:
            if (stack.isTable(1)) stack.get_CLuaCollection(initialRotation.variations);
            break;
        case VFXParameter::SparkStretchiness:
            stack.get_qvScalar(sparkStretchiness);
            break;
        case VFXParameter::SparkThinness:
            stack.get_qvScalar(sparkThinness);
            break;
        case VFXParameter::EmissionAzimuthAndOffsets:
            stack.get_qvV3(emitterShape.azimuth);
            break;
        case VFXParameter::EmissionAltitudeAndOffsets:
            stack.get_qvV3(emitterShape.altitude);
            break;
        case VFXParameter::ApplyGravity: {
            const bool on = takeBool();
            SetFlag(kVFXBehaviourApplyGravity, on);
            // The flag alone does not change the force: this call picks the vector that
            // RebakeTimelines reads, the shared one when on and the behaviour's own when off.
            ApplyForceSource(on, "gravity", gravitySource, localGravity);
            break;
        }
        case VFXParameter::ApplyWind: {
            const bool on = takeBool();
            SetFlag(kVFXBehaviourApplyWind, on);
            ApplyForceSource(on, "wind", windSource, localWind);
            break;
        }
        case VFXParameter::ParticleAcceleration:
            if (stack.isTable(1)) stack.get_CLuaCollection(particleAcceleration);
            break;
        case VFXParameter::DragFactor:
            stack.get_CLuaCollection(KeysOf(dragFactor));
            break;
        default:
            // aspect_ratio and spin_rate are edited in place, element by element.
            break;
    }
    stack.clear();
    return 0;
}

// Clears the arguments first, so the text is the only value on the stack when the count of 1 is
// returned.
int VFXBehaviour::Dump(CLuaStack& stack) {
    stack.clear();
    stack.push_qvString(DumpText());
    return 1;
}

// Writes one entry per parameter in a fixed order, with each element of a timeline list on a line
// of its own. It reads the stored members directly, so it needs no script state and changes
// nothing.
std::string VFXBehaviour::DumpText() const {
    DumpWriter out;
    const auto flag = [this](std::uint32_t bit) { return (flags & bit) != 0; };
    const auto shapeFlag = [this](std::uint8_t bit) { return (emitterShape.flags & bit) != 0; };
    out.Quoted("image", resources.image);
    out.Collection("lump", lumps);
    out.Quoted("material", resources.material);
    out.Quoted("blend_mode", qv_VFX_BlendModeName(resources.blendMode));
    out.Integer("max_particles", maxParticles);
    out.Timeline("emit_rate", emitRate);
    out.Timeline("emit_speed", emitSpeed);
    out.Integer("loop_count", loopCount);
    out.Number("loop_duration", loopDuration);
    out.Number("particle_life", particleLife);
    out.Number("particle_life_variation", particleLifeVariation);
    out.Timeline("particle_size", particleSize);
    out.Timelines("aspect_ratio", aspectRatio);
    out.Timeline("particle_rgb", particleColour);
    out.Timeline("particle_alpha", particleAlpha);
    out.Bool("soft_particles", flag(kVFXBehaviourSoftParticles));
    out.Bool("lit_particles", flag(kVFXBehaviourLitParticles));
    out.Bool("post_sort", flag(kVFXBehaviourPostSort));
    out.Bool("post_post_sort", flag(kVFXBehaviourPostPostSort));
    out.Bool("use_flip_book_animation", flag(kVFXBehaviourUseFlipBook));
    const qvV4& book = resources.flipBook;
    // Four numbers fit the buffer of Format even at the extremes: the largest float prints as 39
    // digits, a sign and ".000", 44 characters, so four take 176 and the braces and separators 8
    // more.
    out.Line("flip_book_animation",
             DumpWriter::Format("{%3.3f, %3.3f, %3.3f, %3.3f}", static_cast<double>(book.x), static_cast<double>(book.y),
                                static_cast<double>(book.z), static_cast<double>(book.w)));
    out.Bool("use_uv_scrolling", flag(kVFXBehaviourUseUvScrolling));
    out.Line("uv_scrolling", DumpWriter::Format("{%3.3f, %3.3f}", static_cast<double>(resources.uvScrolling.x),
                                                static_cast<double>(resources.uvScrolling.y)));
    // The same inverted test as in Get, so the dump shows the boolean that the script sees.
    out.Bool("uniform_texture_animation", resources.uniformTextureAnimation == 0.0f);
    out.Quoted("secondary_effect", secondary_effect);
    out.Integer("secondary_effect_limit", secondary_effect_limit);
    out.Quoted("emitter_shape", qv_VFX_EmitterShapeName(static_cast<int>(emitterShape.kind)));
    out.Quoted("emitter_mesh", emitterShape.meshName);
    out.Collection("emitter_dimensions", emitterShape.dimensions);
    out.Bool("inherit_parent_shape", flag(kVFXBehaviourInheritParentShape));
    out.Bool("area_respecter", flag(kVFXBehaviourAreaRespecter));
    out.Number("area_factor", emitterShape.areaFactor);
    out.Bool("use_rotation", flag(kVFXBehaviourUseRotation));
    // The cast selects the base angles, as in Get; the variations follow as an entry of their own.
    out.Collection("initial_rotation", static_cast<const CLuaCollection<float>&>(initialRotation));
    out.Collection("initial_rotation_variation", initialRotation.variations);
    out.Timelines("spin_rate", spinRate);
    out.Bool("face_camera", flag(kVFXBehaviourFaceCamera));
    out.Bool("face_direction", flag(kVFXBehaviourFaceDirection));
    out.Bool("sparkify", flag(kVFXBehaviourSparkify));
    out.Number("spark_stretchiness", sparkStretchiness);
    out.Number("spark_thinness", sparkThinness);
    const auto vector = [](const qvV3& v) {
        return DumpWriter::Format("{%3.3f, %3.3f, %3.3f}", static_cast<double>(v.x), static_cast<double>(v.y),
                                  static_cast<double>(v.z));
    };
    out.Line("emission_azimuth_and_offsets", vector(emitterShape.azimuth));
    out.Line("emission_altitude_and_offsets", vector(emitterShape.altitude));
    out.Bool("conify", shapeFlag(kVFXShapeConify));
    out.Bool("implode", shapeFlag(kVFXShapeImplode));
    out.Bool("explode", shapeFlag(kVFXShapeExplode));
    out.Bool("use_mesh_normals", shapeFlag(kVFXShapeUseMeshNormals));
    out.Bool("apply_gravity", flag(kVFXBehaviourApplyGravity));
    out.Bool("apply_wind", flag(kVFXBehaviourApplyWind));
    out.Timelines("particle_acceleration", particleAcceleration);
    out.Timeline("drag_factor", dragFactor);
    out.Bool("use_world_space", flag(kVFXBehaviourUseWorldSpace));
    return out.Text();
}

}  // namespace QV
