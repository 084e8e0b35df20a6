/* What the C frame filter fixture saw, read by the tests through an export of its own. */
#pragma once

#include <stdint.h>

typedef struct CFrameReport {
  int32_t attached; /* Init found a frame source behind its input */
  int32_t running;
  uint64_t taken;      /* frames taken with NextFrame */
  uint64_t gaps;       /* frames missing between consecutive sequence numbers */
  uint64_t disorder;   /* sequence or timestamp not above the last one */
  uint64_t badSize;    /* size below stride x height */
  uint64_t lost;       /* the source's count for us, at Halt */
  uint64_t produced;   /* the source's count for us, at Halt */
  uint64_t heldAcross; /* most frames the source produced while we held one */
} CFrameReport;

/* holdFrames: each frame taken is held until the source has published that many more. */
typedef void (*CFrameFilterConfigureFn)(uint32_t holdFrames);
typedef void (*CFrameFilterReportFn)(CFrameReport* out);
