// Screen-space passes over a textured quad: position and one texture coordinate.
struct VS_IN {
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct VS_OUT {
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VS_OUT shadermain(VS_IN input) {
    VS_OUT o;
    o.position = float4(input.position, 1);
    o.uv = input.uv;
    return o;
}
