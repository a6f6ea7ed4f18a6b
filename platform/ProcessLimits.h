#pragma once
// Per-process resource limits.
namespace platform {

// Raises the soft limit on open descriptors to the hard limit, so that one
// process can hold thousands of client connections. Returns the limit now in
// force, or -1 when it could not be read.
long RaiseOpenFileLimit();

}  // namespace platform
