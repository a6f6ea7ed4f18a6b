#pragma once
// Bounded text functions for the server's fixed-size character buffers.
// Sizes are buffer capacities in characters, terminator included. None of
// them fails: text that does not fit is cut, and the result is always
// terminated within the buffer.
#include <cstdarg>
#include <cstddef>

// Copies at most size - 1 characters of source, zero-fills the rest of the
// first size - 1 characters (strncpy) and terminates at index size - 1.
// size must be at least 1. Returns destination.
char* CopyString(char* destination, const char* source, size_t size);

// Appends source to the text in destination, cutting what does not fit.
// A buffer without a terminator within size is first cut to size - 1
// characters; a size of 0 leaves the buffer alone. Returns destination.
char* AppendString(char* destination, const char* source, size_t size);

// printf into buffer, at most size - 1 characters, always terminated.
// Returns the length of the text now in the buffer. size must be at least 1.
int FormatString(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatStringV(char* buffer, size_t size, const char* format, va_list args);
