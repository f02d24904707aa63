-- Particles drawn at a lower resolution, scaled up and blended over the scene.
local fx = require("effect_helpers")

register_effect("particle_composition", {
    techniques = fx.permutations("upscale_particles", { 0 }, nil, {
        { blend_state = { blend_desc = { { blend = true, src = "ONE", dest = "INV_SRC_ALPHA" } } },
          depth_stencil_state = { depth = false, depth_write_mask = "ZERO" } },
    }),
})
