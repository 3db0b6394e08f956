#version 450
// The triangle's one colour.
layout(push_constant) uniform Triangle {
  vec4 colour;
  vec2 target_size;
  vec2 corner[3];
} t;

layout(location = 0) out vec4 colour;

void main() { colour = t.colour; }
