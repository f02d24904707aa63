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
local resolve = {
    depth_stencil_state = { depth = false, depth_write_mask = "ZERO" },
}
local overwrite = {
    blend_state = { blend_desc = { { write_mask = "BA" } } },
    depth_stencil_state = { depth = false, depth_write_mask = "ZERO" },
}

-- The sun's shadow resolve, one technique per key the renderer can ask for: the light's filtering (0, 1
-- or 2), its shadow set's view count (1 to 5), whether the set has a translucent-shadow image, and a zero.
-- All draw with the same shaders (the first shadow map, compared once).
local shadow_keys = {}
for filtering = 0, 2 do
    for views = 1, 5 do
        for translucent = 0, 1 do
            shadow_keys[#shadow_keys + 1] = { filtering, views, translucent, 0 }
        end
    end
end

register_effect("deferred", {
    techniques = fx.join(
        fx.permutations("global_lights", { 0 }, { { 0 }, { 1 } }, { first }),
        fx.permutations("directional_shadowmap", { 0 }, shadow_keys, { resolve }),
        fx.permutations("directional_lights", { 0 }, nil, { additive }),
        fx.permutations("point_lights", { 0x24A84 }, { { 1 } }, { additive }),
        fx.permutations("clear_BA_channels", { 0 }, nil, { overwrite })
    ),
})
