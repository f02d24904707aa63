-- Filtering of environment cube maps: each level of each face drawn from the level above, as a screen pass.
local fx = require("effect_helpers")

register_effect("convolve_envmap", {
    techniques = fx.permutations("filter", { 0 }, nil, {
        { depth_stencil_state = { depth = false, depth_write_mask = "ZERO" } },
    }),
})
