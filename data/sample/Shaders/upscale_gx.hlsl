// Expands each particle point of the low-resolution buffer into a quad.
#include "viewport.hlsl"

struct GS_IN {
    float4 position : SV_Position;
};

[maxvertexcount(4)]
void shadermain(point GS_IN input[1], inout TriangleStream<GS_IN> stream) {
    stream.Append(input[0]);
}
