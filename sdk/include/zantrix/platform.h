// Calling convention, export and visibility macros shared by the host and every extension.
#pragma once

#include <cstdint>

// One calling convention on x86-64; 32-bit Windows builds keep the callee-pops convention
// the interfaces were designed around.
#if defined(_WIN32) && !defined(_WIN64)
#define ZX_CALL __stdcall
#define ZX_CDECL __cdecl
#else
#define ZX_CALL
#define ZX_CDECL
#endif

#if defined(_WIN32)
#define ZX_EXPORT extern "C" __declspec(dllexport)
#else
#define ZX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace zx {

// Every integer of the contract is 32 bits wide, on every target.
using HResult = int32_t;

inline constexpr HResult S_OK = 0;
inline constexpr HResult E_NOTIMPL = static_cast<HResult>(0x80004001u);
inline constexpr HResult E_NOINTERFACE = static_cast<HResult>(0x80004002u);
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);

inline constexpr bool Failed(HResult hr) { return hr < 0; }
inline constexpr bool Succeeded(HResult hr) { return hr >= 0; }

// A native window id: QWidget::winId() cut to 32 bits. A Qt extension reaches the widget
// with QWidget::find().
using ZxWindow = uint32_t;

// Rectangles travel by value as four int32: left, top, right, bottom.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

}  // namespace zx
