#version 450
// The geometry renderer's fragment stage: the per-pixel rules of the
// PowerVR core as the renderer hands them over. In order: user clip,
// perspective correction, the shading instruction with the texture, offset
// colour, colour clamp, fog, the punch-through alpha test, and a depth that
// grows with 1/w.

layout(location = 0) in vec4 base_z;
layout(location = 1) in vec4 offset_z;
layout(location = 2) in vec3 uv_z;
layout(location = 3) in vec2 guest_xy;

layout(push_constant) uniform Strip {
  vec2 scale;
  vec2 offset;
  int flags;
  float alpha_ref;
  vec2 reserved;
  vec4 clip;
  int clip_mode;
} strip;

layout(set = 0, binding = 0) uniform sampler2D strip_texture;

layout(set = 1, binding = 0) uniform Fog {
  vec4 table_colour;
  vec4 vertex_colour;
  vec4 clamp_min;
  vec4 clamp_max;
  vec4 density;     // x
  vec4 table[64];   // entry 2k in .xy of vector k, 2k + 1 in .zw
} fog;

layout(location = 0) out vec4 out_colour;

const int kShading = 0x3;
const int kTextured = 1 << 2;
const int kIgnoreTextureAlpha = 1 << 3;
const int kOffsetColour = 1 << 4;
const int kPunchThrough = 1 << 5;
const int kUseAlpha = 1 << 6;
const int kFogShift = 7;
const int kColourClamp = 1 << 9;

// The fog table's factor for 1/w: 8 octaves of 16 entries over z x density
// from 1 to 256, each entry a pair of values blended by the place inside it.
float table_fog(float z) {
  const float d = clamp(z * fog.density.x, 1.0, 255.9999);
  const float e = floor(log2(d));
  const float m = 16.0 * d / exp2(e) - 16.0;
  const int i = clamp(int(floor(m)) + 16 * int(e), 0, 127);
  const vec4 pair = fog.table[i >> 1];
  const vec2 entry = (i & 1) == 0 ? pair.xy : pair.zw;
  return mix(entry.x, entry.y, fract(m));
}

void main() {
  const int flags = strip.flags;
  const float z = uv_z.z;
  // Sampled before anything may discard, while every invocation of the
  // quad still takes part in the derivatives.
  vec4 t = vec4(1.0);
  if ((flags & kTextured) != 0) t = texture(strip_texture, uv_z.xy / z);

  if (strip.clip_mode >= 2) {
    const bool inside = guest_xy.x >= strip.clip.x && guest_xy.x < strip.clip.z && guest_xy.y >= strip.clip.y &&
                        guest_xy.y < strip.clip.w;
    // Mode 2 keeps the inside, mode 3 the outside.
    if (inside != (strip.clip_mode == 2)) discard;
  }

  vec4 base = base_z / z;
  const vec4 offset = offset_z / z;
  if ((flags & kUseAlpha) == 0) base.a = 1.0;

  vec4 colour = base;
  if ((flags & kTextured) != 0) {
    if ((flags & kIgnoreTextureAlpha) != 0) t.a = 1.0;
    switch (flags & kShading) {
      case 0: colour = t; break;                                             // decal
      case 1: colour = vec4(t.rgb * base.rgb, t.a); break;                   // modulate
      case 2: colour = vec4(mix(base.rgb, t.rgb, t.a), base.a); break;       // decal alpha
      default: colour = vec4(t.rgb * base.rgb, t.a * base.a); break;         // modulate alpha
    }
  }
  if ((flags & kOffsetColour) != 0) colour.rgb += offset.rgb;
  if ((flags & kColourClamp) != 0) colour = clamp(colour, fog.clamp_min, fog.clamp_max);

  switch ((flags >> kFogShift) & 3) {
    case 0: colour.rgb = mix(colour.rgb, fog.table_colour.rgb, table_fog(z)); break;
    case 1:
      if ((flags & kOffsetColour) != 0) colour.rgb = mix(colour.rgb, fog.vertex_colour.rgb, offset.a);
      break;
    case 2: break;
    default: colour = vec4(fog.table_colour.rgb, table_fog(z)); break;
  }

  if ((flags & kPunchThrough) != 0 && colour.a < strip.alpha_ref) discard;

  out_colour = clamp(colour, 0.0, 1.0);
  gl_FragDepth = log2(1.0 + max(100000.0 * z, -0.999999)) * (1.0 / 34.0);
}
