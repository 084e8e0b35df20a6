/* The test card the plane card draws (c_plane_card.c) and the recorder tests expect back from
   a recording: blocks whose values differ in every plane and in both directions, so that a
   plane read at the wrong offset or with the wrong stride, or two planes swapped, shows. Y
   steps across and down, U steps down, V across; BGRA's three colours likewise. Values are
   those at the pixel (x, y) of a picture w x h: a chroma sample takes those of its first
   pixel. */
#pragma once

#include <stdint.h>

static inline int cpp_band(int at, int size, int bands) { return size > 0 ? at * bands / size : 0; }
static inline uint8_t cpp_y(int x, int y, int w, int h) {
  return (uint8_t)(40 + 22 * cpp_band(x, w, 8) + 10 * cpp_band(y, h, 4));
}
static inline uint8_t cpp_u(int x, int y, int w, int h) {
  (void)x;
  (void)w;
  return (uint8_t)(60 + 18 * cpp_band(y, h, 8));
}
static inline uint8_t cpp_v(int x, int y, int w, int h) {
  (void)y;
  (void)h;
  return (uint8_t)(200 - 18 * cpp_band(x, w, 8));
}
/* BGRA: byte b of the pixel (0 blue, 1 green, 2 red, 3 alpha). */
static inline uint8_t cpp_bgra(int x, int y, int w, int h, int b) {
  switch (b) {
    case 0: return (uint8_t)(30 + 25 * cpp_band(x, w, 8));
    case 1: return (uint8_t)(40 + 50 * cpp_band(y, h, 4));
    case 2: return (uint8_t)(220 - 25 * cpp_band(x, w, 8));
    default: return 255;
  }
}
