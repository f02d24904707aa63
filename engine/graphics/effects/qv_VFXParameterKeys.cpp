/*
 * Gives each effect parameter a numeric key, so that a script's parameter name is matched by
 * integer comparison. kNames holds the spelling and g_keys the cached key at the same index, and
 * that index is the enum value. A lookup hashes the given name once and then walks the parameters,
 * filling any cached key it reaches that is still 0.
 */
#include "engine/graphics/effects/qv_VFXParameterKeys.h"

#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"

namespace {

// Indexed by VFXParameter, so a name must stand at the position of its enumerator: SpinRate is 18
// and reads "spin_rate". A swapped pair would route a script's value to the wrong parameter.
constexpr const char* kNames[kQvVfxParameterCount] = {
    "post_sort",
    "post_post_sort",
    "sparkify",
    "apply_wind",
    "face_camera",
    "apply_gravity",
    "use_rotation",
    "lit_particles",
    "area_respecter",
    "face_direction",
    "soft_particles",
    "use_world_space",
    "use_uv_scrolling",
    "use_flip_book_animation",
    "uniform_texture_animation",
    "lump",
    "image",
    "material",
    "spin_rate",
    "blend_mode",
    "drag_factor",
    "aspect_ratio",
    "uv_scrolling",
    "particle_rgb",
    "max_particles",
    "particle_life",
    "particle_size",
    "particle_alpha",
    "spark_thinness",
    "initial_rotation",
    "spark_stretchiness",
    "flip_book_animation",
    "flip_book_start_frame",
    "particle_acceleration",
    "particle_life_variation",
    "initial_rotation_variation",
    "conify",
    "implode",
    "explode",
    "emit_rate",
    "emit_speed",
    "loop_count",
    "area_factor",
    "emitter_mesh",
    "emitter_shape",
    "loop_duration",
    "use_mesh_normals",
    "emitter_dimensions",
    "inherit_parent_shape",
    "emission_azimuth_and_offsets",
    "emission_altitude_and_offsets",
    "secondary_effect",
    "secondary_effect_limit",
};

std::atomic<std::uint32_t> g_keys[kQvVfxParameterCount] = {};

} // namespace

const char* qv_VFX_ParameterName(VFXParameter parameter) { return kNames[static_cast<int>(parameter)]; }

std::uint32_t qv_VFX_NameKey(const char* name) { return QV::qv_LuaGlobalPropertyKey(name); }

std::uint32_t qv_VFX_ParameterKey(VFXParameter parameter) {
    const int index = static_cast<int>(parameter);
    return qv_VFX_CachedKey(g_keys[index], kNames[index], &qv_VFX_NameKey);
}

// Matches by key alone, the first equal key in enum order winning; the strings themselves are not
// compared. On false, parameter keeps the caller's value.
bool qv_VFX_FindParameter(const char* name, VFXParameter& parameter) {
    const std::uint32_t key = qv_VFX_NameKey(name);
    if (key == 0) return false;
    for (int i = 0; i < kQvVfxParameterCount; ++i) {
        if (qv_VFX_ParameterKey(static_cast<VFXParameter>(i)) == key) {
            parameter = static_cast<VFXParameter>(i);
            return true;
        }
    }
    return false;
}
