// The global (ambient and sun) light of the deferred lighting pass, read from the G-buffer.
layout(std140) uniform LightingResolveData {
    vec4 SunDirection;
    vec4 SunColour;
    vec4 AmbientColour;
};
uniform sampler2D Gbuffer0;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(Gbuffer0, uv) * AmbientColour; }
