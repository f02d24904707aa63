// The clear colour.
cbuffer PS2DItem : register(b2) {
    float4 PreMultiplyAlpha;
    float4 ClearColour;
};

float4 shadermain() : SV_Target { return 0; }
