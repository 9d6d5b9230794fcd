// Whether this build runs under AddressSanitizer or ThreadSanitizer, in one form for both
// compilers: g++ defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers
// __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VXL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VXL_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VXL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VXL_TSAN 1
#endif
#endif
