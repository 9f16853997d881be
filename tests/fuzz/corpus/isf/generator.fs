/*{
  "DESCRIPTION": "Soft interference rings around a movable centre, in two colours.",
  "CREDIT": "Lumenplay examples",
  "ISFVSN": "2",
  "CATEGORIES": ["Generator"],
  "INPUTS": [
    {"NAME": "speed", "LABEL": "Speed", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 4.0},
    {"NAME": "rings", "LABEL": "Rings", "TYPE": "float", "DEFAULT": 12.0, "MIN": 1.0, "MAX": 40.0},
    {"NAME": "inner", "LABEL": "Inner Colour", "TYPE": "color", "DEFAULT": [0.98, 0.62, 0.20, 1.0]},
    {"NAME": "outer", "LABEL": "Outer Colour", "TYPE": "color", "DEFAULT": [0.10, 0.18, 0.45, 1.0]},
    {"NAME": "mirror", "LABEL": "Mirror", "TYPE": "bool", "DEFAULT": false},
    {"NAME": "center", "LABEL": "Centre", "TYPE": "point2D", "DEFAULT": [0.5, 0.5], "MIN": [0.0, 0.0], "MAX": [1.0, 1.0]}
  ]
}*/

void main() {
    vec2 uv = isf_FragNormCoord;
    if (mirror) {
        uv.x = uv.x < 0.5 ? uv.x * 2.0 : 2.0 - uv.x * 2.0;
    }
    // Distances in a square space, so that rings stay round in any window.
    float aspect = RENDERSIZE.x / max(RENDERSIZE.y, 1.0);
    vec2 p = (uv - center) * vec2(aspect, 1.0);
    float d = length(p);
    float t = TIME * speed;
    float wave = 0.5 + 0.5 * cos(d * rings * 6.2831853 - t * 3.0);
    float swirl = 0.5 + 0.5 * sin(atan(p.y, p.x) * 3.0 + t);
    float mixAmount = clamp(wave * 0.75 + swirl * 0.25 - d * 0.35, 0.0, 1.0);
    vec3 colour = mix(outer.rgb, inner.rgb, mixAmount);
    gl_FragColor = vec4(colour, 1.0);
}
