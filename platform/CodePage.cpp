/*
 * Tests a code page number by opening an iconv converter from its name to UTF-8 and closing it at
 * once; zero and negative numbers fail first.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <string>

namespace platform {

bool IsKnownCodePage(int number)
{
    if (number <= 0)
        return false;
    std::string name = number == 65001 ? "UTF-8" : "CP" + std::to_string(number);
    iconv_t converter = iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

}  // namespace platform
