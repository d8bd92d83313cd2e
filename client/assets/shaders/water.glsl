// The sea: a tinted tiling texture, lit by the sun and the ambient light, drawn blended over the ground
// and the seabed.

#ifdef VERTEX
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec2 v_uv;
void main() {
    vec4 world = draw.model * vec4(in_position, 1.0);
    v_world = world.xyz;
    v_uv = in_uv;
    gl_Position = view.view_proj * world;
}
#endif

#ifdef FRAGMENT
layout(set = 1, binding = 0) uniform texture2D water_texture;
layout(set = 1, binding = 1) uniform sampler water_sampler;
layout(set = 1, binding = 2) uniform Water {
    vec4 color;
} water;
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void main() {
    vec4 tex = texture(sampler2D(water_texture, water_sampler), v_uv);
    // The texture gives the ripples; a deep sea blue under the tint keeps the sea from washing out
    // over the bright sand beneath it.
    vec3 base = mix(vec3(0.05, 0.22, 0.38), tex.rgb, 0.45) * water.color.rgb;
    vec3 n = vec3(0.0, 1.0, 0.0);
    vec3 light = base * view.ambient.rgb;
    if (view.sun_dir.w > 0.5) {
        vec3 l = normalize(-view.sun_dir.xyz);
        light += base / PI * view.sun_color.rgb * max(dot(n, l), 0.0);
        // A little sun glint towards the camera.
        vec3 e = normalize(view.camera_pos.xyz - v_world);
        float spec = pow(max(dot(n, normalize(l + e)), 0.0), 64.0);
        light += view.sun_color.rgb * spec * 0.02;
    }
    // Steeper views see less of the ground through the surface.
    vec3 v = normalize(view.camera_pos.xyz - v_world);
    float fresnel = pow(1.0 - max(v.y, 0.0), 3.0);
    float alpha = clamp(water.color.a + 0.3 + 0.3 * fresnel, 0.0, 1.0);
    // Water takes in most of the light that falls on it: kept dimmer than the lit ground, it stays blue
    // under the bright sun instead of washing out towards white.
    out_color = vec4(tonemap(light * view.params.x * 0.4), alpha);
}
#endif
