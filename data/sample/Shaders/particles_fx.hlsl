// Particles over the lit scene: the vertex colour, its alpha for the pass's blend.
struct PS_IN {
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

float4 shadermain(PS_IN input) : SV_Target0 {
    return input.colour;
}
