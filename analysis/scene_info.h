// The scene record through which person analysis reaches an effect. All
// coordinates are frame texture coordinates: x 0..1 left to right, y 0..1
// bottom to top.
#pragma once

struct SceneInfo {
  bool hasPerson = false;
  float box[4] = {0.3f, 0.1f, 0.7f, 0.9f};  // x0, y0, x1, y1
  float head[3] = {0.5f, 0.8f, 0.06f};      // centre x, centre y, radius (frame heights)
  bool hasFace = false;
  float face[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x0, y0, x1, y1
  float faceScore = 0.0f;
  float coverage = 0.0f;
  float maskChange = 0.0f;
  bool inputHasAlpha = false;
  float personLuma[3] = {0.1f, 0.45f, 0.9f};  // 10 %, 50 %, 90 % points
  float frameLuma[3] = {0.1f, 0.45f, 0.9f};
};
