/*{
  "DESCRIPTION": "A horizontal gradient whose colour the parameter panel sets",
  "INPUTS": [ {"NAME": "tint", "TYPE": "color", "DEFAULT": [0.2, 0.6, 1.0, 1.0]} ]
}*/
void main() {
  gl_FragColor = vec4(tint.rgb * isf_FragNormCoord.x, 1.0);
}
