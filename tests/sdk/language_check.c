/* Compiled as strict C11: every header, every pin. */
#include "zantrix/zantrix.h"

ZX_FILE_VERSION("1, 0, 0, 0");

int zx_sdk_c_check(void) { return ZxGuidEqual(&ZxIID_CardManager, &ZxIID_Filter); }
