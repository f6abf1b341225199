// ThreadSanitizer's settings for the master built with it: the first race ends the process, so a
// test sees it as a failed run or a master that did not exit cleanly.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
