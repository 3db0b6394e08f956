#version 450
// The geometry renderer's vertex stage: a vertex of the display lists, in
// guest pixels, placed on the target by the frame's scale and offset. The
// colours and texture coordinate go on multiplied by the vertex's 1/w, and
// 1/w itself, so that dividing their screen-linear interpolations gives
// perspective-correct values; w is fixed at 1 and the depth is written by
// the fragment stage.

layout(location = 0) in vec3 in_position;  // x, y in guest pixels; z = 1/w
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_base;
layout(location = 3) in vec4 in_offset;

layout(push_constant) uniform Strip {
  vec2 scale;
  vec2 offset;
  int flags;
  float alpha_ref;
  vec2 reserved;
  vec4 clip;  // x0, y0, x1, y1 in guest pixels
  int clip_mode;
} strip;

layout(location = 0) out vec4 base_z;
layout(location = 1) out vec4 offset_z;
layout(location = 2) out vec3 uv_z;       // u z, v z, z
layout(location = 3) out vec2 guest_xy;

void main() {
  const float z = in_position.z;
  base_z = in_base * z;
  offset_z = in_offset * z;
  uv_z = vec3(in_uv * z, z);
  guest_xy = in_position.xy;
  gl_Position = vec4(in_position.xy * strip.scale + strip.offset, 0.0, 1.0);
}
