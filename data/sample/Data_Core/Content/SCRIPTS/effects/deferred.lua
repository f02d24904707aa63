-- The deferred lighting passes: lights added into the lighting target over the G-buffer.
local fx = require("effect_helpers")

local additive = {
    blend_state = { blend_desc = { { blend = true, src = "ONE", dest = "ONE", srcAlpha = "ONE", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = false, depth_write_mask = "ZERO" },
}
local overwrite = {
    blend_state = { blend_desc = { { write_mask = "BA" } } },
    depth_stencil_state = { depth = false, depth_write_mask = "ZERO" },
}

register_effect("deferred", {
    techniques = fx.join(
        fx.permutations("global_lights", { 0 }, { { 0 }, { 1 } }, { additive }),
        fx.permutations("directional_lights", { 0 }, nil, { additive }),
        fx.permutations("clear_BA_channels", { 0 }, nil, { overwrite })
    ),
})
