#pragma once
// Per-process resource limits.
namespace platform {

// Raises the soft limit on open descriptors to the hard limit, so that one
// process can hold thousands of client connections. Returns the limit now in
// force, or -1 when it could not be read.
long RaiseOpenFileLimit();

// Keeps the buffers of transfer chunks (up to 16 MiB) in the heap and lets
// it hold up to 32 MiB free, so a chunk reuses the pages of the one before
// instead of mapping fresh ones. Call once at start-up, before the reactor
// runs. False when the allocator refused a setting.
bool KeepChunkBuffersInHeap();

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, which
// reaches the client as an error reply, instead of ending the whole process
// with SIGXFSZ. Call once at start-up.
void IgnoreFileSizeSignal();

}  // namespace platform
