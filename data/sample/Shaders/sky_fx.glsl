// The sky's colour: its side's texture times the material's diffuse colour, unlit.
#include "material.glsl"
uniform sampler2D DiffuseMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(DiffuseColour.rgb * texture(DiffuseMap, uv).rgb, 1.0);
}
