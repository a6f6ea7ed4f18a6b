// The server's code page: which numbers it takes, the conversions both ways
// (including what neither side can write), and the cuts between characters.
#include "platform/CodePageConverter.h"
#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

using platform::CodePageConverter;

namespace {

std::shared_ptr<const CodePageConverter> Open(int code_page)
{
    std::string why;
    std::shared_ptr<const CodePageConverter> converter = CodePageConverter::Open(code_page, &why);
    EXPECT_TRUE(converter) << why;
    return converter;
}

}  // namespace

TEST(CodePageConverter, TakesSingleByteCodePagesAndUtf8Only)
{
    for (int usable : {1252, 1250, 1251, 437, 850, 28591, 28605, 65001})
        Open(usable);
    struct Case {
        int code_page;
        std::string why;
    } refused[] = {
        {0, "CodePage 0: not a code page number"},
        {-1252, "CodePage -1252: not a code page number"},
        {123456, "CodePage 123456: the system knows no code page CP123456 (iconv: "},
        {932, "CodePage 932: code page CP932 cannot be used: it has characters of more than one byte"},
        {936, "CodePage 936: code page CP936 cannot be used: it has characters of more than one byte"},
    };
    for (const Case& c : refused) {
        std::string why;
        EXPECT_FALSE(CodePageConverter::Open(c.code_page, &why)) << c.code_page;
        EXPECT_EQ(0u, why.find(c.why)) << why;
    }
}

TEST(CodePageConverter, ConvertsBothWays)
{
    struct Case {
        int code_page;
        std::string text;  // in the code page
        std::string utf8;
    } cases[] = {
        {1252, "c:\\ServerRoot\\run01.dat", "c:\\ServerRoot\\run01.dat"},
        {1252, "c:\\Gr\xF6\xDF" "e\\M\xFCller.txt", "c:\\Gr\xC3\xB6\xC3\x9F" "e\\M\xC3\xBCller.txt"},
        {1252, "\x80\x93\x9F\xFF", "\xE2\x82\xAC\xE2\x80\x9C\xC5\xB8\xC3\xBF"},
        {1251, "\xC4\xE0\xED\xED\xFB\xE5", "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"},
        {28591, "\xFC\xA0", "\xC3\xBC\xC2\xA0"},
        {437, "\x81", "\xC3\xBC"},
        {65001, "M\xC3\xBCller", "M\xC3\xBCller"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const CodePageConverter> converter = Open(c.code_page);
        std::string converted;
        EXPECT_TRUE(converter->ToUtf8(c.text, &converted)) << c.utf8;
        EXPECT_EQ(c.utf8, converted) << c.code_page;
        EXPECT_TRUE(converter->FromUtf8(c.utf8, &converted)) << c.utf8;
        EXPECT_EQ(c.text, converted) << c.code_page;
    }
}

TEST(CodePageConverter, RefusesWhatTheOtherSideCannotWrite)
{
    struct Case {
        int code_page;
        bool to_utf8;
        std::string from;
    } cases[] = {
        // Bytes that Windows-1252 leaves undefined.
        {1252, true, "a\x81"},
        {1252, true, "\x8D"},
        // Characters that it has none for, and bytes that are not UTF-8.
        {1252, false, "\xD0\x94"},
        {1252, false, "\xE4\xB8\xAD"},
        {1252, false, "M\xFCller"},
        {1252, false, "a\xC3"},
        {1251, false, "\xC3\xBC"},
    };
    for (const Case& c : cases) {
        std::shared_ptr<const CodePageConverter> converter = Open(c.code_page);
        std::string converted = "untouched";
        platform::SetLastError(0);
        EXPECT_FALSE(c.to_utf8 ? converter->ToUtf8(c.from, &converted) : converter->FromUtf8(c.from, &converted))
            << c.from;
        EXPECT_EQ(EILSEQ, platform::LastError()) << c.from;
        EXPECT_EQ("untouched", converted) << "never a substitute such as '?'";
    }
    // UTF-8 on the wire is taken as it comes, as it always was.
    std::string same;
    EXPECT_TRUE(Open(65001)->ToUtf8("a\x81\xC3", &same));
    EXPECT_EQ("a\x81\xC3", same);
}

TEST(CodePageConverter, CutsFallBetweenCharacters)
{
    // Every byte of a single-byte page is a character.
    EXPECT_EQ(3u, Open(1252)->CutLength("\xF6\xF6\xF6\xF6", 3));
    EXPECT_EQ(2u, Open(1252)->CutLength("ab", 3));
    // In UTF-8 the cut moves back to the start of the character it would split.
    const std::string utf8 = "a\xC3\xB6\xE2\x82\xAC";
    std::shared_ptr<const CodePageConverter> converter = Open(65001);
    for (size_t limit : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        const size_t expected[] = {0, 1, 1, 3, 3, 3, 6, 6};
        EXPECT_EQ(expected[limit], converter->CutLength(utf8, limit)) << limit;
    }

    struct Case {
        std::string utf8;
        size_t count;
        std::string prefix;
    } prefixes[] = {
        {"Gr\xC3\xB6\xC3\x9F" "e", 3, "Gr\xC3\xB6"},
        {"a\xE2\x82\xAC" "b", 2, "a\xE2\x82\xAC"},
        {"ab", 5, "ab"},
        // A sequence that was cut short is dropped.
        {"ab\xC3", 5, "ab"},
        {"a\xF0\x9F\x98", 5, "a"},
        // Bytes that are not UTF-8 are kept, one character each.
        {"\xFC" "ab\x80", 3, "\xFC" "ab"},
    };
    for (const Case& c : prefixes)
        EXPECT_EQ(c.prefix, CodePageConverter::Utf8Prefix(c.utf8, c.count)) << c.utf8;
}

// Each thread converts with descriptors of its own; shared ones would mix
// the threads' text.
TEST(CodePageConverter, ThreadsConvertAtTheSameTime)
{
    std::shared_ptr<const CodePageConverter> converter = Open(1252);
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&converter, &wrong, t] {
            const std::string text = std::string(200, static_cast<char>(0xE0 + t)) + "\\" + std::to_string(t);
            std::string expected;
            converter->ToUtf8(text, &expected);
            for (int i = 0; i < 2000; ++i) {
                std::string utf8;
                std::string back;
                if (!converter->ToUtf8(text, &utf8) || utf8 != expected || !converter->FromUtf8(utf8, &back) ||
                    back != text)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), wrong);
}
