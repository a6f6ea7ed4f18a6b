/*
 * Compares the text forms of a TransferRecord with exact expected lines: the key=value line with
 * its priority for the journal, and the xferlog line for the file. Small builders fill in the
 * fields that one kind of record uses, and tables pair those records with their output. Since
 * whole lines are compared, a change to the order, spacing, rounding or quoting of a field shows
 * up here.
 */
#include "audit/TransferRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Operation = TransferRecord::Operation;
using Result = TransferRecord::Result;

// The braces and backslashes in the server path are there on purpose: they must come out unquoted
// in the key=value form.
TransferRecord Transfer(Operation operation, Result result, uint64_t bytes, uint64_t microseconds)
{
    TransferRecord record;
    record.operation = operation;
    record.result = result;
    record.client = "192.0.2.7:50312";
    record.server_path = "c:\\ServerRoot\\2026\\Dec\\run{6F1C}.dat";
    record.host_path = "/var/lib/quorvel/drive_c/ServerRoot/2026/Dec/run{6F1C}.dat";
    record.bytes = bytes;
    record.microseconds = microseconds;
    return record;
}

// Uses a bracketed IPv6 client, so the deletion rows also show that the journal line keeps
// brackets and port while the xferlog line drops both. No duration is set, and the xferlog rows
// expect 0 for it.
TransferRecord Delete(Operation operation, Result result, uint64_t files, uint64_t directories)
{
    TransferRecord record;
    record.operation = operation;
    record.result = result;
    record.client = "[2001:db8::7]:41000";
    record.server_path = "c:\\ServerRoot\\old";
    record.host_path = "/srv/c/ServerRoot/old";
    record.files = files;
    record.directories = directories;
    return record;
}

// The optional fields show up only in the rows that set them: 17 held back gives "suppressed=17"
// at the end of the line, while the plain row has no such field.
TransferRecord Refused(const std::string& request, const std::string& reason, const std::string& path = "",
                       uint64_t suppressed = 0)
{
    TransferRecord record;
    record.operation = Operation::kRefused;
    record.client = "203.0.113.5:6000";
    record.request = request;
    record.reason = reason;
    record.server_path = path;
    record.suppressed = suppressed;
    return record;
}

std::tm Finished()
{
    std::tm when{};
    // The fields of tm count from different origins: years from 1900, months from 0, so 11 is
    // December, and weekdays from Sunday as 0, so 5 is Friday. Nothing derives the weekday from
    // the date here, so it has to be changed along with it.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 4;
    when.tm_wday = 5;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    return when;
}

}  // namespace

TEST(TransferRecord, EveryKindHasItsExactFields)
{
    const std::string upload_paths =
        " client=192.0.2.7:50312 path=c:\\ServerRoot\\2026\\Dec\\run{6F1C}.dat"
        " host=/var/lib/quorvel/drive_c/ServerRoot/2026/Dec/run{6F1C}.dat";
    TransferRecord failed = Transfer(Operation::kUpload, Result::kFailed, 4096, 2000);
    // Carries a line end as system messages may; the expected line has the text without it, so
    // trailing line ends are cut before the value is quoted.
    failed.error = "No space left on device\r\n";
    // The rate is bytes / 1048576 / seconds, rounded to two places: 8192 bytes in 2000
    // microseconds are 0.0078125 MiB in 0.002 s, so 3.91. A duration of 0 counts as one
    // microsecond for the rate, which turns 4096 bytes into 3906.25 while the seconds still read
    // 0.000.
    struct Case {
        TransferRecord record;
        std::string line;
        // Syslog levels: 6 for complete, 5 for aborted, and 4 for failures, disconnects and
        // refusals.
        int priority;
    } cases[] = {
        {Transfer(Operation::kUpload, Result::kComplete, 1048576, 500000),
         "transfer op=upload result=complete" + upload_paths + " bytes=1048576 seconds=0.500 mibps=2.00", 6},
        {Transfer(Operation::kUpload, Result::kAborted, 8192, 2000),
         "transfer op=upload result=aborted" + upload_paths + " bytes=8192 seconds=0.002 mibps=3.91", 5},
        {Transfer(Operation::kUpload, Result::kIncompleteDisconnect, 300, 30000000),
         "transfer op=upload result=incomplete-disconnect" + upload_paths + " bytes=300 seconds=30.000 mibps=0.00", 4},
        {failed,
         "transfer op=upload result=failed" + upload_paths +
             " bytes=4096 seconds=0.002 mibps=1.95 error=\"No space left on device\"",
         4},
        {Transfer(Operation::kDownload, Result::kComplete, 4096, 0),
         "transfer op=download result=complete" + upload_paths + " bytes=4096 seconds=0.000 mibps=3906.25", 6},
        {Transfer(Operation::kDownload, Result::kIncompleteDisconnect, 65536, 1000000),
         "transfer op=download result=incomplete-disconnect" + upload_paths + " bytes=65536 seconds=1.000 mibps=0.06", 4},
        {Delete(Operation::kDelete, Result::kComplete, 1, 2),
         "transfer op=delete result=complete client=[2001:db8::7]:41000 path=c:\\ServerRoot\\old "
         "host=/srv/c/ServerRoot/old files=1 dirs=2",
         6},
        {Delete(Operation::kTreeDelete, Result::kComplete, 120, 14),
         "transfer op=tree-delete result=complete client=[2001:db8::7]:41000 path=c:\\ServerRoot\\old "
         "host=/srv/c/ServerRoot/old files=120 dirs=14",
         6},
        {[] {
             // A tree deletion that fails part of the way still reports the 3 files it removed,
             // and the error follows the counts.
             TransferRecord record = Delete(Operation::kTreeDelete, Result::kFailed, 3, 0);
             record.error = "Sharing violation";
             return record;
         }(),
         "transfer op=tree-delete result=failed client=[2001:db8::7]:41000 path=c:\\ServerRoot\\old "
         "host=/srv/c/ServerRoot/old files=3 dirs=0 error=\"Sharing violation\"",
         4},
        {Refused("connect", "not-allowed"), "transfer op=refused client=203.0.113.5:6000 request=connect reason=not-allowed",
         4},
        {Refused("connect", "max-connections-per-client", "", 17),
         "transfer op=refused client=203.0.113.5:6000 request=connect reason=max-connections-per-client suppressed=17", 4},
        {Refused("download", "outside-root", "c:\\Windows\\win.ini"),
         "transfer op=refused client=203.0.113.5:6000 request=download reason=outside-root path=c:\\Windows\\win.ini", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.line, c.record.KeyValueText());
        EXPECT_EQ(c.priority, c.record.Priority()) << c.line;
    }
}

TEST(TransferRecord, ValuesAreQuotedOnlyWhereAReaderWouldMisreadThem)
{
    // A space, an equals sign, a quote, a control byte or a byte that is not valid UTF-8 brings on
    // the quotes. A backslash alone does not, but inside quotes it is doubled, so c:\My Data\a.txt
    // is written with two at each place. Valid UTF-8 such as C3 BC passes unchanged, while a lone
    // FC becomes the four characters \xFC.
    struct Case {
        std::string path;
        std::string written;
    } cases[] = {
        {"c:\\Data\\M\xC3\xBCller.txt", "c:\\Data\\M\xC3\xBCller.txt"},
        {"c:\\My Data\\a.txt", "\"c:\\\\My Data\\\\a.txt\""},
        {"a=b", "\"a=b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"line\r\nbreak\ttab", "\"line\\r\\nbreak\\ttab\""},
        // Windows-1252 bytes that are not UTF-8: escaped, so the line stays UTF-8.
        {"M\xFCller", "\"M\\xFCller\""},
        {"\x01\x7F", "\"\\x01\\x7F\""},
    };
    for (const Case& c : cases) {
        // The path is the last field of this line, so the expected text is a fixed start followed
        // by the written value.
        TransferRecord record = Refused("delete", "outside-root", c.path);
        EXPECT_EQ("transfer op=refused client=203.0.113.5:6000 request=delete reason=outside-root path=" + c.written,
                  record.KeyValueText())
            << c.path;
    }
    TransferRecord unknown_client = Refused("connect", "not-allowed");
    unknown_client.client = "";
    EXPECT_EQ("transfer op=refused client=\"\" request=connect reason=not-allowed", unknown_client.KeyValueText());
}

TEST(TransferRecord, XferlogLinesAreTheClassicFourteenFields)
{
    // The same finishing time serves all rows; its one-digit day is padded with a blank, hence the
    // two spaces in "Dec  4".
    std::tm when = Finished();
    // Whole seconds are rounded, so 2.6 s become 3. The direction is i for an upload, o for a
    // download and d for both kinds of deletion, and the last letter is c for complete and i for
    // anything else.
    struct Case {
        TransferRecord record;
        std::string line;
    } cases[] = {
        {Transfer(Operation::kUpload, Result::kComplete, 1048576, 2600000),
         "Fri Dec  4 09:05:07 2026 3 192.0.2.7 1048576 /var/lib/quorvel/drive_c/ServerRoot/2026/Dec/run{6F1C}.dat "
         "b _ i a * quorvel 0 * c"},
        // Quicker than a second: one, as analysers divide by it.
        {Transfer(Operation::kDownload, Result::kIncompleteDisconnect, 10, 20),
         "Fri Dec  4 09:05:07 2026 1 192.0.2.7 10 /var/lib/quorvel/drive_c/ServerRoot/2026/Dec/run{6F1C}.dat "
         "b _ o a * quorvel 0 * i"},
        {Transfer(Operation::kUpload, Result::kAborted, 5, 1000),
         "Fri Dec  4 09:05:07 2026 1 192.0.2.7 5 /var/lib/quorvel/drive_c/ServerRoot/2026/Dec/run{6F1C}.dat "
         "b _ i a * quorvel 0 * i"},
        {Delete(Operation::kDelete, Result::kComplete, 1, 0),
         "Fri Dec  4 09:05:07 2026 0 2001:db8::7 0 /srv/c/ServerRoot/old b _ d a * quorvel 0 * c"},
        {Delete(Operation::kTreeDelete, Result::kFailed, 1, 0),
         "Fri Dec  4 09:05:07 2026 0 2001:db8::7 0 /srv/c/ServerRoot/old b _ d a * quorvel 0 * i"},
        {[] {
             TransferRecord record = Transfer(Operation::kUpload, Result::kComplete, 1, 1);
             // Fields are separated by blanks, so a blank in a path would shift those after it: it
             // becomes "_". The byte FC and the control byte 01 each become "?".
             record.host_path = "/srv/My Data/\xFC\x01.txt";
             return record;
         }(),
         "Fri Dec  4 09:05:07 2026 1 192.0.2.7 1 /srv/My_Data/??.txt b _ i a * quorvel 0 * c"},
        {Refused("connect", "not-allowed"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, c.record.XferlogText(when));
}

TEST(TransferRecord, ClientHostDropsThePortAndTheBrackets)
{
    EXPECT_EQ("192.0.2.7", TransferRecord::ClientHost("192.0.2.7:50312"));
    // The brackets mark where the address ends, so the colons inside it are not mistaken for the
    // one before the port.
    EXPECT_EQ("::ffff:192.0.2.7", TransferRecord::ClientHost("[::ffff:192.0.2.7]:50312"));
    EXPECT_EQ("192.0.2.7", TransferRecord::ClientHost("192.0.2.7"));
    // Without brackets several colons mean a bare IPv6 address, so the final ":1" belongs to it
    // and is not cut off as a port.
    EXPECT_EQ("2001:db8::1", TransferRecord::ClientHost("2001:db8::1"));
    EXPECT_EQ("", TransferRecord::ClientHost(""));
}
