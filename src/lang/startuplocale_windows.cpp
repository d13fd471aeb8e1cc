#include "langtype.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

int StartupLocaleId() {
    // The sort order bits are not part of the language: 0x00000411 and 0x00010411 are both 1041.
    return int(LANGIDFROMLCID(GetThreadLocale()));
}
