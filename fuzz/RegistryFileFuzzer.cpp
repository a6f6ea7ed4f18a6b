// Fuzz target: the registry file parser. Every input is read three ways:
// as the file's bytes; as UTF-16LE bytes behind the byte-order mark; and
// widened byte by byte to UTF-16LE behind the mark, so that the text seeds
// of one encoding also drive the parser of the other.
//
// Properties: the parser returns; every key name, value name and string
// value it yields is UTF-8; every entry and warning names a line of the
// file, in file order.
#include "platform/RegistryFile.h"
#include "platform/TextEncoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, int line)
{
    std::fprintf(stderr, "registry file fuzzer: %s (line %d)\n", what, line);
    std::abort();
}

bool IsString(uint32_t type)
{
    return type == platform::kRegSz || type == platform::kRegExpandSz || type == platform::kRegMultiSz;
}

void Check(const std::string& bytes)
{
    platform::RegistryFile file(bytes);
    // A line holds at least one byte (its end) in either encoding.
    const int most_lines = static_cast<int>(bytes.size()) + 1;
    int previous = 1;
    for (const platform::RegistryFile::Entry& entry : file.entries()) {
        if (entry.line < previous || entry.line > most_lines)
            Fail("an entry out of file order", entry.line);
        previous = entry.line;
        for (const std::string& key : entry.path)
            if (!platform::IsValidUtf8(key))
                Fail("a key name that is not UTF-8", entry.line);
        if (!platform::IsValidUtf8(entry.name))
            Fail("a value name that is not UTF-8", entry.line);
        if (IsString(entry.value.type) && !platform::IsValidUtf8(entry.value.data))
            Fail("a string value that is not UTF-8", entry.line);
    }
    previous = 1;
    for (const platform::RegistryFile::Warning& warning : file.warnings()) {
        if (warning.line < previous || warning.line > most_lines)
            Fail("a warning out of file order", warning.line);
        previous = warning.line;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(bytes);
    Check("\xFF\xFE" + bytes);
    std::string widened = "\xFF\xFE";
    for (char byte : bytes) {
        widened += byte;
        widened += '\0';
    }
    Check(widened);
    return 0;
}
