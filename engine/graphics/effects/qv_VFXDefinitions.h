// The definitions other than effects that the effects' script modules create, as the manager keeps them:
// component behaviours ("effects.components."), attractors ("effects.attractors."), modifier channel sets
// ("effects.modifiers."), tendril scripts ("effects.tendrils.", qv_VFXLightningScript.h) and shrubbery
// definitions ("effects.shrubbery."). Each is made by its module's kind function from the module name and owned by
// the manager's registry of that kind until the manager unloads.
//
// The component behaviour has a file of its own (qv_VFXBehaviour.h). The others hold what the manager
// itself reads of them; the attractors' forces, the modifier channels, the lightning properties and the shrubbery's
// layers grow here as the effects runtime lands.
//
// Threads: made and written while their module runs (under the Lua context's lock); read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"

namespace QV {

class AccessorTable;

// An attractor: a force that pulls an effect's particles.
class VFXAttractor {
public:
    explicit VFXAttractor(const char* name) : m_name(name ? name : "") {}
    const std::string& GetName() const { return m_name; }

    // A black hole captures the particles that come within its reach (0.1 x its size, at most 0.1, as a
    // squared distance); off until the attractor's module sets it.
    bool black_hole = false;
    // The pull's strength and size over the emitter's loop (0 and 1 until the module gives keys). The
    // update jobs of several behaviours read them at once; they are baked before the jobs start.
    TimelineProperty<float> strength{0.0f};
    TimelineProperty<float> size{1.0f};

    // The module's script face: "strength", "size" (keys read in place) and "black_hole"
    // (qv_VFXScriptObjects.cpp).
    static AccessorTable& Accessors();
    TimelineProperty<float>& Strength() { return strength; }
    TimelineProperty<float>& Size() { return size; }
    bool& BlackHole() { return black_hole; }

    // Bakes the timelines whose keys changed (the main thread, before the frame's update jobs).
    void RebakeTimelines() {
        if (strength.dirty) strength.Bake();
        if (size.dirty) size.Bake();
    }

private:
    static void RegisterAccessors();

    std::string m_name;
};

// A shrubbery definition: the vegetation layers grown over a level's ground.
class VFXShrimp {
public:
    static constexpr std::size_t kInitialLayerRoom = 5;
    static constexpr std::uint8_t kDefaultPartitions = 5;

    explicit VFXShrimp(const char* name) : m_name(name ? name : "") { layers.reserve(kInitialLayerRoom); }
    const std::string& GetName() const { return m_name; }

    std::vector<VegLayer> layers;
    bool enabled = true;
    bool debug_vis = false;
    bool diag_on = false;
    std::uint8_t partitions = kDefaultPartitions;

private:
    std::string m_name;
};

}  // namespace QV
