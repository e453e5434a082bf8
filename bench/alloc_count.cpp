// Counts a process's allocations, for the benchmarks: preloaded (LD_PRELOAD), it counts every
// malloc, calloc, realloc and aligned allocation, and on SIGUSR2 writes the count so far, in
// decimal, to the file TOVRA2_ALLOC_FILE names.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {
std::atomic<unsigned long long> g_count{0};
const char* g_file = nullptr;

using Malloc = void* (*)(size_t);
using Calloc = void* (*)(size_t, size_t);
using Realloc = void* (*)(void*, size_t);
using Memalign = int (*)(void**, size_t, size_t);
Malloc g_malloc = nullptr;
Calloc g_calloc = nullptr;
Realloc g_realloc = nullptr;
Memalign g_memalign = nullptr;

// dlsym may itself allocate (calloc) before the real calloc is known: a small static arena.
alignas(16) char g_arena[4096];
size_t g_used = 0;

void Write(int) {
  if (!g_file) return;
  char text[32];
  unsigned long long n = g_count.load();
  int i = sizeof text;
  text[--i] = '\n';
  do {
    text[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  const int fd = ::open(g_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t w = ::write(fd, text + i, sizeof text - i);
  ::close(fd);
}

__attribute__((constructor)) void Start() {
  g_file = std::getenv("TOVRA2_ALLOC_FILE");
  struct sigaction action {};
  action.sa_handler = Write;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR2, &action, nullptr);
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  if (!g_malloc) g_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  ++g_count;
  return g_malloc(n);
}
void* calloc(size_t n, size_t size) {
  if (!g_calloc) {
    static bool looking = false;
    if (looking) {  // dlsym asking: from the arena
      void* p = g_arena + g_used;
      g_used += (n * size + 15) & ~size_t{15};
      return p;
    }
    looking = true;
    g_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
    looking = false;
  }
  ++g_count;
  return g_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  if (!g_realloc) g_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  ++g_count;
  return g_realloc(p, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
  if (!g_memalign) g_memalign = reinterpret_cast<Memalign>(dlsym(RTLD_NEXT, "posix_memalign"));
  ++g_count;
  return g_memalign(p, alignment, n);
}
}
