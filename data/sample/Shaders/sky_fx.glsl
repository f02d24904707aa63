// The sky's colour: its side's texture times the material's diffuse colour, unlit.
layout(std140) uniform MaterialData {
    vec4 DiffuseColour;
    vec4 SpecularColour;
    vec4 EmissiveColour;
    vec4 Multiplier;
};
uniform sampler2D DiffuseMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() {
    colour = vec4(DiffuseColour.rgb * texture(DiffuseMap, uv).rgb, 1.0);
}
