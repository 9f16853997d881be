/*{
  "DESCRIPTION": "Moving rings over the whole window: the shader both programs of the whole-process bench draw.",
  "ISFVSN": "2"
}*/

void main() {
    float aspect = RENDERSIZE.x / max(RENDERSIZE.y, 1.0);
    vec2 p = (isf_FragNormCoord - 0.5) * vec2(aspect, 1.0);
    float d = length(p);
    float wave = 0.5 + 0.5 * cos(d * 75.0 - TIME * 3.0);
    float swirl = 0.5 + 0.5 * sin(atan(p.y, p.x) * 3.0 + TIME);
    float amount = clamp(wave * 0.75 + swirl * 0.25 - d * 0.35, 0.0, 1.0);
    gl_FragColor = vec4(mix(vec3(0.10, 0.18, 0.45), vec3(0.98, 0.62, 0.20), amount), 1.0);
}
