/*
 * Feeds headers and payloads to a MessageAssembler in pieces of various sizes and checks the
 * result, the bytes consumed and what is kept. The assembler starts with a header, ExpectPayload
 * switches it to a payload of a given length, and a completed payload returns it to headers. Feed
 * reports the bytes taken by that one call, so the caller must offer the rest again.
 */
#include "protocol/MessageAssembler.h"

#include "tests/support/RawConnection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Result = MessageAssembler::Result;

// Feeds bytes in pieces of the given size; the results of every call.
std::string FeedInPieces(MessageAssembler& assembler, const std::string& bytes, size_t piece,
                         size_t* consumed_total = nullptr)
{
    std::string results;
    size_t total = 0;
    // Steps by the piece and not by what was consumed, so it suits input that holds a single part.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t consumed = 0;
        Result result = assembler.Feed(bytes.data() + at, std::min(piece, bytes.size() - at), consumed);
        total += consumed;
        results += result == Result::Complete ? 'C' : result == Result::NeedMore ? 'n' : 'X';
        // Nothing is fed after completion or an error, so C or X can only be the last letter.
        if (result != Result::NeedMore)
            break;
    }
    if (consumed_total != nullptr)
        *consumed_total = total;
    return results;
}

TEST(MessageAssembler, AHeaderIsCompleteOnlyWithItsSixteenthByteWhateverThePieces)
{
    const std::string header = RawConnection::Header(MSG_GET_FILE, 7, -3);
    for (size_t piece : {1, 2, 5, 15, 16}) {
        MessageAssembler assembler;
        size_t consumed = 0;
        std::string results = FeedInPieces(assembler, header, piece, &consumed);
        EXPECT_EQ('C', results.back()) << piece;
        // Every piece before the last must ask for more: pieces of 5 end at 5, 10, 15 and 16 and
        // give "nnnC", while one of 16 gives "C".
        EXPECT_EQ(std::string(results.size() - 1, 'n'), results.substr(0, results.size() - 1)) << piece;
        EXPECT_EQ(16u, consumed);
        EXPECT_EQ(MSG_GET_FILE, assembler.header().code);
        EXPECT_EQ(7, assembler.header().arg1);
        EXPECT_EQ(-3, assembler.header().arg2);
        EXPECT_FALSE(assembler.InProgress());
    }
}

TEST(MessageAssembler, TakesNoByteBeyondThePartItAssembles)
{
    MessageAssembler assembler;
    // Three payload bytes are announced but only "ab" is there, so the first byte of the next
    // header, two[18], must be taken as the third.
    const std::string two = RawConnection::Header(MSG_FILE_NAME, 3) + "ab" + RawConnection::Header(MSG_GET_ROOT);
    size_t consumed = 0;
    ASSERT_EQ(Result::Complete, assembler.Feed(two.data(), two.size(), consumed));
    EXPECT_EQ(16u, consumed);

    assembler.ExpectPayload(3);
    EXPECT_TRUE(assembler.InProgress());
    ASSERT_EQ(Result::NeedMore, assembler.Feed(two.data() + 16, 2, consumed));
    // Sixteen bytes are offered and one is taken; the other fifteen are left for the next part.
    ASSERT_EQ(Result::Complete, assembler.Feed(two.data() + 18, two.size() - 18, consumed));
    EXPECT_EQ(1u, consumed);
    EXPECT_EQ(std::string("ab") + two[18], assembler.PayloadText());
    EXPECT_TRUE(assembler.expecting_header());
}

TEST(MessageAssembler, AHeaderSizeOtherThanSixteenIsInvalid)
{
    // This is the size the header declares in its last field; sixteen bytes are sent in every
    // case.
    for (int32_t size : {0, 12, 15, 17, 20, -16}) {
        MessageAssembler assembler;
        const std::string header = RawConnection::Header(MSG_HELLO, 0, 0, size);
        size_t consumed = 0;
        EXPECT_EQ(Result::Invalid, assembler.Feed(header.data(), header.size(), consumed)) << size;
    }
}

TEST(MessageAssembler, APayloadTextEndsAtItsFirstZeroAndKeepsOnlyWhatACommandCanUse)
{
    struct Case {
        std::string payload;
        std::string text;
    };
    // Longer than the kept limit, so its end must be cut off.
    const std::string long_text(MessageAssembler::kMaxKeptPayload + 5000, 'p');
    const Case cases[] = {
        {std::string("dir\0junk", 8), "dir"},
        {"no-terminator", "no-terminator"},
        {std::string("\0abc", 4), ""},
        {long_text, long_text.substr(0, MessageAssembler::kMaxKeptPayload)},
    };
    for (const Case& c : cases) {
        MessageAssembler assembler;
        assembler.ExpectPayload(static_cast<uint32_t>(c.payload.size()));
        size_t consumed = 0;
        std::string results = FeedInPieces(assembler, c.payload, 1000, &consumed);
        EXPECT_EQ('C', results.back());
        // Bytes that are not kept still count as consumed; otherwise the rest of a long payload
        // would be read as the next header.
        EXPECT_EQ(c.payload.size(), consumed);
        EXPECT_EQ(c.text, assembler.PayloadText());
    }
}

TEST(MessageAssembler, AHugeDeclaredPayloadCostsNoMoreThanItsKeptPart)
{
    MessageAssembler assembler;
    assembler.ExpectPayload(0x7fffffff);
    const std::string piece(1 << 20, 'x');
    size_t consumed = 0;
    // Eight pieces of 1 MiB are far less than the 2147483647 bytes declared, so each call must ask
    // for more while the kept text stays at its limit.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Result::NeedMore, assembler.Feed(piece.data(), piece.size(), consumed));
    EXPECT_EQ(MessageAssembler::kMaxKeptPayload, assembler.PayloadText().size());
    EXPECT_TRUE(assembler.InProgress());
}

}  // namespace
