/*{
  "ISFVSN": "2", "DESCRIPTION": "every kind of input", "CATEGORIES": ["Test"],
  "INPUTS": [
    {"NAME": "on", "TYPE": "bool", "DEFAULT": true},
    {"NAME": "go", "TYPE": "event"},
    {"NAME": "n", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0, "MAX": 1},
    {"NAME": "k", "TYPE": "long", "VALUES": [0, 1, 2], "LABELS": ["a", "b", "c"], "DEFAULT": 1},
    {"NAME": "p", "TYPE": "point2D", "DEFAULT": [0.5, 0.5], "MAX": [640, 480]},
    {"NAME": "c", "TYPE": "color", "DEFAULT": [1, 0, 0, 1]},
    {"NAME": "img", "TYPE": "image"},
    {"NAME": "fft", "TYPE": "audioFFT", "MAX": 256}
  ],
  "PASSES": [{"TARGET": "buf", "PERSISTENT": true, "FLOAT": true, "WIDTH": "$WIDTH / 2", "HEIGHT": "$HEIGHT * 0.5"}, {}],
  "IMPORTED": {"tex": {"PATH": "tex.png"}}
}*/
void main() { gl_FragColor = IMG_NORM_PIXEL(img, isf_FragNormCoord) * n; }
