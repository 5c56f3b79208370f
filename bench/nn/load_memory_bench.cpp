// Heap held while Network::load runs, per embedded network: the peak of
// live bytes during the load (above what was live before it), what the
// loaded network keeps, and the peak of a second load of the same network
// into the same object. Every operator new and delete of the process is
// tracked by the size it asked for; the numbers do not depend on timing.
//
//   nn_load_memory_bench
#include <cstdio>
#include <cstdlib>
#include <new>

#include "nn/models/models.h"
#include "nn/network.h"

namespace {

// Live bytes and their high-water mark. The size sits in a header in front
// of each block (wide enough for any alignment asked of new), so delete
// knows what it returns.
std::size_t gLive = 0;
std::size_t gPeak = 0;

void* allocate(std::size_t size, std::size_t align) {
  const std::size_t header = align < 16 ? 16 : align;
  const std::size_t total = (header + size + align - 1) / align * align;
  auto* base = static_cast<unsigned char*>(std::aligned_alloc(align < 16 ? 16 : align, total));
  if (base == nullptr) return nullptr;
  reinterpret_cast<std::size_t*>(base + header)[-1] = size;
  reinterpret_cast<std::size_t*>(base + header)[-2] = header;
  gLive += size;
  if (gLive > gPeak) gPeak = gLive;
  return base + header;
}

void release(void* p) {
  if (p == nullptr) return;
  auto* user = static_cast<unsigned char*>(p);
  const std::size_t size = reinterpret_cast<std::size_t*>(user)[-1];
  const std::size_t header = reinterpret_cast<std::size_t*>(user)[-2];
  gLive -= size;
  std::free(user - header);
}

void* allocateOrThrow(std::size_t size, std::size_t align) {
  if (void* p = allocate(size, align)) return p;
  throw std::bad_alloc();
}

// Starts a new high-water mark; returns the bytes live now.
std::size_t startPeak() {
  gPeak = gLive;
  return gLive;
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size, 16); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 16); }
void* operator new(std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocateOrThrow(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 16); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, 16);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

int main() {
  struct Net {
    const char* name;
    const ModelSpec* spec;
  };
  const Net nets[] = {{"square", &kSegmentSquareModel},
                      {"landscape", &kSegmentLandscapeModel},
                      {"face", &kFaceDetectModel}};
  std::printf("%-10s %16s %16s %16s\n", "network", "load peak MiB", "kept MiB", "reload peak MiB");
  for (const Net& n : nets) {
    Network net;
    const std::size_t before = startPeak();
    net.load(*n.spec);
    const std::size_t firstPeak = gPeak - before;
    const std::size_t kept = gLive - before;
    const std::size_t beforeReload = startPeak();
    net.load(*n.spec);
    const std::size_t reloadPeak = gPeak - beforeReload;
    std::printf("%-10s %16.2f %16.2f %16.2f\n", n.name, mib(firstPeak), mib(kept),
                mib(reloadPeak + kept));
  }
  return 0;
}
