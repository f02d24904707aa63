// Marks laid over the ground into the G-buffer: the vertex colour as albedo, blended by its alpha over the
// ground's (the pass blends every image alike, so the normal written is the ground's own, straight up).
struct PS_IN {
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

struct PS_OUT {
    float4 albedo : SV_Target0;
    float4 normal : SV_Target1;
    float4 material : SV_Target2;
    float4 extra : SV_Target3;
    float4 velocity : SV_Target4;
};

PS_OUT shadermain(PS_IN input) {
    PS_OUT o;
    float a = input.colour.a;
    o.albedo = float4(input.colour.rgb, a);
    o.normal = float4(0.5, 1, 0.5, a);
    o.material = float4(0, 0, 0, a);
    o.extra = float4(0, 0, 0, a);
    o.velocity = float4(0, 0, 0, a);
    return o;
}
