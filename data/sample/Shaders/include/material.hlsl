// The material's constant block (112 bytes), as the material uploads it.
cbuffer MaterialData : register(b4) {
    float4 DiffuseColour;
    float4 SpecularColour;
    float4 EmissiveColour;
    float4 Multiplier;
    float4 Factors;
    float4 UVSlots[2];
};
