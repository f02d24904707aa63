-- The shadow casters: depth only, for the vertex formats the sample's models draw with (0x24A84: the
-- level's, the cars' and the other models'; 0 for casters that name none).
local fx = require("effect_helpers")

local depth_only = {
    blend_state = { blend_desc = { { write_mask = "NONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ALL" },
}

register_effect("shadows", {
    techniques = fx.permutations("Shadow", { 0, 0x24A84 }, nil, { depth_only }),
})
