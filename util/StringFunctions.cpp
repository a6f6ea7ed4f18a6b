/*
 * Cuts and terminates text in fixed buffers: AppendString finishes through CopyString,
 * FormatString through FormatStringV.
 */
#include "util/StringFunctions.h"

#include <cstdio>
#include <cstring>

char* CopyString(char* destination, const char* source, size_t size)
{
    strncpy(destination, source, size - 1);
    destination[size - 1] = '\0';
    return destination;
}

char* AppendString(char* destination, const char* source, size_t size)
{
    if (size == 0)
        return destination;
    size_t position = strnlen(destination, size);
    if (position >= size)
        position = size - 1;
    // With size 8 and "abcde" present, position is 5 and 3 is passed on: room for two characters
    // and the terminator.
    CopyString(destination + position, source, size - position);
    return destination;
}

int FormatStringV(char* buffer, size_t size, const char* format, va_list args)
{
    vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    // Counted afresh because vsnprintf returns the uncut length.
    return static_cast<int>(strlen(buffer));
}

int FormatString(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int length = FormatStringV(buffer, size, format, args);
    va_end(args);
    return length;
}
