/*
 * Tests the child-process wrapper and the Windows command-line quoting. Most tests start the
 * program named by KES_FRAMEWRITER, whose first argument picks a mode such as args, echo, frames,
 * hang or noisy. The test then reads the output pipe to its end with readAll before calling wait,
 * or terminates the child. Where the child writes one stream while the test writes or reads
 * another, a second thread keeps both pipes moving so neither side blocks on a full pipe.
 */
#include "platform/process.h"

#include "nxm/error/error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> readAll(platform::Pipe& pipe)
{
    std::vector<uint8_t> all;
    uint8_t chunk[4096];
    size_t n;
    // A read of 0 bytes is taken as the end of the stream, and the loop ends only then.
    while ((n = pipe.read(chunk, sizeof chunk)) > 0)
        all.insert(all.end(), chunk, chunk + n);
    return all;
}

platform::ChildProcess startWriter(std::vector<std::string> args,
                                   platform::ErrorOutput err = platform::ErrorOutput::pipe)
{
    // The error stream is piped unless the caller asks otherwise.
    return platform::startProcess(KES_FRAMEWRITER, args, err);
}

struct QuoteCase
{
    std::vector<std::string> args;
    std::string expected;
};

TEST(WindowsCommandLine, QuotesOnlyWhatTheRuntimeParserWouldSplitOrUnescape)
{
    // The program path is always quoted. An argument is left bare unless it is empty or holds a
    // space, tab, newline or quote. Inside quotes each quote is escaped, and backslashes are
    // doubled only when a quote follows them: a\"b becomes "a\\\"b", the single backslash doubled
    // to two plus \" for the quote. Shell characters such as % $ & | > ^ pass bare.
    const QuoteCase cases[] = {
        {{}, R"("C:\dir\prog.exe")"},
        {{"plain"}, R"("C:\dir\prog.exe" plain)"},
        {{""}, R"("C:\dir\prog.exe" "")"},
        {{"a b", "c"}, R"("C:\dir\prog.exe" "a b" c)"},
        {{"a\tb"}, "\"C:\\dir\\prog.exe\" \"a\tb\""},
        {{"a\nb"}, "\"C:\\dir\\prog.exe\" \"a\nb\""},
        {{"say \"hi\""}, R"("C:\dir\prog.exe" "say \"hi\"")"},
        {{"a\"b"}, R"("C:\dir\prog.exe" "a\"b")"},
        {{"\""}, R"("C:\dir\prog.exe" "\"")"},
        // Backslashes are literal unless a quote follows.
        {{R"(a\b)"}, R"("C:\dir\prog.exe" a\b)"},
        {{R"(\\server\share\)"}, R"("C:\dir\prog.exe" \\server\share\)"},
        {{R"(a\"b)"}, R"("C:\dir\prog.exe" "a\\\"b")"},
        {{R"(a\\"b)"}, R"("C:\dir\prog.exe" "a\\\\\"b")"},
        // Trailing backslashes double before the closing quote.
        {{R"(dir with space\)"}, R"("C:\dir\prog.exe" "dir with space\\")"},
        {{R"(x y\\)"}, R"("C:\dir\prog.exe" "x y\\\\")"},
        {{"%PATH%", "$HOME", "a&b|c>d", "^"}, R"("C:\dir\prog.exe" %PATH% $HOME a&b|c>d ^)"},
    };
    for (const QuoteCase& c : cases)
        EXPECT_EQ(platform::buildWindowsCommandLine(R"(C:\dir\prog.exe)", c.args), c.expected);
}

TEST(WindowsCommandLine, RefusesAProgramPathWithAQuote)
{
    // A quote in the program path would end the quoted path early, so it is refused with
    // nxm::Error.
    EXPECT_THROW(platform::buildWindowsCommandLine("C:\\a\"b.exe", std::vector<std::string>{}), nxm::Error);
}

TEST(ChildProcessTest, EveryArgumentArrivesUnchanged)
{
    // In args mode the child writes each argument back, and the output is split on zero bytes
    // below.
    const std::vector<std::string> tricky = {
        "",     " ",      "a b",       "a\"b",   "\\",      "a\\",   "a\\\\\"b", "\"",    "\"\"", "x y\\\\", "\ttab",
        "%PATH%", "$HOME", "a&b|c>d", "^", "it's", "-flag=va lue", "back\\slash\\", "semi;colon", "(paren)", "plain", "*", "?.txt",
    };
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    platform::ChildProcess child = startWriter(args);
    std::vector<uint8_t> out = readAll(child.output());
    ASSERT_EQ(child.wait(), 0);
    std::vector<std::string> got;
    std::string cur;
    // Every argument is followed by a 0 byte, so a non-empty cur after the loop would mean the
    // output ended without one.
    for (uint8_t b : out) {
        if (b == 0) {
            got.push_back(cur);
            cur.clear();
        } else {
            cur += char(b);
        }
    }
    EXPECT_TRUE(cur.empty());
    EXPECT_EQ(got, tricky);
}

TEST(ChildProcessTest, PipesCarryBinaryDataBothWays)
{
    platform::ChildProcess child = startWriter({"echo"});
    // More than any pipe buffer, written from a second thread while this one reads.
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 7) ^ (i >> 8)); // includes \r, \n, 0 and 0x1A
    // On a single thread the child's output pipe would fill while this thread was still writing,
    // and both would block. Closing the input afterwards lets the child see the end and exit,
    // which ends the output.
    std::thread writer([&] {
        child.input().write(data.data(), data.size());
        child.input().close();
    });
    std::vector<uint8_t> echoed = readAll(child.output());
    writer.join();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(echoed, data);
}

TEST(ChildProcessTest, ReportsTheExitCodeAndKeepsIt)
{
    // Zero frames and exit code 42: the output is empty, and the code is kept for the later wait
    // and terminate calls.
    platform::ChildProcess child = startWriter({"frames", "0", "42"});
    EXPECT_TRUE(readAll(child.output()).empty());
    EXPECT_EQ(child.wait(), 42);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.wait(), 42);
    EXPECT_EQ(child.terminate(1), 42); // already ended: keeps its own code
}

TEST(ChildProcessTest, TerminateEndsARunningChildWithTheGivenCode)
{
    platform::ChildProcess child = startWriter({"hang"});
    uint8_t first[54];
    size_t got = 0;
    // Reading 54 bytes first shows the child has started and is writing before it is terminated.
    while (got < sizeof first) {
        size_t n = child.output().read(first + got, sizeof first - got);
        ASSERT_GT(n, 0u);
        got += n;
    }
    EXPECT_TRUE(child.running());
    EXPECT_EQ(child.terminate(7), 7);
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.wait(), 7);
}

TEST(ChildProcessTest, ErrorStreamIsPipedOrDiscarded)
{
    platform::ChildProcess piped = startWriter({"noisy", "0"});
    // stdout is drained on a second thread while this one reads stderr, so the child cannot block
    // on either pipe.
    std::thread drainOut([&] { readAll(piped.output()); });
    std::vector<uint8_t> err = readAll(piped.error());
    drainOut.join();
    EXPECT_EQ(piped.wait(), 0);
    // 1 << 20 = 1048576 bytes of error output are expected.
    EXPECT_EQ(err.size(), size_t(1) << 20);

    // Discarded, a full error stream cannot stall the child.
    platform::ChildProcess quiet = startWriter({"noisy", "1"}, platform::ErrorOutput::discard);
    EXPECT_FALSE(quiet.error().isOpen());
    // One 3-byte pixel padded to a 4-byte row leaves 54 bytes before the pixels, 58 in all.
    EXPECT_EQ(readAll(quiet.output()).size(), 58u); // frame 0: 1 x 1 pixel, one padded row
    EXPECT_EQ(quiet.wait(), 0);
}

TEST(ChildProcessTest, WritingToAnEndedChildThrowsInsteadOfKillingUs)
{
    platform::ChildProcess child = startWriter({"frames", "0"});
    readAll(child.output());
    child.wait();
    std::vector<uint8_t> data(100000, 1);
    // The child has exited, so the pipe has no reader. The write reports this as nxm::Error
    // instead of ending this process, as a broken-pipe signal does by default on POSIX systems.
    EXPECT_THROW(child.input().write(data.data(), data.size()), nxm::Error);
    child.input().close();
    EXPECT_THROW(child.input().write(data.data(), 1), nxm::Error);
    uint8_t b;
    // Reading the closed input pipe returns 0, the same as the end of a stream.
    EXPECT_EQ(child.input().read(&b, 1), 0u); // a closed pipe reads as ended
}

TEST(ChildProcessTest, AMissingProgramFailsToStart)
{
    std::string missing = KES_FRAMEWRITER ".missing";
    EXPECT_THROW(platform::startProcess(missing, std::vector<std::string>{}), nxm::Error);
    // An argument with an embedded zero byte (length 3) cannot be passed as a C string, so
    // startProcess refuses it.
    EXPECT_THROW(platform::startProcess(KES_FRAMEWRITER, std::vector<std::string>{std::string("a\0b", 3)}), nxm::Error);
}

} // namespace
