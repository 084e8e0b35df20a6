/* The call list of fixtures/recorder.h, reached from C. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Records "<file>.<call>" with its argument text, values and object; answers the result the
   test set for it, or result. */
int32_t zxc_note(const char* file, const char* call, const char* args, const int64_t* values, int32_t valueCount,
                 void* object, int32_t result);
void zxc_object_created(void);
/* The C++ type information of a type of that kind (1, 2, 3; 0 a Component face of its own),
   for the word before a table. */
const void* zxc_type_info(int kind);
void zxc_object_destroyed(void);

#ifdef __cplusplus
}
#endif
