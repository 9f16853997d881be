/*{
  "DESCRIPTION": "Draws what the script learns about the window: a map of the screen with the window on it, the window level, the launch count and the switches.",
  "CREDIT": "Lumenplay examples",
  "ISFVSN": "2",
  "INPUTS": [
    {"NAME": "accent", "LABEL": "Accent", "TYPE": "color", "DEFAULT": [0.30, 0.75, 1.0, 1.0]},
    {"NAME": "screenAspect", "LABEL": "Screen Aspect (from the script)", "TYPE": "float", "DEFAULT": 1.6, "MIN": 0.2, "MAX": 5.0},
    {"NAME": "windowOrigin", "LABEL": "Window Origin (from the script)", "TYPE": "point2D", "DEFAULT": [0.3, 0.3]},
    {"NAME": "windowSize", "LABEL": "Window Size (from the script)", "TYPE": "point2D", "DEFAULT": [0.4, 0.4]},
    {"NAME": "level", "LABEL": "Window Level (from the script)", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 4.0},
    {"NAME": "launches", "LABEL": "Launches (from the script)", "TYPE": "float", "DEFAULT": 1.0, "MIN": 0.0, "MAX": 1000.0},
    {"NAME": "fullScreen", "LABEL": "Full Screen (from the script)", "TYPE": "bool", "DEFAULT": false},
    {"NAME": "mouseHidden", "LABEL": "Mouse Hidden (from the script)", "TYPE": "bool", "DEFAULT": false}
  ]
}*/

// 1 inside the box [lo, hi], 0 outside, with a one-pixel soft edge.
float box(vec2 p, vec2 lo, vec2 hi) {
    vec2 px = 1.0 / RENDERSIZE;
    vec2 inside = smoothstep(lo - px, lo, p) * (1.0 - smoothstep(hi, hi + px, p));
    return inside.x * inside.y;
}

float frame(vec2 p, vec2 lo, vec2 hi, float width) {
    return box(p, lo, hi) - box(p, lo + width, hi - width);
}

float disc(vec2 p, vec2 c, float r) {
    float d = length((p - c) * vec2(RENDERSIZE.x / RENDERSIZE.y, 1.0));
    return 1.0 - smoothstep(r - 1.5 / RENDERSIZE.y, r, d);
}

void main() {
    vec2 uv = isf_FragNormCoord;
    vec3 colour = mix(vec3(0.05, 0.06, 0.09), accent.rgb * 0.25, uv.y);

    // The screen map: a box of the screen's aspect in the middle, the window
    // drawn inside it at its place and size.
    float viewAspect = RENDERSIZE.x / max(RENDERSIZE.y, 1.0);
    vec2 mapSize = vec2(0.7, 0.7 * viewAspect / screenAspect);
    if (mapSize.y > 0.6) mapSize *= 0.6 / mapSize.y;
    vec2 mapLo = vec2(0.5) - mapSize * 0.5;
    vec2 mapHi = mapLo + mapSize;
    colour = mix(colour, vec3(0.13, 0.14, 0.18), box(uv, mapLo, mapHi));
    colour = mix(colour, vec3(0.55), frame(uv, mapLo, mapHi, 0.004));
    vec2 winLo = mapLo + windowOrigin * mapSize;
    vec2 winHi = winLo + windowSize * mapSize;
    float pulse = 0.85 + 0.15 * sin(TIME * 3.0);
    colour = mix(colour, accent.rgb * pulse, 0.8 * box(uv, winLo, winHi));
    colour = mix(colour, vec3(1.0), frame(uv, winLo, winHi, 0.003));

    // Window level: five segments along the top, the current one lit.
    for (int i = 0; i < 5; ++i) {
        vec2 lo = vec2(0.15 + 0.14 * float(i), 0.88);
        float lit = abs(float(i) - level) < 0.5 ? 1.0 : 0.25;
        colour = mix(colour, accent.rgb * lit, box(uv, lo, lo + vec2(0.12, 0.05)));
    }

    // Launches: one dot per launch along the bottom, up to twenty.
    for (int i = 0; i < 20; ++i) {
        if (float(i) >= launches) break;
        colour = mix(colour, vec3(1.0, 0.85, 0.4), disc(uv, vec2(0.05 + 0.045 * float(i), 0.06), 0.015));
    }

    // Switches: full screen (right, top) and the hidden mouse (right, below).
    colour = mix(colour, fullScreen ? vec3(0.3, 1.0, 0.4) : vec3(0.3), disc(uv, vec2(0.93, 0.905), 0.025));
    colour = mix(colour, mouseHidden ? vec3(1.0, 0.4, 0.3) : vec3(0.3), disc(uv, vec2(0.93, 0.80), 0.025));

    gl_FragColor = vec4(colour, 1.0);
}
