-- The shadow casters: depth only, for the vertex formats the sample's models draw with.
local fx = require("effect_helpers")

local depth_only = {
    blend_state = { blend_desc = { { write_mask = "NONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ALL" },
}

register_effect("shadows", {
    techniques = fx.permutations("Shadow", { 0 }, nil, { depth_only }),
})
