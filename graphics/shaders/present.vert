#version 450
// One triangle from the vertex index: p = (0,0), (2,0), (0,2). Its part with
// p in [0,1] x [0,1] is the picture's quad, centred and scaled in normalised
// device coordinates; the rest overhangs to the right and below, where the
// fragment stages paint black or discard.
layout(push_constant) uniform Block {
  vec2 scale;
  vec2 offset;
  vec2 filter_step;
  vec2 footprint;
  vec2 tc_scale;
  vec2 tc_offset;
  float brightness;
} block;

layout(location = 0) out vec2 texcoord;
layout(location = 1) out vec2 quad;

void main() {
  vec2 p = vec2(float((gl_VertexIndex * 2) & 2), float(gl_VertexIndex & 2));
  texcoord = p * block.tc_scale + block.tc_offset;
  quad = p;
  gl_Position = vec4((2.0 * p - 1.0) * block.scale + block.offset, 0.0, 1.0);
}
