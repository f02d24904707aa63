-- The deferred lighting passes over the G-buffer: the global term writes the lighting target (the
-- renderer does not clear it between frames), the lights add to it. A point light draws its volume (a
-- sphere of the models' vertex format, 0x24A84, its back faces: the renderer culls the front ones) without
-- the depth test, so that it lights its pixels from inside the volume too.
local fx = require("effect_helpers")

local first = {
    depth_stencil_state = { depth = false, depth_write_mask = "ZERO" },
}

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
        fx.permutations("global_lights", { 0 }, { { 0 }, { 1 } }, { first }),
        fx.permutations("directional_lights", { 0 }, nil, { additive }),
        fx.permutations("point_lights", { 0x24A84 }, { { 1 } }, { additive }),
        fx.permutations("clear_BA_channels", { 0 }, nil, { overwrite })
    ),
})
