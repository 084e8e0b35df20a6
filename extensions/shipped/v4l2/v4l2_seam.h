/* How the V4L2 card manager reaches its devices: six calls, the real ones unless a test hands
   it others before the page is made. A program that loads MgrV4l2.dll and calls
   ZantrixV4l2UseDevices gets the card manager to drive whatever those calls drive; the
   program itself never calls it.

     ZantrixV4l2UseDevices(&fake, "/tmp/fake-sys", NULL);   // before CreateInstance
     ZantrixV4l2UseDevices(NULL, NULL, NULL);               // back to /sys and the kernel */
#pragma once

#include <poll.h>
#include <stddef.h>
#include <sys/types.h>

#include "zantrix/platform.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZxV4l2Seam {
  int (*open)(const char* path, int flags);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  int (*close)(int fd);
} ZxV4l2Seam;

/* seam: null for the kernel's calls. sysfsRoot: where "class/video4linux" is looked for, null
   for "/sys". nodes: null to find the devices below the PCI functions as usual, else a
   null-terminated list of device paths to use instead (a card on another bus, vivid). Copied;
   instances created afterwards use them. */
typedef void (*ZxV4l2UseDevicesFn)(const ZxV4l2Seam* seam, const char* sysfsRoot, const char* const* nodes);
#define ZX_V4L2_USE_DEVICES_NAME "ZantrixV4l2UseDevices"

#ifdef __cplusplus
}
#endif
