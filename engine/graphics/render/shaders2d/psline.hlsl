// Debug lines: the vertex colour as it stands.

float4 shadermain(float4 c : COLOR) : SV_Target { return 0; }
