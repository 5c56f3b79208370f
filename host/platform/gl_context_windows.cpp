// The context through WGL: a hidden window of fxhost's own class, a pixel
// format on its device context, and a 4.1 core profile from
// wglCreateContextAttribsARB, which a legacy context current for a moment
// makes available. Any OpenGL 4.1 driver serves: a GPU's, or a software one
// (Mesa's llvmpipe build of opengl32.dll beside fxhost.exe).
#include "host/platform/gl_context.h"

#include "gl/gl_api.h"
#include "host/platform/windows_text.h"

#include <mutex>

namespace host {

namespace {

// Builds an OpenGL core context on a window that is never shown. create drops what the object
// holds, goes from window to device context to pixel format, and makes a short-lived legacy
// context current to look up the function that creates the core one. Window, device context and
// core context are stored as they are obtained, so destroy can undo a create that stopped partway.
// Objects share only the window class, registered once per process. loadHostGl needs a current
// context, so it comes after create.
const wchar_t kWindowClass[] = L"QelfxHostGlWindow";
// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kMajorVersion = 0x2091, kMinorVersion = 0x2092, kProfileMask = 0x9126,
              kCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  return DefWindowProcW(window, message, w, l);
}

bool registerWindowClass() {
  static std::once_flag once;
  static bool registered = false;
  // Callers on other threads wait for the first one, and its outcome is kept: a failed
  // registration is not tried again.
  std::call_once(once, [] {
    WNDCLASSW windowClass{};
    // A device context of the window's own keeps the pixel format set on it.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    registered = RegisterClassW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return registered;
}

std::string failure(const char* what) {
  return std::string(what) + " failed: " + systemMessage(GetLastError());
}

}  // namespace

GlContext::~GlContext() { destroy(); }

bool GlContext::create(int major, int minor) {
  destroy();
  if (!registerWindowClass()) {
    error_ = failure("RegisterClassW");
    return false;
  }
  // A window's pixel format can be set only once, so each create starts with a new window.
  HWND window = CreateWindowExW(0, kWindowClass, L"fxhost", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    error_ = failure("CreateWindowExW");
    return false;
  }
  window_ = window;
  HDC dc = GetDC(window);
  display_ = dc;
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.cAlphaBits = 8;
  format.cDepthBits = 24;
  format.cStencilBits = 8;
  format.iLayerType = PFD_MAIN_PLANE;
  // A null device context gives 0 and so shares the error path of a format that cannot be found.
  const int chosen = dc ? ChoosePixelFormat(dc, &format) : 0;
  if (!chosen || !SetPixelFormat(dc, chosen, &format)) {
    // The message is built before destroy, whose calls could replace the last error.
    error_ = failure("SetPixelFormat");
    destroy();
    return false;
  }
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    error_ = failure("wglCreateContext");
    if (legacy) wglDeleteContext(legacy);
    destroy();
    return false;
  }
  // wglGetProcAddress finds nothing without a current context, so the legacy one stays current
  // until the core one has been made.
  const auto createAttribs = reinterpret_cast<CreateContextAttribs>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  // Pairs of name and value, ended by 0.
  const int attributes[] = {kMajorVersion,   major, kMinorVersion, minor, kProfileMask,
                            kCoreProfileBit, 0};
  HGLRC core = createAttribs ? createAttribs(dc, nullptr, attributes) : nullptr;
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!core) {
    error_ = createAttribs ? "wglCreateContextAttribsARB(OpenGL " + std::to_string(major) + "." +
                                 std::to_string(minor) + " core) failed"
                           : "the OpenGL driver offers no wglCreateContextAttribsARB";
    destroy();
    return false;
  }
  context_ = core;
  if (!makeCurrent()) {
    error_ = failure("wglMakeCurrent");
    destroy();
    return false;
  }
  return true;
}

void GlContext::destroy() {
  if (context_) {
    // Only this object's context is released; another one current on the thread stays current.
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context_));
  }
  // ReleaseDC needs the window to exist, so the window goes last. DestroyWindow works only on the
  // thread that created the window.
  if (display_) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(display_));
  if (window_) DestroyWindow(static_cast<HWND>(window_));
  context_ = display_ = window_ = nullptr;
}

bool GlContext::makeCurrent() const {
  return context_ && wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_));
}

bool loadHostGl(std::string* error) {
  glewExperimental = GL_TRUE;
  const bool loaded = glewInit() == GLEW_OK && glCreateProgram && glGenVertexArrays && glFenceSync;
  if (!loaded && error) *error = "cannot load GL entry points";
  return loaded;
}

}  // namespace host
