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

// A shrubbery definition: the vegetation layers grown over a level's ground. The definition is its own
// layer collection (only the first five layers are placed and drawn). Script face (qv_VegLayer.cpp):
// "layers" (a table of layer tables or layer objects, read in place; a single layer broadcast over every
// layer), "enabled", "debug_vis" (stored, always reads false), "diag_on", "partitions" (kept in 8 bits).
class VFXShrimp : public CLuaCollection<VegLayer> {
public:
    static constexpr std::uint32_t kInitialLayerRoom = 5;
    static constexpr std::uint8_t kDefaultPartitions = 5;

    explicit VFXShrimp(const char* name);
    const std::string& GetName() const { return m_name; }

    static AccessorTable& Accessors();
    CLuaCollection<VegLayer>& Layers() { return *this; }
    // The "layers" write: waits for the placement jobs, then reads the value into the collection.
    void ReadLayers(IStack& stack);
    bool GetEnabled() const { return enabled != 0; }
    void SetEnabled(bool v) { enabled = v ? 1 : 0; }
    bool GetDebugVis() const { return false; }
    void SetDebugVis(bool v) { debug_vis = v ? 1 : 0; }
    bool GetDiagOn() const { return diag_on != 0; }
    void SetDiagOn(bool v) { diag_on = v ? 1 : 0; }
    std::uint32_t GetPartitions() const { return partitions; }
    void SetPartitions(std::uint32_t v) { partitions = static_cast<std::uint8_t>(v & 0xFFu); }
    // The module's text: one line per property ("\nlayers = \n{ ... \n}", "\nenabled = true," ...).
    std::string GetText();

    std::uint8_t enabled = 1;
    std::uint8_t debug_vis = 0;
    std::uint8_t diag_on = 0;
    std::uint8_t partitions = kDefaultPartitions;

private:
    std::string m_name;
};

}  // namespace QV
