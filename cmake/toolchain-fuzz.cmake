# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(KIT_TARGET fuzz CACHE STRING "" FORCE)
