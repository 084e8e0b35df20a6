/* Strict C11 without a POSIX feature macro: frame_source.h stops with one line that says which
   macro to define. */
#include "zantrix/frame_source.h"
