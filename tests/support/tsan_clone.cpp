// Linked into the test programs of ThreadSanitizer builds only.
//
// Qt's QProcess starts children with clone(CLONE_VM | CLONE_VFORK): until its
// exec the child runs on this process's memory, and with it on the thread
// state of the sanitizer, which its intercepted calls (closing descriptors,
// resetting signals) leave changed. The starting thread's locks then go unseen
// and every later hand-off through them reads as a race. Here the child gets
// its own copy of the memory instead; the parent still waits for its exec.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) {
  va_list more;
  va_start(more, arg);
  auto* parent_tid = va_arg(more, pid_t*);
  void* tls = va_arg(more, void*);
  auto* child_tid = va_arg(more, pid_t*);
  va_end(more);
  using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
  static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK)) flags &= ~CLONE_VM;
  return real(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
