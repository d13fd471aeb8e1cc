#include "memorypolicy.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

void KeepFreedMemory() {
    // The Windows heap has no threshold to set: blocks above about 512 KiB always come from
    // their own mapping and go back at once, so a save or load faults its large buffers in
    // afresh (measured with the benchmarks). What can be set is that a damaged heap ends the
    // process instead of letting it go on writing records from corrupted memory.
    HeapSetInformation(nullptr, HeapEnableTerminationOnCorruption, nullptr, 0);
}
