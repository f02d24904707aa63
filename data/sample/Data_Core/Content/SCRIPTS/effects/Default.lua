-- The engine's default material (parts that have no material of their own): opaque, into the G-buffer,
-- depth tested and written. One technique per vertex format the sample's models are built with (0x24A84:
-- position, packed normal frame, colour, one set of texture coordinates) and per motion-blur pass flag.
local fx = require("effect_helpers")

local gbuffer = {
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ALL" },
}

register_effect("Default", {
    techniques = fx.permutations("Deferred", { 0x24A84 }, { { 0 }, { 1 } }, { gbuffer }),
})
