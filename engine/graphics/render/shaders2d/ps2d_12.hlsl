// Nothing: zero in every channel.

float4 shadermain() : SV_Target { return 0; }
