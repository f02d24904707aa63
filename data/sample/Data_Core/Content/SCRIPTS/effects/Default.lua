-- The engine's default material (parts that have no material of their own): opaque, into the G-buffer,
-- depth tested and written. One technique per vertex format the sample's models are built with (0x24A84:
-- position, packed normal frame, colour, one set of texture coordinates), single or instanced, and per
-- motion-blur pass flag.
local fx = require("effect_helpers")

local gbuffer = {
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ALL" },
}

-- The instanced runs of the same format (the instance byte 1 above it) are looked up as "Deferred" too,
-- but draw with their own vertex shader, which reads each instance's world rows from the instance stream.
local instanced = fx.permutations("Deferred", { 0x24A84 + 0x1000000 }, { { 0 }, { 1 } }, { gbuffer })
for _, technique in ipairs(instanced) do
    technique.name = "DeferredInstanced"
end

register_effect("Default", {
    techniques = fx.join(fx.permutations("Deferred", { 0x24A84 }, { { 0 }, { 1 } }, { gbuffer }), instanced),
})
