#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Asks for transparent huge pages over the 2 MiB-aligned inside of a large
// buffer that is about to be filled. Each first touch of a 4 KiB page is a
// fault, and on virtual machines a costly one: filling 64 MiB this way took
// a quarter of a second. Only a hint; nothing changes where it is refused.
inline void advise_huge_pages(void* p, std::size_t n) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
  const std::uintptr_t begin = (std::uintptr_t(p) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t end = (std::uintptr_t(p) + n) & ~(HUGE_PAGE - 1);
  // The address arithmetic is what madvise asks for.
  if (end > begin)
    ::madvise(reinterpret_cast<void*>(begin), end - begin,
              MADV_HUGEPAGE);  // NOLINT(performance-no-int-to-ptr)
}
