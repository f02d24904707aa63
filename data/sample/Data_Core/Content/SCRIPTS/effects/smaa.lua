-- Anti-aliasing: the edge detection of the multisampled path.
local fx = require("effect_helpers")

register_effect("smaa", {
    techniques = fx.permutations("MSAA_edge_detection", { 0x2001 }, nil, {
        { depth_stencil_state = { depth = false, stencil = true, front_face = { stencil_pass_op = "REPLACE" } },
          stencil_ref = 1 },
    }),
})
