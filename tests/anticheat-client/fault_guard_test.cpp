// The guarded region of ModuleRun under wine64: processor exceptions inside it end the region,
// everything else runs as usual.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "client/module/fault_guard.h"

namespace {

using tovrel::client::InstallFaultGuard;
using tovrel::client::RemoveFaultGuard;
using tovrel::client::RunGuarded;

int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_steps = 0;

void Fine(void*) { ++g_steps; }
void WriteToNull(void*) {
  g_steps = g_steps + 1;
  *g_nowhere = 1;
  g_steps = g_steps + 1;  // never reached
}
void DivideByZero(void*) {
  g_steps = g_steps + 1;
  g_steps = g_steps + 100 / g_zero;
}
void ExecuteNull(void*) {
  auto fn = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(const_cast<int*>(g_nowhere)));
  fn();
}
void NestedFault(void* outerResult) {
  *static_cast<bool*>(outerResult) = RunGuarded(&WriteToNull, nullptr);
  g_steps = g_steps + 1;  // the outer region goes on after the inner one caught its fault
}

class FaultGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallFaultGuard());
    g_steps = 0;
  }
  void TearDown() override { RemoveFaultGuard(); }
};

TEST_F(FaultGuard, CatchesProcessorExceptionsAndRunsOnAfterwards) {
  struct Case {
    const char* what;
    void (*body)(void*);
    bool completes;
    int steps;
  } cases[] = {
      {"normal body", &Fine, true, 1},
      {"write to address 0", &WriteToNull, false, 1},
      {"integer division by zero", &DivideByZero, false, 1},
      {"call through a null pointer", &ExecuteNull, false, 0},
      {"normal body after faults", &Fine, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_steps = 0;
    EXPECT_EQ(RunGuarded(c.body, nullptr), c.completes);
    EXPECT_EQ(g_steps, c.steps);
  }
}

TEST_F(FaultGuard, InnerRegionCatchesItsOwnFault) {
  bool inner = true;
  EXPECT_TRUE(RunGuarded(&NestedFault, &inner));
  EXPECT_FALSE(inner);
  EXPECT_EQ(g_steps, 2);
}

bool g_ownHandled = false;

// A vectored handler is called the Windows way (__stdcall on 32-bit): a lambda cannot be one.
LONG CALLBACK OwnHandler(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != 0xE0001234) return EXCEPTION_CONTINUE_SEARCH;
  g_ownHandled = true;
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_F(FaultGuard, OtherExceptionsPassToTheirOwnHandlers) {
  // A software exception with a frame-based handler of its own (the runtime's C++ exceptions
  // travel the same way) is not a processor exception: the guard lets it through.
  g_ownHandled = false;
  PVOID mine = AddVectoredExceptionHandler(0, &OwnHandler);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(RunGuarded([](void*) { RaiseException(0xE0001234, 0, 0, nullptr); }, nullptr));
  EXPECT_TRUE(g_ownHandled);
  RemoveVectoredExceptionHandler(mine);
}

}  // namespace
#endif
