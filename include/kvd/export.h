/// Linkage of the exported functions, and the handle that most of them take.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && defined(KVD_BUILDING_LIBRARY)
#define KVD_API __declspec(dllexport)
#elif defined(_WIN32)
#define KVD_API
#else
#define KVD_API __attribute__((visibility("default")))
#endif

// clang-format off
#ifdef __cplusplus
#define KVD_BEGIN_DECLS extern "C" {
#define KVD_END_DECLS }
#else
#define KVD_BEGIN_DECLS
#define KVD_END_DECLS
#endif
// clang-format on

/// One video stream being decoded. Opaque; made by kvdCreateVideoStream().
typedef struct VideoStream VideoStream;
