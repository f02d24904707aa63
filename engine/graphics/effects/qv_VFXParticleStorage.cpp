/*
 * Stores emitters and particles as parallel arrays, one index meaning the same slot or particle in
 * each. A slot goes from free to running in AttachEmitter, to stopped in ReleaseSlot and back to
 * free in ClearStopped. While attached it holds pointers to its owner's data: CaptureEmitters
 * copies the inputs into the slot's snapshot, and PublishBounds writes the measured box back. A
 * particle set keeps its live particles at the front, below count, and Remove fills a gap with the
 * last one. Replay playback holds back both the unlinking of instances and the freeing of slots.
 */
#include "engine/graphics/effects/qv_VFXParticleStorage.h"

#include <algorithm>

#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/replay/qv_ARPlayback.h"

namespace {

// Three unit axes and a zero translation, for new slots and for the frame reset.
constexpr qvM34 kIdentity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};

// Moves element from into element to.
template <class T>
void Move(std::vector<T>& array, std::size_t to, std::size_t from) {
    // This is a copy, so the source element keeps its value and Remove has to clear what must not
    // linger there.
    array[to] = array[from];
}

}  // namespace

namespace QV {

// ---- Emitter table --------------------------------------------------------------------------------------

void VFXEmitterTable::Resize(std::uint32_t n) {
    // Existing slots keep their values; the fill values describe a free slot with nothing
    // attached. A new per-slot array has to be added here, or its index would run past the end.
    transform.resize(n, nullptr);
    inverseRotation.resize(n, nullptr);
    matrix.resize(n, kIdentity);
    instance.resize(n, nullptr);
    emitterAge.resize(n, 0.0f);
    emissionAccumulator.resize(n, 0.0f);
    emitterState.resize(n, kVFXSlotFree);
    emissionRate.resize(n, 0.0f);
    attractorCount.resize(n, 0);
    componentIndex.resize(n, 0);
    frameMarker.resize(n, -1);
    modifiers.resize(n, nullptr);
    emitterVelocity.resize(n, nullptr);
    attractors.resize(n, nullptr);
    parentShape.resize(n, nullptr);
    bounds.resize(n, nullptr);
    renderData.resize(n);
    renderViews.resize(n);
    moreRenderData.resize(n);
    snapshot.resize(n);
    // These maps are keyed by slot, so everything from key n up goes. With n = 8 and keys 2, 7, 8
    // and 11, the last two are erased.
    for (auto* map : {&attractorStrengths, &attractorSizes}) map->erase(map->lower_bound(static_cast<std::int32_t>(n)), map->end());
    attractorPositions.erase(attractorPositions.lower_bound(static_cast<std::int32_t>(n)), attractorPositions.end());
    slotCount = n;
    if (activeCount > static_cast<std::int32_t>(n)) activeCount = static_cast<std::int32_t>(n);
}

void VFXEmitterTable::AttachEmitter(std::int32_t slot, VFXInstance* owner, std::int32_t component,
                                    const VFXEmitterBinding& binding) {
    // The slot has to be unoccupied: the active count rises on each attach, and a second one would
    // count the slot twice.
    if (!InRange(slot)) return;
    const auto at = static_cast<std::size_t>(slot);
    instance[at] = owner;
    emitterAge[at] = 0.0f;
    emissionAccumulator[at] = 1.0f;
    componentIndex[at] = component;
    emitterState[at] = 1.0f;
    // The binding's pointers are kept and read later by CaptureEmitters and PublishBounds, so what
    // they point to must live until ReleaseSlot clears them.
    transform[at] = binding.transform;
    inverseRotation[at] = binding.inverseRotation;
    emitterVelocity[at] = binding.velocity;
    bounds[at] = binding.bounds;
    attractors[at] = binding.attractors;
    attractorPositions[slot] = binding.attractorPositions;
    attractorCount[at] = binding.attractorCount;
    modifiers[at] = binding.modifiers;
    parentShape[at] = binding.parentShape;
    // The slot's last box was another emitter's.
    snapshot[at].measured = false;
    ++activeCount;
}

void VFXEmitterTable::ReleaseSlot(std::int32_t slot) {
    if (!InRange(slot)) return;
    const auto at = static_cast<std::size_t>(slot);
    // The active count falls only together with the instance link, so releasing twice cannot lower
    // it twice. During playback the link and the count stay, while the slot below is still
    // stopped.
    if (instance[at] && !qv_AR_IsPlayingBack()) {
        // Called while the slot still has its instance and component index, which tell the owner
        // which emitter leaves.
        instance[at]->RemoveEmitter(slot, componentIndex[at]);
        attractorStrengths.erase(slot);
        attractorSizes.erase(slot);
        instance[at] = nullptr;
        modifiers[at] = nullptr;
        emitterVelocity[at] = nullptr;
        parentShape[at] = nullptr;
        bounds[at] = nullptr;
        --activeCount;
    }
    // Tested after the unlinking on purpose: a slot stopped during playback still has its
    // instance, and a later release can drop it even though the state is already stopped.
    if (emitterState[at] == kVFXSlotStopped) return;
    emitterState[at] = kVFXSlotStopped;
    attractors[at] = nullptr;
    attractorPositions.erase(slot);
    transform[at] = nullptr;
    inverseRotation[at] = nullptr;
    attractorCount[at] = 0;
}

void VFXEmitterTable::CaptureEmitters() {
    for (std::size_t at = 0; at < slotCount; ++at) {
        VFXEmitterSnapshot& taken = snapshot[at];
        // A null pointer leaves the last captured value in place, so a released slot's snapshot
        // still shows where its emitter was.
        if (transform[at]) taken.transform = *transform[at];
        if (inverseRotation[at]) taken.inverseRotation = *inverseRotation[at];
        if (emitterVelocity[at]) taken.velocity = *emitterVelocity[at];
    }
}

void VFXEmitterTable::PublishBounds() {
    for (std::size_t at = 0; at < slotCount; ++at) {
        VFXEmitterSnapshot& taken = snapshot[at];
        if (!taken.measured) continue;
        // Each measured box is handed over once. The mark is cleared even when the slot has no
        // target, so an old box cannot reach a later emitter.
        taken.measured = false;
        if (bounds[at]) *bounds[at] = taken.bounds;
    }
}

std::uint32_t VFXEmitterTable::RenderRecordIndex(std::int32_t slot, const void* view) {
    // 0 is also the answer for a bad slot or a null view, and no view is noted then.
    if (!InRange(slot) || !view) return 0;
    std::vector<const void*>& views = renderViews[static_cast<std::size_t>(slot)];
    const auto found = std::find(views.begin(), views.end(), view);
    if (found != views.end()) return static_cast<std::uint32_t>(found - views.begin());
    views.push_back(view);
    hasRenderViews = true;
    // The first view uses the slot's own record, so only further ones add to the deque. Views A, B
    // and C get 0, 1 and 2 with two extra records. Appending to a deque leaves references to its
    // elements valid, so records already handed out stay put.
    if (views.size() > 1) moreRenderData[static_cast<std::size_t>(slot)].emplace_back();
    return static_cast<std::uint32_t>(views.size() - 1);
}

VFXSlotRenderData* VFXEmitterTable::GetRenderRecord(std::int32_t slot, std::uint32_t index) {
    if (!InRange(slot)) return nullptr;
    const auto at = static_cast<std::size_t>(slot);
    if (index == 0) return &renderData[at];
    std::deque<VFXSlotRenderData>& more = moreRenderData[at];
    // Extra records start at index 1: index 2 is the second element of the deque. An index no view
    // was given yields null.
    return index - 1 < more.size() ? &more[index - 1] : nullptr;
}

void VFXEmitterTable::ForgetRenderViews() {
    // A table no view drew may still be sized by a load on another thread: it is left alone.
    if (!hasRenderViews) return;
    hasRenderViews = false;
    // Views and extra records are cleared together, since an index into one is only good with the
    // other. The first record of each slot stays allocated.
    for (std::vector<const void*>& views : renderViews) views.clear();
    for (std::deque<VFXSlotRenderData>& more : moreRenderData) more.clear();
}

void VFXEmitterTable::ResetFrame() {
    std::fill(frameMarker.begin(), frameMarker.end(), -1);
    std::fill(matrix.begin(), matrix.end(), kIdentity);
}

void VFXEmitterTable::ClearStopped() {
    // Stopped slots become available to FindFreeSlot only here, so a slot released during a frame
    // is not reused before this call. During playback they stay stopped.
    if (qv_AR_IsPlayingBack()) return;
    for (float& state : emitterState) {
        if (state == kVFXSlotStopped) state = kVFXSlotFree;
    }
}

// ---- Particle set ---------------------------------------------------------------------------------------

VFXParticleSet::VFXParticleSet(std::uint32_t particles) {
    // The spawn frames and replay parents stay empty until Resize is called, which is why Remove
    // checks their length.
    ResizeArrays(particles, false);
    capacity = static_cast<std::int32_t>(particles);
}

void VFXParticleSet::ResizeArrays(std::uint32_t n, bool withSpawnRecords) {
    for (std::vector<float>* array :
         {&size, &stepTime, &spawnDelay, &accelerationX, &accelerationY, &accelerationZ, &age, &life, &lifeFraction,
          &drag, &dragRandom, &sizeRandom, &spinRandom, &accelerationRandom, &alphaFactor, &redFactor, &greenFactor,
          &blueFactor, &sizeFactor, &accelerationFactor, &dragFactor})
        array->resize(n, 0.0f);
    colour.resize(n, 0u);
    spawnTransform.resize(n, VFXTransform{qvQuat{0.0f, 0.0f, 0.0f, 0.0f}, qvV3{0.0f, 0.0f, 0.0f}});
    spawnInverseRotation.resize(n, qvQuat{0.0f, 0.0f, 0.0f, 0.0f});
    // Growing can move this storage, so pointers into it have to be renewed afterwards, as
    // VFXParticleRuntime::Resize does with Repoint.
    secondaryMatrix.resize(n, qvM34{});
    for (std::vector<qvV3>* array : {&position, &velocity, &spinRate, &rotation, &spawnForce})
        array->resize(n, qvV3{0.0f, 0.0f, 0.0f});
    uvScroll.resize(n);
    aspect.resize(n, qvV2{0.0f, 0.0f});
    flipBook.resize(n, qvV4{0.0f, 0.0f, 0.0f, 0.0f});
    lumpSlot.resize(n, 0);
    seed.resize(n, 0u);
    particleId.resize(n, 0u);
    if (withSpawnRecords) {
        spawnFrame.resize(n, 0u);
        replayParent.resize(n, nullptr);
    }
}

void VFXParticleSet::Assign(const VFXParticleSet& source) {
    // Only the source's capacity is taken over, not its particles. Emptying the arrays first makes
    // the resize below fill them with defaults instead of keeping old values.
    ResizeArrays(0, true);
    lumpWeights.clear();
    count = 0;
    Resize(static_cast<std::uint32_t>(source.capacity));
}

void VFXParticleSet::Resize(std::uint32_t n) {
    ResizeArrays(n, true);
    capacity = static_cast<std::int32_t>(n);
    // A shrink drops the particles at the highest indices: 90 live ones in a set cut to 64 leave
    // 64.
    if (count > capacity) count = capacity;
}

void VFXParticleSet::Remove(std::int32_t i) {
    --count;
    if (count < 0) {
        // The set was already empty; the count goes back to 0 rather than staying at -1.
        count = 0;
        return;
    }
    const auto last = static_cast<std::size_t>(count);
    if (i < 0 || static_cast<std::size_t>(i) > last) return;  // not a live particle: nothing moves
    const auto to = static_cast<std::size_t>(i);
    // With five particles and i = 1, count becomes 4 and element 4 is copied over element 1, so
    // order is not kept. Removing the last one needs no copy.
    if (to != last) {
        // size[to] still belongs to the particle that leaves. A coverage of 10 with size 2 falls
        // to 6, and the clamp stops it at 0.
        coverage = std::max(0.0f, coverage - size[to] * size[to]);
        // Whatever a particle must keep across a removal needs a line in this block; an array left
        // out still holds the removed particle's value at this index.
        Move(seed, to, last);
        Move(stepTime, to, last);
        Move(rotation, to, last);
        Move(spawnForce, to, last);
        Move(age, to, last);
        Move(life, to, last);
        Move(uvScroll, to, last);
        Move(position, to, last);
        Move(velocity, to, last);
        Move(particleId, to, last);
        // The lumps themselves stay where they are in the slot's list; the particle keeps its own
        // by carrying the index.
        Move(lumpSlot, to, last);
        if (last < spawnFrame.size()) Move(spawnFrame, to, last);
        Move(flipBook, to, last);
        Move(spawnTransform, to, last);
        Move(spawnInverseRotation, to, last);
        Move(spawnDelay, to, last);
        if (last < replayParent.size()) Move(replayParent, to, last);
        for (std::vector<float>* array : {&dragRandom, &sizeRandom, &spinRandom, &accelerationRandom, &alphaFactor,
                                          &redFactor, &greenFactor, &blueFactor, &sizeFactor, &accelerationFactor,
                                          &dragFactor})
            Move(*array, to, last);
    }
    // After the copy two elements hold the same identifier, so the vacated one is cleared and a
    // particle's identifier stays in one place.
    particleId[last] = 0;
    if (last < replayParent.size()) replayParent[last] = nullptr;
}

}  // namespace QV
