// The camp fire's flames: a glow from a hot yellow base to a dim red tip, with soft tongues around the
// flame, drawn blended and unlit.

#ifdef VERTEX
layout(location = 0) out vec2 v_uv;
void main() {
    v_uv = in_uv;
    gl_Position = view.view_proj * (draw.model * vec4(in_position, 1.0));
}
#endif

#ifdef FRAGMENT
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_color;
void main() {
    float h = clamp(v_uv.y, 0.0, 1.0);
    // Tongues: bright streaks around the flame that twist a little towards the tip.
    float tongues = 0.5 + 0.5 * sin(v_uv.x * 6.2831853 * 5.0 + h * 4.0);
    vec3 color = mix(vec3(1.0, 0.85, 0.35), vec3(0.95, 0.25, 0.05), h) * (0.8 + 0.4 * tongues);
    float alpha = (1.0 - h * h) * (0.55 + 0.25 * tongues);
    // Unlit and not scaled by the exposure: the fire glows the same by day and by night.
    out_color = vec4(tonemap(color * 2.0), clamp(alpha, 0.0, 1.0));
}
#endif
