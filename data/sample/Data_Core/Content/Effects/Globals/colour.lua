-- "effects.globals.colour": colours the effects share with the game, read by reference from components'
-- colour keys ('colour.<name>'), so that a value the game stores later reaches every key that names it.
-- "blood_red" is the peds' blood colour: each level's load stores the colour of its blood decals here, so
-- the wounds' spurts match the splats they leave; the value below holds until a level has loaded.
local colour = {_NAME = 'effects.globals.colour'}
strict_type('int3')(colour)
vfx_global(colour)
colour.blood_red = {120, 8, 8}
