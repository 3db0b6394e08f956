#version 450
// The overlay image over exactly the picture's quad, with its alpha for the
// blend; nothing outside the quad.
layout(push_constant) uniform Block {
  vec2 scale;
  vec2 offset;
  vec2 filter_step;
  vec2 footprint;
  vec2 tc_scale;
  vec2 tc_offset;
  float brightness;
} block;

layout(set = 0, binding = 0) uniform sampler2D overlay;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec2 quad;
layout(location = 0) out vec4 colour;

void main() {
  if (any(lessThan(quad, vec2(0.0))) || any(greaterThan(quad, vec2(1.0)))) discard;
  colour = texture(overlay, texcoord);
}
