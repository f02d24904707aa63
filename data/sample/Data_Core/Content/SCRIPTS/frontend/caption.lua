-- A front-end caption: one line of text that is not selectable, the text of the localisation tag its
-- definition names ("text"), drawn in the front end's font at the label scale or the one its definition
-- gives ("text_scale": "scale" would scale the whole item), centred at the top of its box ("width" wide,
-- the whole screen's 1280 by default).
module("frontend.caption", package.seeall)

-- The text part's id.
text_id = 1

-- The sample font's line height, in pixels at scale 1.
local kLineHeight = 16

function initialise(item, menu, definition)
    local width = definition.width or 1280
    local scale = definition.text_scale or types.fonts.label_scale
    item:set_size(width, kLineHeight * scale)
    local text = item:create_text()
    text:set_part_id(text_id)
    text:set_font(types.fonts.frontend)
    text:set_size(width / scale, kLineHeight)
    text:set_scale(scale, scale)
    text:set_text_alignment(text_alignment.top)
    text:set_text(definition.text and ui:get_localised_string(definition.text) or "")
end
