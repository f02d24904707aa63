-- Marks laid over the ground (the skid marks' material): world-space strips of vertex format 0x2804
-- (position, colour, one set of texture coordinates) blended by their alpha into the G-buffer over what
-- the opaques wrote, depth tested but not written, per motion-blur pass flag.
local fx = require("effect_helpers")

local over = {
    blend_state = { blend_desc = { { blend = true, src = "SRC_ALPHA", dest = "INV_SRC_ALPHA",
                                     srcAlpha = "ZERO", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}

register_effect("decal_over", {
    techniques = fx.permutations("Deferred", { 0x2804 }, { { 0 }, { 1 } }, { over }),
})
