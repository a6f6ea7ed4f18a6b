#pragma once
// Process-wide values that the entry point fills from the settings and the
// command line on the first thread, before the server loop or any other
// thread starts; afterwards they are only read (the loop, the connections).

// Path buffers hold 259 characters and the terminator.
constexpr int kMaxPath = 260;

// Service name, display name, settings product key.
extern const char service_name[];

// Default and current file root; the current one always ends in a backslash
// once start-up has normalised it.
extern const char default_root[];
extern char server_root[kMaxPath];

// Default and current TCP port; the listener uses the low 16 bits.
extern const int default_port;
extern int listen_port;

// Event-loop threads that serve connections; 0 or below means one per core.
extern int loop_threads;

// Seconds a stop lets uploads and downloads in progress finish; 0 or below
// closes every connection at once.
extern int stop_grace_seconds;
