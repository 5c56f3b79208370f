// Libraries through LoadLibraryExW.
#include "host/platform/module_library.h"

#include "host/platform/windows_text.h"

namespace host {

void* openLibrary(const std::string& path, std::string* error) {
  // A full path: a bare name would make Windows search the system folders,
  // and the module's own folder is then searched first for what it needs,
  // as hosts load plug-ins.
  const std::wstring wide = widen(path);
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
  HMODULE library = length > 0 && length < 32768
                        ? LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                        : nullptr;
  if (!library) *error = systemMessage(GetLastError());
  return library;
}

void* librarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* loadedLibrary(const char* name) {
  HMODULE library = nullptr;
  return GetModuleHandleExW(0, widen(name).c_str(), &library) ? library : nullptr;
}

const char* const kSharedGlewNames[] = {"glew32.dll", nullptr};

bool libraryImage(void* library, std::uintptr_t* start, std::uintptr_t* end) {
  // The image's own headers say how large it is in memory.
  const auto base = reinterpret_cast<std::uintptr_t>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  *start = base;
  *end = base + nt->OptionalHeader.SizeOfImage;
  return true;
}

}  // namespace host
