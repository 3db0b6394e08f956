#version 450
// The picture inside the quad, opaque black outside it. When a window pixel
// covers more than one source pixel per axis (the footprint, with a small
// allowance), up to 4 x 4 taps one filter step apart, centred on the
// coordinate, are averaged.
layout(push_constant) uniform Block {
  vec2 scale;
  vec2 offset;
  vec2 filter_step;
  vec2 footprint;
  vec2 tc_scale;
  vec2 tc_offset;
  float brightness;
} block;

layout(set = 0, binding = 0) uniform sampler2D picture;

layout(location = 0) in vec2 texcoord;
layout(location = 1) in vec2 quad;
layout(location = 0) out vec4 colour;

void main() {
  if (any(lessThan(quad, vec2(0.0))) || any(greaterThan(quad, vec2(1.0)))) {
    colour = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  ivec2 n = clamp(ivec2(ceil(block.footprint - 0.05)), ivec2(1), ivec2(4));
  if (n.x == 1 && n.y == 1) {
    colour = vec4(texture(picture, texcoord).rgb * block.brightness, 1.0);
    return;
  }
  vec2 start = texcoord - vec2(n - 1) * 0.5 * block.filter_step;
  vec3 sum = vec3(0.0);
  for (int j = 0; j < n.y; ++j)
    for (int i = 0; i < n.x; ++i)
      sum += texture(picture, start + vec2(i, j) * block.filter_step).rgb;
  colour = vec4(sum / float(n.x * n.y) * block.brightness, 1.0);
}
