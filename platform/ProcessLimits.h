#pragma once
// Per-process resource limits.
namespace platform {

// Raises the soft limit on open descriptors to the hard limit, so that one
// process can hold thousands of client connections. Returns the limit now in
// force, or -1 when it could not be read.
long RaiseOpenFileLimit();

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, which
// reaches the client as an error reply, instead of ending the whole process
// with SIGXFSZ. Call once at start-up.
void IgnoreFileSizeSignal();

// Makes a write to a pipe or socket whose reader has gone (the log piped
// into a program that ended, a client that reset) fail with EPIPE instead
// of ending the whole process with SIGPIPE. Call once at start-up.
void IgnoreBrokenPipeSignal();

}  // namespace platform
