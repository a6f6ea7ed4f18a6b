#pragma once
// The text form of a GUID as upload file names carry it: 36 characters,
// 8-4-4-4-12 upper-case hexadecimal digits without braces, the first three
// fields in numeric order.
#include <cstddef>

#include "platform/Guid.h"

// Formats guid into buffer as FormatString does (cut to size - 1 characters,
// always terminated). Returns the length written: 36 when size is at least 37.
int GuidToText(const platform::Guid& guid, char* buffer, size_t size);
