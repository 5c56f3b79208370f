// Replaces the global operator new and delete for the test program that
// includes this header (in exactly one of its sources): every allocation is
// counted, and one chosen allocation can be made to throw. All forms, the
// nothrow ones included (std::stable_sort's buffer uses them), go through the
// same malloc and free, so sanitizers see matching pairs.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace countingnew {
inline std::atomic<long> allocations{0};
inline std::atomic<long> failAt{-1};  // the allocation number that throws; -1: none
}  // namespace countingnew

void* operator new(std::size_t size) {
  const long number = countingnew::allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number == countingnew::failAt.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
