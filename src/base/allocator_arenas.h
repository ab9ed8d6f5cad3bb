#pragma once

// Lets the threads of the process share a few allocator arenas instead of one each. The engine
// runs a thread per download worker, and an arena per thread keeps what its thread freed for
// itself: more resident memory for no gain, since workers allocate little once running.
void BoundAllocatorArenas();
