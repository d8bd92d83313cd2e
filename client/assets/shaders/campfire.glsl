// The camp fire's flames: a glow from a hot yellow core to an orange body and a red tip, with soft
// tongues around the flame and soft edges where the cone turns away from the eye, drawn blended and unlit.

#ifdef VERTEX
layout(location = 0) out vec2 v_uv;
layout(location = 1) out vec3 v_world;
layout(location = 2) out vec3 v_normal;
void main() {
    vec4 world = draw.model * vec4(in_position, 1.0);
    v_uv = in_uv;
    v_world = world.xyz;
    v_normal = mat3(draw.normal_matrix) * in_normal;
    gl_Position = view.view_proj * world;
}
#endif

#ifdef FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec3 v_world;
layout(location = 2) in vec3 v_normal;
layout(location = 0) out vec4 out_color;
void main() {
    float h = clamp(v_uv.y, 0.0, 1.0);
    // 1 where the surface faces the eye (the middle of the flame), 0 at its silhouette.
    float facing = abs(dot(normalize(v_normal), normalize(view.camera_pos.xyz - v_world)));
    // Tongues: streaks around the flame that twist a little towards the tip.
    float tongues = 0.5 + 0.5 * sin(v_uv.x * 6.2831853 * 5.0 + h * 4.0);
    vec3 body = mix(vec3(1.0, 0.42, 0.04), vec3(0.85, 0.1, 0.01), smoothstep(0.45, 1.0, h));
    vec3 core = vec3(1.0, 0.78, 0.22);
    vec3 color = mix(body, core, facing * facing * (1.0 - h) * (0.7 + 0.3 * tongues));
    float alpha = (1.0 - h * h * h) * (0.8 + 0.2 * tongues) * smoothstep(0.0, 0.35, facing);
    // Unlit and not scaled by the exposure: the fire glows the same by day and by night. Written as it
    // stands: the tone curve would bleach the saturated colours to a pale glow.
    out_color = vec4(color, clamp(alpha, 0.0, 1.0));
}
#endif
