// pinModuleOnce: the platform's way to make the module's own image permanent.
#include "analysis/module_pin.h"

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fx {

namespace {

void pinModule() {
  // Any address inside this module names it.
  static const char kAnchor = 0;
#if defined(_WIN32)
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&kAnchor), &module);
#else
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || !info.dli_fname) return;
  // NOLOAD: only an image that is already mapped, never a second copy; the
  // reference this takes is never dropped, and NODELETE makes it permanent
  // even if a host unloads the module more often than it loaded it.
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

}  // namespace

void pinModuleOnce() {
  static std::once_flag pinned;
  std::call_once(pinned, pinModule);
}

}  // namespace fx
