-- The effect of old binary materials and of the engine's stand-alone materials (a name, one texture and
-- a colour). Models (vertex format 0x24A84, single or instanced) draw opaque into the G-buffer: the
-- material's diffuse colour times its texture. Strips already in world space (0x2804: position, colour,
-- one set of texture coordinates; blood marks and the like) multiply in the vertex colour too and blend
-- by the result's alpha over what the opaques wrote, depth tested but not written. Per motion-blur pass
-- flag, as the default effect. A model whose material selects the pass "projected_decal" (the cars'
-- shadows) is a decal's box, drawn in the decal pass (which writes no velocities: pass flag 0) over the
-- opaques' G-buffer: its faces towards the camera, depth tested but not written, multiplying each image
-- by what its shader writes.
local fx = require("effect_helpers")

local opaque = {
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ALL" },
}
local blended = {
    blend_state = { blend_desc = { { blend = true, src = "SRC_ALPHA", dest = "INV_SRC_ALPHA",
                                     srcAlpha = "ZERO", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}
local decal = {
    blend_state = { blend_desc = { { blend = true, src = "ZERO", dest = "SRC_COLOUR",
                                     srcAlpha = "ZERO", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}

-- Keyed as "Deferred" like every material draw; the names only pick each run's own shaders.
local function renamed(list, name)
    for _, technique in ipairs(list) do
        technique.name = name
    end
    return list
end

register_effect("MTL_emulation", {
    techniques = fx.join(
        fx.permutations("Deferred", { 0x24A84 }, { { 0 }, { 1 } }, { opaque }),
        renamed(fx.permutations("Deferred", { 0x24A84 + 0x1000000 }, { { 0 }, { 1 } }, { opaque }), "DeferredInstanced"),
        renamed(fx.permutations("Deferred", { 0x2804 }, { { 0 }, { 1 } }, { blended }), "DeferredStrip"),
        fx.permutations("projected_decal", { 0x24A84 }, { { 0 } }, { decal })
    ),
})
