/* A plug-in whose information call reads the monotonic clock; built as CMakeLists.txt says. */
#ifdef DEFINE_GNU_IN_SOURCE
#define _GNU_SOURCE
#endif
#include <stdio.h>
#include <string.h>
#include <time.h>
#ifdef USE_M_PI
#include <math.h>
#endif

#include <zantrix/zantrix.h>

ZX_EXPORT int32_t ZX_CALL GetZantrixExtDllInfo(ZxExtensionModule* info) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
#ifdef USE_GNU
  /* memrchr is a GNU extension, so its declaration depends on _GNU_SOURCE being defined before the
     first system header. */
  if (!memrchr(MODULE_NAME, 'S', sizeof MODULE_NAME)) return 0;
#endif
#ifdef USE_M_PI
  if (!(M_PI > 3.0)) return 0;
#endif
  info->kind = ZX_KIND_PLUG_IN;
  snprintf(info->name, sizeof info->name, "%s", MODULE_NAME);
  /* The cast makes the argument match %lld whatever the width of time_t; snprintf cuts the text to
     the field and terminates it. */
  snprintf(info->description, sizeof info->description, "started %lld s after boot", (long long)now.tv_sec);
  return 1;
}

ZX_EXPORT ZxHResult ZX_CALL CreateInstance(const ZxGuid* iid, void** out) {
  (void)iid;
  /* No object is ever offered, so the caller's pointer is cleared. */
  if (out) *out = NULL;
  return ZX_E_NOINTERFACE;
}
