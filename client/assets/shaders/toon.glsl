// Toon look for the standard material: the sun's light in three flat bands, a soft ambient floor and a
// thin rim, so that plain models read as drawn rather than rendered.

float toon_band(float x) {
    // Hard steps with a narrow smooth edge, so the bands do not alias.
    return 0.35 * smoothstep(0.02, 0.06, x) + 0.35 * smoothstep(0.40, 0.44, x) + 0.30 * smoothstep(0.75, 0.79, x);
}

void main() {
    vec4 base = standard_base_color();
    vec3 n = standard_normal();
    vec3 v = normalize(view.camera_pos.xyz - in_world);
    vec3 albedo = base.rgb * (1.0 - clamp(material.params.y, 0.0, 1.0) * 0.5);

    vec3 light = albedo * view.ambient.rgb;
    if (view.sun_dir.w > 0.5) {
        vec3 l = normalize(-view.sun_dir.xyz);
        float nl = max(dot(n, l), 0.0) * sun_visibility(in_world, n);
        light += albedo / PI * view.sun_color.rgb * toon_band(nl);
    }
    int points = int(view.params.y);
    for (int i = 0; i < points; ++i) {
        vec3 d = view.point_lights[i].position_range.xyz - in_world;
        float dist2 = max(dot(d, d), 1e-4);
        float range = view.point_lights[i].position_range.w;
        float f = dist2 / (range * range);
        float window = clamp(1.0 - f * f, 0.0, 1.0);
        float nl = max(dot(n, d * inversesqrt(dist2)), 0.0);
        light += albedo / PI * view.point_lights[i].color_radius.rgb * (window * window / dist2) * toon_band(nl);
    }
    float rim = smoothstep(0.72, 0.95, 1.0 - max(dot(n, v), 0.0));
    vec3 lit = light * view.params.x + material.emissive.rgb;
    out_color = vec4(tonemap(lit) + rim * 0.12, 1.0);
}
