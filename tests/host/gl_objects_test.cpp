// The live GL object count that fxhost check and the fuzzers judge leaks by:
// every kind, objects far past the first names (a driver that hands out
// names upward puts a long-running host's objects there), and deletions.
#include "host/gl_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_api.h"
#include "host/platform/gl_context.h"

namespace {

TEST(GlObjects, CountsEveryKindPastTheFirstNamesAndForgetsTheDeleted) {
  host::GlContext context;
  if (!context.create() || !host::loadHostGl(nullptr)) GTEST_SKIP() << "no headless GL";
  const host::GlNameMark mark = host::markGlNames();
  const host::LiveGlObjects none = host::countLiveGlObjects(mark, 4);

  // More textures than the first names asked about, whatever the driver's
  // way of naming them.
  std::vector<GLuint> textures(40);
  glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
  for (GLuint t : textures) glBindTexture(GL_TEXTURE_2D, t);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint buffer = 0, framebuffer = 0, renderbuffer = 0, vertexArray = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenRenderbuffers(1, &renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenVertexArrays(1, &vertexArray);
  glBindVertexArray(vertexArray);
  glBindVertexArray(0);
  const GLuint program = glCreateProgram();
  const GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};

  host::LiveGlObjects made = host::countLiveGlObjects(mark, 4);
  const int expected[host::LiveGlObjects::kKinds] = {40, 1, 1, 1, 1, 1, 2};
  for (int k = 0; k < host::LiveGlObjects::kKinds; ++k)
    EXPECT_EQ(made.alive[k] - none.alive[k], expected[k]) << made.text();
  EXPECT_EQ(made.total() - none.total(), 47);

  glDeleteTextures(30, textures.data());
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  made = host::countLiveGlObjects(mark, 4);
  EXPECT_EQ(made.alive[0] - none.alive[0], 10) << made.text();
  EXPECT_EQ(made.total() - none.total(), 15) << made.text();
  EXPECT_NE(made.text().find("textures"), std::string::npos);

  glDeleteTextures(10, textures.data() + 30);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteRenderbuffers(1, &renderbuffer);
  glDeleteVertexArrays(1, &vertexArray);
  for (GLuint s : shaders) glDeleteShader(s);
  EXPECT_TRUE(host::countLiveGlObjects(mark, 4) == none);
}

}  // namespace
