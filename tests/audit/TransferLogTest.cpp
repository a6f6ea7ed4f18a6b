/*
 * Drives TransferLog through its two outputs, the journal line in key=value form and the xferlog
 * line in a file. The constructor's flag picks the journal route: priority-prefixed lines on
 * standard error when true, the logger when false. StderrToFile and LogCapture catch those two
 * routes, and the file is read back from a scratch directory. The tests also cover rotation, a
 * file that cannot be opened or written, the rate limit on refused connections and writes from
 * several threads.
 */
#include "audit/TransferLog.h"

#include "tests/support/HostFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Operation = TransferRecord::Operation;
using Result = TransferRecord::Result;

// Standard error goes to a file while it lives.
class StderrToFile {
public:
    // The old descriptor has to be duplicated before dup2 replaces it, as the destructor has no
    // other way back to it. The flush sends text already buffered to the old target.
    explicit StderrToFile(const std::string& path)
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(file, STDERR_FILENO);
        // Descriptor 2 now refers to the same open file, so this second descriptor is no longer
        // needed.
        close(file);
    }
    // Tests create this object before the TransferLog in the same scope, so the log is destroyed
    // first, while standard error still goes to the file.
    ~StderrToFile()
    {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_ = -1;
};

// The result decides the priority a line gets, and the name goes into both paths, so a test can
// recognise its record in the journal as well as in the file.
TransferRecord Upload(const std::string& name, Result result = Result::kComplete)
{
    TransferRecord record;
    record.operation = Operation::kUpload;
    record.result = result;
    record.client = "192.0.2.7:50312";
    record.server_path = "c:\\ServerRoot\\" + name;
    record.host_path = "/srv/" + name;
    record.bytes = 3;
    record.microseconds = 1000;
    return record;
}

// The client includes the port, which lets a test change the port alone and see whether the rate
// limit takes it for another client.
TransferRecord RefusedConnect(const std::string& client)
{
    TransferRecord record;
    record.operation = Operation::kRefused;
    record.client = client;
    record.request = "connect";
    record.reason = "not-allowed";
    return record;
}

// A last line without a newline counts as well, so the number of lines alone does not prove that
// the text ended properly.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(TransferLog, UnderSystemdEveryLineCarriesItsPriorityForTheJournal)
{
    ScratchDirectory scratch;
    {
        StderrToFile redirect(scratch.HostPath("journal"));
        TransferLog log("", true);
        log.Write(Upload("a.dat"));
        log.Write(Upload("b.dat", Result::kAborted));
        log.Write(Upload("c.dat", Result::kIncompleteDisconnect));
    }
    // The journal reads a leading number in angle brackets as the syslog level: 6 is info for a
    // complete transfer, 5 notice for an aborted one, 4 warning for one cut off by a disconnect.
    EXPECT_EQ("<6>" + Upload("a.dat").KeyValueText() + "\n" +
                  "<5>" + Upload("b.dat", Result::kAborted).KeyValueText() + "\n" +
                  "<4>" + Upload("c.dat", Result::kIncompleteDisconnect).KeyValueText() + "\n",
              ReadHostFile(scratch.HostPath("journal")));
}

TEST(TransferLog, ElsewhereTheLoggerGetsTheLineAtTheMatchingPriority)
{
    LogCapture capture;
    TransferLog log("", false);
    log.Write(Upload("a.dat"));
    log.Write(Upload("b.dat", Result::kAborted));
    log.Write(Upload("c.dat", Result::kFailed));
    ASSERT_EQ(3u, capture.messages().size());
    EXPECT_EQ(LM_INFO, capture.messages()[0].first);
    EXPECT_EQ(LM_NOTICE, capture.messages()[1].first);
    EXPECT_EQ(LM_WARNING, capture.messages()[2].first);
    // On this route the priority travels as the logger's own argument, so the text has no "<6>" in
    // front, but it still ends in a newline.
    EXPECT_EQ(Upload("a.dat").KeyValueText() + "\n", capture.messages()[0].second);
}

TEST(TransferLog, TheFileGetsXferlogLinesAndIsReopenedAfterRotation)
{
    ScratchDirectory scratch;
    std::string path = scratch.HostPath("xferlog");
    LogCapture capture;
    TransferLog log(path, false);
    EXPECT_TRUE(log.file_open());
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // Readable by the owner's group and closed to others; a umask of 022 would take nothing away
    // from 0640.
    EXPECT_EQ(0640u, status.st_mode & 0777);

    log.Write(Upload("a.dat"));
    log.Write(RefusedConnect("203.0.113.5:1"));
    // Renaming changes the name but not the open file behind the log's descriptor. So b.dat still
    // lands in the rotated file, and only Reopen makes a new one under the old name.
    std::filesystem::rename(path, path + ".1");
    log.Write(Upload("b.dat"));
    log.Reopen();
    log.Write(Upload("c.dat"));

    std::vector<std::string> rotated = Lines(ReadHostFile(path + ".1"));
    // Three records were written before the Reopen, but the refused connection has no xferlog
    // line, which leaves a.dat and b.dat.
    ASSERT_EQ(2u, rotated.size());
    EXPECT_NE(std::string::npos, rotated[0].find(" 192.0.2.7 3 /srv/a.dat b _ i a * quorvel 0 * c")) << rotated[0];
    EXPECT_NE(std::string::npos, rotated[1].find("/srv/b.dat")) << rotated[1];
    std::vector<std::string> fresh = Lines(ReadHostFile(path));
    ASSERT_EQ(1u, fresh.size());
    EXPECT_NE(std::string::npos, fresh[0].find("/srv/c.dat")) << fresh[0];
    // The journal side had all four, the refusal included.
    EXPECT_EQ(4u, capture.messages().size());
}

TEST(TransferLog, AFileThatCannotBeWrittenIsWarnedAboutOnceAndTheJournalGetsEveryLine)
{
    ScratchDirectory scratch;
    {
        LogCapture capture;
        TransferLog log(scratch.HostPath("missing/xferlog"), false);
        EXPECT_FALSE(log.file_open());
        log.Write(Upload("a.dat"));
        log.Write(Upload("b.dat"));
        // One warning from the constructor and two journal lines: the writes that follow do not
        // repeat the warning. The capture has to exist before the log to catch the first one.
        ASSERT_EQ(3u, capture.messages().size());
        EXPECT_EQ(LM_WARNING, capture.messages()[0].first);
        EXPECT_EQ(scratch.HostPath("missing/xferlog") +
                      ": cannot open the transfer log, records go to the journal only: No such file or directory\n",
                  capture.messages()[0].second);
        // Once the directory is there, a reopen finds the file.
        scratch.MakeDirectory("missing");
        log.Reopen();
        EXPECT_TRUE(log.file_open());
        log.Write(Upload("c.dat"));
        // Only c.dat is there. The two records written while the file was missing are not made up
        // for after the reopen.
        EXPECT_EQ(1u, Lines(ReadHostFile(scratch.HostPath("missing/xferlog"))).size());
    }
    // A device that takes no bytes: one warning for the failing spell.
    LogCapture capture;
    // Linux lets this device be opened, but writes to it fail with "No space left on device", so
    // the failure shows up in Write and not in the constructor.
    TransferLog full("/dev/full", false);
    ASSERT_TRUE(full.file_open());
    for (int i = 0; i < 5; ++i)
        full.Write(Upload("x.dat"));
    // Five journal lines and one warning. The warning comes second, at index 1, because the record
    // goes to the journal before the file is tried.
    ASSERT_EQ(6u, capture.messages().size());
    EXPECT_EQ("/dev/full: cannot write the transfer log, records go to the journal only: No space left on device\n",
              capture.messages()[1].second);
    EXPECT_EQ(LM_WARNING, capture.messages()[1].first);
}

TEST(TransferLog, RefusedConnectionsAreRateLimitedPerClientAndReason)
{
    LogCapture capture;
    TransferLog log("", false);
    // The port is not part of the throttle's key, so these 50 connections count as one client and
    // only the one from port 1 is logged.
    for (int port = 1; port <= 50; ++port)
        log.Write(RefusedConnect("203.0.113.5:" + std::to_string(port)));
    log.Write(RefusedConnect("[2001:db8::5]:7"));
    TransferRecord other_reason = RefusedConnect("203.0.113.5:99");
    other_reason.reason = "max-connections";
    log.Write(other_reason);
    TransferRecord request = RefusedConnect("203.0.113.5:99");
    request.request = "download";
    request.reason = "outside-root";
    log.Write(request);
    log.Write(request);
    // One line for the 50 ports, one for the IPv6 client, one for the other reason and two for the
    // identical download refusals, which the throttle leaves alone.
    ASSERT_EQ(5u, capture.messages().size());
    EXPECT_NE(std::string::npos, capture.messages()[0].second.find("client=203.0.113.5:1 "));
    EXPECT_NE(std::string::npos, capture.messages()[1].second.find("client=[2001:db8::5]:7 "));
    EXPECT_NE(std::string::npos, capture.messages()[2].second.find("reason=max-connections"));
    // Refusals of requests on open connections are each worth a line.
    EXPECT_NE(std::string::npos, capture.messages()[3].second.find("request=download"));
    EXPECT_NE(std::string::npos, capture.messages()[4].second.find("request=download"));
}

// Loop threads write at once: every file line arrives whole.
TEST(TransferLog, LinesFromManyThreadsStayWhole)
{
    ScratchDirectory scratch;
    std::string path = scratch.HostPath("xferlog");
    {
        StderrToFile redirect(scratch.HostPath("journal"));
        TransferLog log(path, true);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The log is shared by reference, but t is copied, because the loop variable changes
            // while the thread is running.
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 250; ++i)
                    log.Write(Upload("t" + std::to_string(t) + "-" + std::to_string(i) + ".dat"));
            });
        }
        // Nothing renames the file here, so each Reopen opens the same path again. The full count
        // of lines below shows that reopening appends and loses no record that is being written.
        std::thread rotator([&log] {
            for (int i = 0; i < 20; ++i)
                log.Reopen();
        });
        for (std::thread& thread : threads)
            thread.join();
        // The threads hold a reference to the log, so they must be joined before the scope ends
        // and destroys it.
        rotator.join();
    }
    for (const std::string& file : {path, scratch.HostPath("journal")}) {
        std::vector<std::string> lines = Lines(ReadHostFile(file));
        EXPECT_EQ(1000u, lines.size()) << file;
        for (const std::string& line : lines) {
            // A journal line starts with "<6>", which puts its text at offset 3; a file line is
            // known by its fixed tail. Lines running into each other would also upset the count of
            // 4 times 250.
            bool whole = line.find("transfer op=upload") == 3 || line.find(" b _ i a * quorvel 0 * c") != std::string::npos;
            EXPECT_TRUE(whole) << line;
        }
    }
}
