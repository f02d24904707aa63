-- The particles' generated material: camera-facing quads already in world space, each vertex with its
-- colour, drawn in the translucent passes over the lit scene, depth tested but not written. Its "Unlit"
-- techniques are keyed by the particle draw's own bytes (additive blend, soft particles, flip book, flip
-- book with a z value) for each of the particle vertex formats: plain, flip book, and with a normal.
local fx = require("effect_helpers")

local formats = { 0x22804, 0x25004, 0x25284 }

local blended = {
    blend_state = { blend_desc = { { blend = true, src = "SRC_ALPHA", dest = "INV_SRC_ALPHA",
                                     srcAlpha = "ZERO", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}
local additive = {
    blend_state = { blend_desc = { { blend = true, src = "SRC_ALPHA", dest = "ONE",
                                     srcAlpha = "ZERO", destAlpha = "ONE" } } },
    depth_stencil_state = { depth = true, depth_func = "LESSEQUAL", depth_write_mask = "ZERO" },
}

-- The byte lists of one blend byte: soft or not, and no flip book, a flip book, a flip book with z.
local function bytes_of(blend)
    local lists = {}
    for _, soft in ipairs({ 0, 1 }) do
        for _, book in ipairs({ { 0, 0 }, { 1, 0 }, { 1, 1 } }) do
            lists[#lists + 1] = { blend, soft, book[1], book[2] }
        end
    end
    return lists
end

register_effect("particles", {
    techniques = fx.join(
        fx.permutations("Unlit", formats, bytes_of(0), { blended }),
        fx.permutations("Unlit", formats, bytes_of(1), { additive })
    ),
})
