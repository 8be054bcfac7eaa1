/*
 * GLSL text for two programs: one plain blue, one that lifts a grid by a height texture and fogs
 * it.
 */
#pragma once

// GLSL 1.10 sources, one line each, handed to the GL whole.
// clang-format off
inline const char* const flatVertexShader =
    "uniform mat4 u_PMatrix;uniform mat4 u_VMatrix;uniform mat4 u_MMatrix;void main(){gl_Position = u_PMatrix * u_VMatrix * u_MMatrix * gl_Vertex;}";
inline const char* const flatFragmentShader =
    "void main(){gl_FragColor = vec4(0,0,1,1);}";
// bias runs before the texture read because the same xz is the texture coordinate: 0.5 at scale
// 0.25 and minimum 0.5 becomes 0.625.
inline const char* const terrainVertexShader =
    "uniform sampler2D u_HeightTex;uniform mat4 u_PMatrix;uniform mat4 u_VMatrix;uniform mat4 u_MMatrix;uniform float u_Scale;uniform float u_MinX;uniform float u_MinZ;vec2 bias(vec2 offset){float bx=offset.x*u_Scale+u_MinX;float bz=offset.y*u_Scale+u_MinZ;return vec2(bx,bz);}void main(){vec4 elevation = gl_Vertex;elevation.xz = bias(elevation.xz);elevation.y *= texture2D(u_HeightTex,elevation.xz).r;gl_Position = u_PMatrix * u_VMatrix * u_MMatrix * elevation;}";
// LOG2 is 1/ln 2, making exp2 act as exp; at depth 1500 the factor is 1, pure u_Color.
inline const char* const terrainFragmentShader =
    "uniform vec4 u_Color;void main(){const float LOG2 = 1.442695;float z = 1.0 - (gl_FragCoord.z / gl_FragCoord.w) / 1500.0;float factor = clamp(exp2(-gl_Fog.density * gl_Fog.density * z * z * LOG2), 0.0, 1.0);gl_FragColor = mix(vec4(1), u_Color, factor);}";
// clang-format on
