// The host tool never destroys a file: whatever the paths given, every file in the folder
// is as it was after the run, but for the ones the run was asked to write.
#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so the tool, and Wine in front of it, run with the test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

bool exists(const std::string& path) { return fs::exists(path); }

// One way of starting the host tool, with the plug-in it is run with.
struct Tool
{
    std::vector<std::string> prefix; // the tool, possibly behind Wine
    std::string plugin;
    const char* tag;
    double limit; // seconds a run that refuses at once is given, Wine's start included
};

// The native tool is always first, which the interrupt test relies on; the Windows one joins only
// when both it and its DLL were built.
std::vector<Tool> tools()
{
    std::vector<Tool> t{{{KES_HOST_TOOL}, KES_PLUGIN, "native", 10}};
    if (exists(KES_WINDOWS_TOOL) && exists(KES_WINDOWS_DLL))
        t.push_back({{KES_WINE_RUN, KES_WINDOWS_TOOL}, KES_WINDOWS_DLL, "windows", 60});
    return t;
}

// Starts argv with standard output and error sent to the two files, each created or emptied;
// returns -1 when the start fails.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does no PATH search, so argv[0] must be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A file's bytes as they are; a missing file reads as an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A stream's text with Windows' line ends made plain.
std::string text(const std::string& path)
{
    std::string s = slurp(path);
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
    return s;
}

struct Result
{
    int status = -1; // exit code; -1 when killed
    bool timedOut = false;
    std::string out, err;
};

// Runs argv with its standard streams kept apart. A run past limit seconds is killed: the
// tool was working on a file when it should have refused it at once.
Result run(const std::vector<std::string>& argv, double limit)
{
    // Every run writes the same two files, emptied at each start, so runs must not overlap.
    const std::string out = std::string(KES_TEST_WORK_DIR) + "/files-stdout", err = out + "-err";
    Result r;
    const pid_t pid = spawn(argv, out, err);
    if (pid < 0)
        return r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    int st = 0;
    // Polls every 5 ms: waitpid with WNOHANG returns 0 while the child still runs.
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // Waits for the killed child so it leaves no zombie and st holds how it ended.
            waitpid(pid, &st, 0);
            r.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal, the timeout's SIGKILL included, gets -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = text(out);
    r.err = text(err);
    return r;
}

// Every entry under dir: a file's bytes (a large one's size and a 64-bit hash of its bytes),
// a link's target, a folder's name.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    // Keys are paths relative to dir in a sorted map, so two snapshots compare entry by entry
    // whatever the listing order.
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Links are tested first because is_directory follows a link, so a link to a folder would
        // otherwise read as a folder; the iterator does not descend into linked folders.
        if (e.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            entries[name] = "folder";
        } else if (e.file_size() <= (1u << 20)) {
            entries[name] = slurp(e.path().string());
        } else {
            std::ifstream f(e.path(), std::ios::binary);
            // Each byte is xored in and the value multiplied by a prime, reading 1 MiB at a time,
            // so a large file is never held in memory whole.
            uint64_t h = 14695981039346656037ull;
            std::vector<char> buf(1 << 20);
            // The last, short read fails yet leaves gcount above 0, so its bytes are still hashed;
            // the read after it gives 0 and ends the loop.
            while (f.read(buf.data(), long(buf.size())) || f.gcount() > 0)
                for (long i = 0; i < f.gcount(); ++i)
                    h = (h ^ uint8_t(buf[size_t(i)])) * 1099511628211ull;
            entries[name] = std::to_string(e.file_size()) + " bytes hashing to " + std::to_string(h);
        }
    }
    return entries;
}

// One line per entry; values over 60 characters, such as file contents, are shown by their length
// only.
std::string describe(const std::map<std::string, std::string>& entries)
{
    std::string s;
    for (const auto& [name, value] : entries)
        s += "  " + name + ": " + (value.size() <= 60 ? value : std::to_string(value.size()) + " bytes") + "\n";
    return s;
}

void copyFile(const std::string& from, const std::string& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A mono 16-bit 48 kHz WAV header declaring frames frames, and a file that long, as a hole:
// hours of silence on almost no disk.
void writeLongWav(const std::string& path, uint64_t frames)
{
    // Two bytes per mono 16-bit frame: an hour, 172,800,000 frames, is 345,600,000 bytes.
    const uint64_t data = frames * 2;
    std::vector<uint8_t> h;
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            h.push_back(uint8_t(v >> (8 * i)));
    };
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // RIFF sizes are 32-bit, so the header's total is capped at 0xFFFFFFFF.
    put(std::min<uint64_t>(36 + data, 0xFFFFFFFFu), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The fmt chunk: 16 bytes long, PCM, 1 channel, 48000 Hz, 96000 bytes a second, 2-byte frames
    // of 16 bits.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(48000, 4);
    put(96000, 4);
    put(2, 2);
    put(16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(h.data()), long(h.size()));
    }
    // Growing the file with truncate adds zero bytes, which are silence, without writing them;
    // only the header was written.
    ASSERT_EQ(truncate(path.c_str(), off_t(h.size() + data)), 0);
}

const std::string kVoice = testsupport::sourcePath("tests/fixtures/voice.wav");
// Frames in an hour at 48 kHz: 48000 × 3600 = 172,800,000.
constexpr uint64_t kHour = 48000ull * 3600;
// More frames than a stereo float WAV can hold: (2^32 - 1 - 38) / 8 = 536,870,907.
constexpr uint64_t kTooLong = 540000000;

// Makes files in the case's folder.
using Prepare = std::function<void(const std::string& dir)>;

Prepare voiceAs(const std::string& name)
{
    return [name](const std::string& dir) { copyFile(kVoice, dir + "/" + name); };
}

// Runs a, then b, so a link's target exists before the link is made.
Prepare both(Prepare a, Prepare b)
{
    return [a, b](const std::string& dir) {
        a(dir);
        b(dir);
    };
}

Prepare userFile(const std::string& name)
{
    // Each such file holds text with its own name in it, so two of them never match byte for byte.
    return [name](const std::string& dir) { std::ofstream(dir + "/" + name) << "the user's own " << name << "\n"; };
}

Prepare folder(const std::string& name)
{
    return [name](const std::string& dir) { fs::create_directory(dir + "/" + name); };
}

Prepare hardLink(const std::string& to, const std::string& name)
{
    // A second name for the same file in the folder; the target must already exist.
    return [=](const std::string& dir) { fs::create_hard_link(dir + "/" + to, dir + "/" + name); };
}

Prepare symLink(const std::string& to, const std::string& name)
{
    // The target is kept as given, so a bare name such as take.wav resolves beside the link.
    return [=](const std::string& dir) { fs::create_symlink(to, dir + "/" + name); };
}

Prepare longInput(const std::string& name, uint64_t frames)
{
    return [=](const std::string& dir) { writeLongWav(dir + "/" + name, frames); };
}

// Arguments after "process PLUGIN"; "%name" is the file name in the case's folder.
std::vector<std::string> inFolder(const std::string& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> a;
    for (const auto& s : args)
        a.push_back(!s.empty() && s[0] == '%' ? dir + "/" + s.substr(1) : s);
    return a;
}

} // namespace

TEST(HostToolFiles, EveryFileButTheOnesWrittenStaysAsItWas)
{
    // One refusal or write; message is text that the tool's standard error must contain, along
    // with exit code 2.
    struct Case
    {
        const char* name;
        Prepare prepare;
        std::vector<std::string> args;
        const char* message; // nullptr: the run succeeds
        // Files the run writes: the output ("out") or the bank ("bank") of a plain run.
        std::map<std::string, std::string> written;
        bool wineOnly = false;
    };
    // TAKE.WAV names take.wav only where names ignore case, so that case runs for the Windows tool
    // alone; the case through ./ and .. needs the sub folder each case's folder gets.
    const Case cases[] = {
        {"output is the input", voiceAs("take.wav"), {"%take.wav", "%take.wav"}, "the output", {}},
        {"output is the input through ./ and ..", voiceAs("take.wav"), {"%take.wav", "%./sub/../take.wav"},
         "is the input file", {}},
        {"output is a hard link to the input", both(voiceAs("take.wav"), hardLink("take.wav", "other.wav")),
         {"%take.wav", "%other.wav"}, "is the input file", {}},
        {"output is a symbolic link to the input", both(voiceAs("take.wav"), symLink("take.wav", "link.wav")),
         {"%take.wav", "%link.wav"}, "is the input file", {}},
        {"input is a symbolic link to the output", both(voiceAs("take.wav"), symLink("take.wav", "link.wav")),
         {"%link.wav", "%take.wav"}, "is the input file", {}},
        {"output is the input in other letters", voiceAs("take.wav"), {"%take.wav", "%TAKE.WAV"}, "is the input file",
         {}, true},
        {"input named as the old temporary file", voiceAs("take.wav.part"), {"%take.wav.part", "%take.wav"}, nullptr,
         {{"take.wav", "out"}}},
        {"a user's file named as the old temporary file", both(voiceAs("take.wav"), userFile("out.wav.part")),
         {"%take.wav", "%out.wav"}, nullptr, {{"out.wav", "out"}}},
        {"an older output is replaced", both(voiceAs("take.wav"), userFile("out.wav")), {"%take.wav", "%out.wav"},
         nullptr, {{"out.wav", "out"}}},
        {"a folder named as the output", both(voiceAs("take.wav"), folder("out.wav")), {"%take.wav", "%out.wav"},
         "is a folder", {}},
        {"a folder named as the bank", both(voiceAs("take.wav"), folder("bank.fxb")),
         {"%take.wav", "%out.wav", "--save-bank", "%bank.fxb"}, "is a folder", {}},
        {"bank is the input", voiceAs("take.wav"), {"%take.wav", "%out.wav", "--save-bank", "%take.wav"},
         "is the input file", {}},
        {"program is the input", voiceAs("take.wav"), {"%take.wav", "%out.wav", "--save-program", "%take.wav"},
         "is the input file", {}},
        {"bank is the output", voiceAs("take.wav"), {"%take.wav", "%out.wav", "--save-bank", "%out.wav"},
         "is also the output", {}},
        {"output and bank written", voiceAs("take.wav"), {"%take.wav", "%out.wav", "--save-bank", "%bank.fxb"}, nullptr,
         {{"out.wav", "out"}, {"bank.fxb", "bank"}}},
        // An hour of input: these are refused before it is processed.
        {"bank in a missing folder", longInput("hour.wav", kHour),
         {"%hour.wav", "%out.wav", "--save-bank", "%missing/bank.fxb"}, "no folder", {}},
        {"program in a missing folder", longInput("hour.wav", kHour),
         {"%hour.wav", "%out.wav", "--save-program", "%missing/prog.fxp"}, "no folder", {}},
        {"output in a missing folder", longInput("hour.wav", kHour), {"%hour.wav", "%missing/out.wav"}, "no folder",
         {}},
        {"output longer than a WAV can hold", longInput("long.wav", kTooLong), {"%long.wav", "%out.wav"},
         "more than a 2-channel float WAV file can hold", {}},
    };
    for (const Tool& tool : tools()) {
        // The plain run's output and bank, which the cases that write are compared with.
        const std::string refDir = std::string(KES_TEST_WORK_DIR) + "/files-" + tool.tag + "-reference";
        // The reference folder is wiped first so files from an earlier run cannot enter its
        // snapshot.
        fs::remove_all(refDir);
        fs::create_directories(refDir);
        std::vector<std::string> plain = tool.prefix;
        plain.insert(plain.end(), {"process", tool.plugin, kVoice, refDir + "/out", "--save-bank", refDir + "/bank"});
        // The plain run processes the whole voice file, so it gets ten times the limit that a
        // refusal gets.
        const Result ref = run(plain, 10 * tool.limit);
        ASSERT_EQ(ref.status, 0) << ref.err;
        // Its entries are named out and bank, the names the cases' written maps point at.
        const auto reference = snapshot(refDir);

        for (const Case& c : cases) {
            if (c.wineOnly && std::string(tool.tag) != "windows")
                continue;
            SCOPED_TRACE(std::string(tool.tag) + ": " + c.name);
            const std::string dir = std::string(KES_TEST_WORK_DIR) + "/files-" + tool.tag;
            // One folder serves every case; it is emptied first, and sub is made so that paths
            // through sub/.. resolve.
            fs::remove_all(dir);
            fs::create_directories(dir + "/sub");
            c.prepare(dir);
            // The expected end state is the folder as prepared, with each file the run writes
            // holding the reference run's bytes, so outputs must match the plain run exactly.
            auto want = snapshot(dir);
            for (const auto& [name, what] : c.written)
                want[name] = reference.at(what);

            std::vector<std::string> argv = tool.prefix;
            argv.insert(argv.end(), {"process", tool.plugin});
            for (const auto& a : inFolder(dir, c.args))
                argv.push_back(a);
            // Only the short limit: the hour-long inputs must be refused before processing, or the
            // run times out.
            const Result r = run(argv, tool.limit);
            EXPECT_FALSE(r.timedOut) << "still working after " << tool.limit << " s";
            if (c.message) {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
            }
            const auto got = snapshot(dir);
            // Comparing whole folders catches any file lost, changed or left behind, a temporary
            // one included.
            EXPECT_TRUE(got == want) << "after the run:\n" << describe(got) << "expected:\n" << describe(want);
        }
        fs::remove_all(refDir);
    }
}

// A run ended by a signal (Ctrl-C, a kill, the terminal closing) leaves the folder as it was.
TEST(HostToolFiles, AnInterruptedRunLeavesNoTemporaryFile)
{
    // A tool and the signal it gets; tool refers into all, which outlives the loop.
    struct Stop
    {
        const Tool& tool;
        int signal;
    };
    const std::vector<Tool> all = tools();
    std::vector<Stop> stops;
    // The native tool, always first in tools(), gets each of the three signals.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        stops.push_back({all[0], s});
    // Under Wine SIGINT is the console's Ctrl-C; nothing handles a Windows process's TerminateProcess.
    if (all.size() > 1)
        stops.push_back({all[1], SIGINT});
    for (const Stop& stop : stops) {
        SCOPED_TRACE(std::string(stop.tool.tag) + ", signal " + std::to_string(stop.signal));
        const std::string dir = std::string(KES_TEST_WORK_DIR) + "/interrupted";
        fs::remove_all(dir);
        fs::create_directories(dir);
        // An hour of input keeps the run writing long enough to be stopped midway.
        writeLongWav(dir + "/hour.wav", kHour);
        // A user's file under the temporary name must come through untouched.
        userFile("out.wav.part")(dir);
        const auto before = snapshot(dir);
        std::vector<std::string> argv = stop.tool.prefix;
        argv.insert(argv.end(), {"process", stop.tool.plugin, dir + "/hour.wav", dir + "/out.wav", "--save-bank",
                                 dir + "/bank.fxb"});
        // The streams go outside dir so they never count among its entries.
        const pid_t pid = spawn(argv, dir + "/../interrupted-stdout", dir + "/../interrupted-stderr");
        ASSERT_GT(pid, 0);
        // Stopped once it writes: a temporary file besides the two that were there.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool writing = false;
        // Polls every 20 ms for up to 60 s until dir holds more than 3 entries, at least two
        // beyond the two prepared.
        while (!writing && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            writing = std::distance(fs::directory_iterator(dir), fs::directory_iterator()) > 3;
        }
        EXPECT_TRUE(writing) << "the run made no temporary files";
        // A further 200 ms lets the run get into its writing before the signal arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, stop.signal);
        int st = 0;
        waitpid(pid, &st, 0);
        // Death by the signal or any non-zero exit passes; only a clean exit 0 fails.
        EXPECT_FALSE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the run ended as if done";
        const auto after = snapshot(dir);
        EXPECT_TRUE(after == before) << "after the run:\n" << describe(after) << "before it:\n" << describe(before);
    }
}

TEST(HostToolFiles, HelpGoesToStandardOutputAndUnknownCommandsAreNamed)
{
    for (const Tool& tool : tools()) {
        SCOPED_TRACE(tool.tag);
        // odd misspells process, so the tool must name the unknown command and not run it.
        std::vector<std::string> help = tool.prefix, odd = tool.prefix;
        help.push_back("--help");
        odd.insert(odd.end(), {"procss", tool.plugin, kVoice, "x.wav"});
        const Result h = run(help, tool.limit);
        EXPECT_EQ(h.status, 0);
        // rfind(x, 0) == 0 tests that the text starts with x.
        EXPECT_EQ(h.out.rfind("usage: kestrune-host info <plugin>\n", 0), 0u) << h.out;
        EXPECT_NE(h.out.find("kestrune-host process <plugin> <in.wav> <out.wav>"), std::string::npos) << h.out;
        // Help writes nothing to standard error.
        EXPECT_EQ(h.err, "");
        const Result u = run(odd, tool.limit);
        // An unknown command writes only to standard error and exits with 2, the code the refusals
        // use.
        EXPECT_EQ(u.status, 2);
        EXPECT_EQ(u.out, "");
        EXPECT_EQ(u.err.rfind("kestrune-host: unknown command 'procss'\nusage:", 0), 0u) << u.err;
    }
}
