// Clears the blue and alpha channels of the target it is drawn into.
float4 shadermain(float4 position : SV_Position) : SV_Target { return float4(0, 0, 0, 0); }
