#pragma once

// How the process keeps memory it has freed. A save or load of a long inspection allocates
// several buffers of megabytes each (file bytes, record stream, cells, texts) and frees them
// at its end; by default the C library hands each such block back to the system at once, so
// the next save or load faults every page in afresh (about 1,500 faults a load of 14,400
// samples). Kept, the blocks are reused. Call once at start, before the first allocation of
// any size matters.
void KeepFreedMemory();
