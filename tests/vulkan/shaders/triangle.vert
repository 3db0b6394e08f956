#version 450
// One triangle given in target pixels (origin top-left) through push constants.
layout(push_constant) uniform Triangle {
  vec4 colour;
  vec2 target_size;
  vec2 corner[3];
} t;

void main() {
  gl_Position = vec4(t.corner[gl_VertexIndex] / t.target_size * 2.0 - 1.0, 0.0, 1.0);
}
