// Calling convention, export and visibility macros shared by the host and every extension,
// in C (C11 and later) and C++ (C++17 and later).
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

// One calling convention on x86-64; 32-bit Windows builds keep the callee-pops convention
// the interfaces were designed around.
#if defined(_WIN32) && !defined(_WIN64)
#define ZX_CALL __stdcall
#define ZX_CDECL __cdecl
#else
#define ZX_CALL
#define ZX_CDECL
#endif

#ifdef __cplusplus
#define ZX_EXTERN_C extern "C"
#define ZX_BEGIN_C extern "C" {
#define ZX_END_C }
#define ZX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZX_EXTERN_C extern
#define ZX_BEGIN_C
#define ZX_END_C
#define ZX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

#if defined(_WIN32)
#define ZX_EXPORT ZX_EXTERN_C __declspec(dllexport)
#else
#define ZX_EXPORT ZX_EXTERN_C __attribute__((visibility("default")))
#endif

// The C view of the contract. Every integer is 32 bits wide, on every target.
ZX_BEGIN_C
typedef int32_t ZxHResult;
// A native window id: QWidget::winId() cut to 32 bits.
typedef uint32_t ZxWindow;
// Rectangles travel by value as four int32: left, top, right, bottom.
typedef struct ZxRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} ZxRect;
ZX_END_C

// The results as negative numbers, so that they are int32 constants in C without a
// conversion: 0x80004001, 0x80004002, 0x80004005.
#define ZX_S_OK ((ZxHResult)0)
#define ZX_E_NOTIMPL ((ZxHResult)(-0x7FFFBFFF))
#define ZX_E_NOINTERFACE ((ZxHResult)(-0x7FFFBFFE))
#define ZX_E_FAIL ((ZxHResult)(-0x7FFFBFFB))
#define ZX_FAILED(hr) ((ZxHResult)(hr) < 0)
#define ZX_SUCCEEDED(hr) ((ZxHResult)(hr) >= 0)

#ifdef __cplusplus
namespace zx {

using HResult = int32_t;

inline constexpr HResult S_OK = 0;
inline constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);

inline constexpr bool Failed(HResult hr) { return hr < 0; }
inline constexpr bool Succeeded(HResult hr) { return hr >= 0; }

// A Qt extension reaches the widget with QWidget::find(). The same type as the C name.
using ::ZxWindow;

struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

static_assert(ZX_S_OK == S_OK && ZX_E_NOTIMPL == E_NOTIMPL && ZX_E_NOINTERFACE == E_NOINTERFACE && ZX_E_FAIL == E_FAIL);

}  // namespace zx
#endif
