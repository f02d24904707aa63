-- The front end's font, added once by the first front-end menu package that loads: the sample font.
module("frontend.fonts", package.seeall)

ui:add_font(types.fonts.frontend, "sample_font", 16, 16)
