// The keys of the 53 parameters that scripts assign to an effect component.
//
// A key is the CRC-32 (from 0) of the parameter name's bytes; the component's Get and Set compare the key
// of the name a script gives with these one after another. Each parameter's key is computed on first use
// and cached; a cached 0 means "not yet", so the key is computed again while it reads 0. Names are
// case-sensitive: "Post_Sort" has another key and addresses nothing.
//
// Threads: any thread that runs Lua for a component may ask; two first calls at once compute and store
// the same value (relaxed atomics).
#pragma once

#include <atomic>
#include <cstdint>

enum class VFXParameter : std::uint8_t {
    PostSort,
    PostPostSort,
    Sparkify,
    ApplyWind,
    FaceCamera,
    ApplyGravity,
    UseRotation,
    LitParticles,
    AreaRespecter,
    FaceDirection,
    SoftParticles,
    UseWorldSpace,
    UseUvScrolling,
    UseFlipBookAnimation,
    UniformTextureAnimation,
    Lump,
    Image,
    Material,
    SpinRate,
    BlendMode,
    DragFactor,
    AspectRatio,
    UvScrolling,
    ParticleRgb,
    MaxParticles,
    ParticleLife,
    ParticleSize,
    ParticleAlpha,
    SparkThinness,
    InitialRotation,
    SparkStretchiness,
    FlipBookAnimation,
    FlipBookStartFrame,
    ParticleAcceleration,
    ParticleLifeVariation,
    InitialRotationVariation,
    Conify,
    Implode,
    Explode,
    EmitRate,
    EmitSpeed,
    LoopCount,
    AreaFactor,
    EmitterMesh,
    EmitterShape,
    LoopDuration,
    UseMeshNormals,
    EmitterDimensions,
    InheritParentShape,
    EmissionAzimuthAndOffsets,
    EmissionAltitudeAndOffsets,
    SecondaryEffect,
    SecondaryEffectLimit,
};
inline constexpr int kQvVfxParameterCount = 53;

// The parameter's name as scripts write it.
const char* qv_VFX_ParameterName(VFXParameter parameter);
// The parameter's key (cached).
std::uint32_t qv_VFX_ParameterKey(VFXParameter parameter);
// The key of any name (0 for null or empty): what a script's parameter name is compared by.
std::uint32_t qv_VFX_NameKey(const char* name);
// The parameter a name addresses, or false when it addresses none.
bool qv_VFX_FindParameter(const char* name, VFXParameter& parameter);

// The caching rule of every key accessor: the cached key, computing it with hash while the cache is 0.
inline std::uint32_t qv_VFX_CachedKey(std::atomic<std::uint32_t>& cache, const char* name,
                                      std::uint32_t (*hash)(const char*)) {
    std::uint32_t key = cache.load(std::memory_order_relaxed);
    if (key == 0) {
        key = hash(name);
        cache.store(key, std::memory_order_relaxed);
    }
    return key;
}
