// FullscreenTriangle: an empty vertex array; positions come from gl_VertexID.
#include "gl/fullscreen_triangle.h"

#include "gl/gl_api.h"

// Manages one vertex array name, where 0 means none: ensure creates it once, draw needs it and
// unbinds afterwards, and release zeroes it so ensure can start again.
bool FullscreenTriangle::ensure() {
  if (vertexArray == 0) {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    vertexArray = id;
  }
  return vertexArray != 0;
}

void FullscreenTriangle::draw() const {
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
}

void FullscreenTriangle::release() {
  if (vertexArray != 0) {
    const GLuint id = vertexArray;
    glDeleteVertexArrays(1, &id);
  }
  vertexArray = 0;
}
