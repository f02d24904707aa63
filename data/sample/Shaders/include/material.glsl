// The material's constant block (112 bytes), as the default effect's pixel shaders declare it.
layout(std140) uniform MaterialData {
    vec4 DiffuseColour;
    vec4 SpecularColour;
    vec4 EmissiveColour;
    vec4 Multiplier;
    vec4 Factors;
    vec4 UVSlots[2];
};
