#pragma once
// Process-wide values that the entry point fills from the settings and the
// command line on the first thread, before the server loop or any other
// thread starts; afterwards they are only read (the loop, the connections).

// Path buffers hold 259 characters and the terminator.
constexpr int kMaxPath = 260;

// Service name, display name, settings product key.
extern const char service_name[];

// The root as the settings and the command line give it, UTF-8: room for
// the 259 characters of a root in any code page, up to four bytes each.
constexpr int kMaxRootText = 4 * (kMaxPath - 1) + 1;

// Default and current file root; the current one always ends in a backslash
// once start-up has normalised it. Clients are told it in the code page,
// cut to 259 characters.
extern const char default_root[];
extern char server_root[kMaxRootText];

// The code page of all text on the wire and in the path buffers (a Windows
// code page number; 65001 is UTF-8); host names are UTF-8.
constexpr int kDefaultCodePage = 1252;
extern int code_page;

// Default and current TCP port; the listener uses the low 16 bits.
extern const int default_port;
extern int listen_port;

// Event-loop threads that serve connections; 0 or below means one per core.
extern int loop_threads;

// Seconds a stop lets uploads and downloads in progress finish; 0 or below
// closes every connection at once.
extern int stop_grace_seconds;
