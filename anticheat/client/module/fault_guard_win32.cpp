#include <windows.h>

#include "client/module/fault_guard.h"

namespace tovrel::client {

namespace {

// One armed region. __builtin_setjmp needs five words.
struct GuardFrame {
  void* jump[5];
  DWORD thread;
  GuardFrame* outer;
#if defined(__i386__)
  // 32-bit: the head of the thread's frame-based handler chain when the region started. A fault
  // inside a system function leaves registrations of abandoned frames on the chain; they go.
  void* handlerChain;
#endif
};

#if defined(__i386__)
// fs:[0] is the head of the 32-bit handler chain (NT_TIB.ExceptionList).
void* ReadHandlerChain() {
  void* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
void WriteHandlerChain(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }
#endif

GuardFrame* volatile g_active = nullptr;  // the innermost armed region (ModuleRun runs under the module lock)
PVOID g_handler = nullptr;

bool IsProcessorException(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;  // a stack overflow is left alone: its guard page would need re-arming
  }
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* info) {
  GuardFrame* frame = g_active;
  if (frame == nullptr || frame->thread != GetCurrentThreadId() ||
      !IsProcessorException(info->ExceptionRecord->ExceptionCode)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  g_active = frame->outer;
#if defined(__i386__)
  WriteHandlerChain(frame->handlerChain);
#endif
  __builtin_longjmp(frame->jump, 1);
}

}  // namespace

bool InstallFaultGuard() {
  if (g_handler == nullptr) g_handler = AddVectoredExceptionHandler(1, &FaultHandler);
  return g_handler != nullptr;
}

void RemoveFaultGuard() {
  if (g_handler != nullptr) RemoveVectoredExceptionHandler(g_handler);
  g_handler = nullptr;
}

// noinline: the region's registers must come from this frame, which __builtin_setjmp sets up.
__attribute__((noinline)) bool RunGuarded(void (*body)(void*), void* context) {
  GuardFrame frame;
  frame.thread = GetCurrentThreadId();
  frame.outer = g_active;
#if defined(__i386__)
  frame.handlerChain = ReadHandlerChain();
#endif
  if (__builtin_setjmp(frame.jump) != 0) return false;  // back from the handler
  g_active = &frame;
  body(context);
  g_active = frame.outer;
  return true;
}

}  // namespace tovrel::client
