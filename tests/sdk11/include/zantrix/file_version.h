// The file version a module carries, shown by the host in its title and components list.
//
// Write ZX_FILE_VERSION("2, 1, 0, 7") once, at file scope, in one source file of the module.
// It places an ELF note (owner "Zantrix", type 1, the zero-terminated text) in the module;
// the host reads it from the loaded image. The text must not contain a double quote. Beside
// it goes a second note (type 2, one 32-bit value): ZX_SDK_VERSION of the headers the module
// was built with, which `zantrix --inspect` shows.
#pragma once

#include "zantrix/sdk_version.h"

#define ZX_VERSION_NOTE_OWNER "Zantrix"
#define ZX_VERSION_NOTE_TYPE 1
#define ZX_SDK_NOTE_TYPE 2

#define ZX_NOTE_STRING2(x) #x
#define ZX_NOTE_STRING(x) ZX_NOTE_STRING2(x)

#if defined(__ELF__)
#define ZX_FILE_VERSION(text) \
  __asm__(".pushsection .note.zantrix.version,\"a\",%note\n"  \
          ".balign 4\n"                                        \
          ".long 8\n"                                          \
          ".long 2f - 1f\n"                                    \
          ".long 1\n"                                          \
          ".asciz \"" ZX_VERSION_NOTE_OWNER "\"\n"             \
          ".balign 4\n"                                        \
          "1: .asciz \"" text "\"\n"                          \
          "2: .balign 4\n"                                     \
          ".long 8\n"                                          \
          ".long 4\n"                                          \
          ".long 2\n"                                          \
          ".asciz \"" ZX_VERSION_NOTE_OWNER "\"\n"             \
          ".balign 4\n"                                        \
          ".long (" ZX_NOTE_STRING(ZX_SDK_VERSION_MAJOR) " << 16) | "     \
          ZX_NOTE_STRING(ZX_SDK_VERSION_MINOR) "\n"                        \
          ".popsection\n")
#else
#define ZX_FILE_VERSION(text)
#endif
