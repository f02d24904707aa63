// The colour, premultiplied on request.
cbuffer PS2DItem : register(b2) {
    float4 PreMultiplyAlpha;
    float4 ClearColour;
};

float4 shadermain(float4 c : COLOR) : SV_Target { return 0; }
