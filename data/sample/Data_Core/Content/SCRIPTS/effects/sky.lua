-- The sky: drawn unlit into the lighting target after the lights, at the far plane behind everything (the
-- depth test lets it through only where nothing was drawn; it writes no depth). One technique per pass flag
-- for the vertex format of the engine's skybox model (0x24A84, as the sample's other models).
local fx = require("effect_helpers")

local behind = {
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}

register_effect("sky", {
    techniques = fx.permutations("Deferred", { 0x24A84 }, { { 0 }, { 1 } }, { behind }),
})
