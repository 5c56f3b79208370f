// Libraries through dlopen.
#include "host/platform/module_library.h"

#include <dlfcn.h>
#if defined(__linux__)
#include <link.h>
#endif

namespace host {

void* openLibrary(const std::string& path, std::string* error) {
  // A bare file name would make dlopen search the library path instead.
  const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *error = why ? why : "unknown error";
  }
  return library;
}

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

void* loadedLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_NOLOAD); }

const char* const kSharedGlewNames[] = {"libGLEW.so.2.2", "libGLEW.so.2.1", "libGLEW.so", nullptr};

#if defined(__linux__)
bool libraryImage(void* library, std::uintptr_t* start, std::uintptr_t* end) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  struct Search {
    ElfW(Addr) base;
    std::uintptr_t start = 0, end = 0;
  } search{map->l_addr};
  // The loaded segments of the object whose load address is the library's.
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->base) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type != PT_LOAD) continue;
          const std::uintptr_t from = info->dlpi_addr + p.p_vaddr, to = from + p.p_memsz;
          if (!s->start || from < s->start) s->start = from;
          if (to > s->end) s->end = to;
        }
        return 1;
      },
      &search);
  *start = search.start;
  *end = search.end;
  return search.end > search.start;
}
#else
// macOS: the image's extent would come from the Mach-O header dladdr names.
bool libraryImage(void*, std::uintptr_t*, std::uintptr_t*) { return false; }
#endif

}  // namespace host
