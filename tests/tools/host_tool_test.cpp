// The offline host tool end to end: the plug-in binaries run as a DAW runs them, natively
// and (when the Windows build is there) as Kestrune.dll under Wine.
#include "imgfile/png.h"
#include "support/files.h"
#include "support/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using testsupport::readWav;
using testsupport::sourcePath;

namespace {

struct Result
{
    int status;
    std::string output; // stdout and stderr together
};

// Wraps s in single quotes for the shell that popen starts, so paths and parameter names with
// spaces or slashes reach the tool as one word. An embedded quote becomes '\'' (close, escaped
// quote, reopen), e.g. it's becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Joins argv into one shell line, each word quoted, and appends 2>&1 so stderr shares the pipe
// with stdout. Tests can then search for a message without caring which stream carried it.
Result run(const std::vector<std::string>& argv)
{
    std::string cmd;
    for (const auto& a : argv)
        cmd += quote(a) + " ";
    cmd += "2>&1";
    // -1 stays the status when the shell cannot be started; WEXITSTATUS only yields 0 to 255, so
    // -1 never looks like a real exit.
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    // The whole output is read to EOF before pclose, which waits for the child; a tool writing
    // more than the pipe holds would otherwise block.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    int st = pclose(p);
    // A tool killed by a signal also reports -1, so an ASSERT_EQ on 0 fails for crashes as it does
    // for error exits.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// True when the path can be opened for reading; a file that exists but cannot be read counts as
// absent here.
bool exists(const std::string& path)
{
    std::ifstream f(path);
    return bool(f);
}

// Scratch files go under the build-time KES_TEST_WORK_DIR with fixed names, so each rerun
// overwrites the last one's files; tests therefore remove an output before checking that it
// appears or stays absent.
std::string tempPath(const std::string& name)
{
    std::string dir = KES_TEST_WORK_DIR;
    return dir + "/" + name;
}

// The mono recording that every processing test feeds in; the streaming test asserts its single
// channel.
const std::string kVoice = sourcePath("tests/fixtures/voice.wav");

// Little-endian, least significant byte first, as RIFF fields are stored; e.g. 1000 (0x3E8)
// appends E8, 03, 00, 00.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Two little-endian bytes, low byte first.
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// One RIFF chunk; its size field says declaredSize when given, else the body's size.
std::vector<uint8_t> riffChunk(const char* id, const std::vector<uint8_t>& body, int64_t declaredSize = -1)
{
    std::vector<uint8_t> c(id, id + 4);
    // A declaredSize larger than the body lets tests claim bytes that are not there; the body
    // written is always the real bytes.
    put32(c, declaredSize >= 0 ? uint32_t(declaredSize) : uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    // RIFF pads each chunk to an even length without counting the pad in the size field. The
    // 5-byte LIST body below yields 4 + 4 + 5 + 1 = 14 bytes with size 5, so a reader that skips
    // chunks by their size alone lands one byte short.
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

// The 16-byte fmt body: format tag (1 is integer PCM, 3 is IEEE float in the WAVE standard),
// channels, rate, byte rate, block align, bits. The byte rate is computed in 64 bits and cut to
// 32. For example, 44100 × 1 × 16 / 8 = 88200, while the fast-rate case's 600000000 × 2 × 32 / 8 =
// 4800000000 wraps.
std::vector<uint8_t> fmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> b;
    put16(b, format);
    put16(b, channels);
    put32(b, rate);
    put32(b, uint32_t(uint64_t(rate) * channels * bits / 8));
    put16(b, uint16_t(channels * bits / 8));
    put16(b, bits);
    return b;
}

// The RIFF size counts "WAVE" plus every chunk, i.e. the file length minus 8. Chunks appear in the
// order given, so tests can put fmt after data or repeat a chunk.
std::vector<uint8_t> riffFile(const std::vector<std::vector<uint8_t>>& chunks)
{
    std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// One way to start the host tool: prefix holds the words before the subcommand, and plugin is the
// library that binary is meant to load.
struct Tool
{
    std::vector<std::string> prefix; // the tool, possibly behind Wine
    std::string plugin;

    // args is taken by value; the result is prefix followed by args, ready for run().
    std::vector<std::string> cmd(std::vector<std::string> args) const
    {
        std::vector<std::string> c = prefix;
        c.insert(c.end(), args.begin(), args.end());
        return c;
    }
};

Tool nativeTool() { return {{KES_HOST_TOOL}, KES_PLUGIN}; }

// The Windows runs need both the tool and the DLL from a Windows build; without them tools()
// yields only the native pair and the Windows-only tests skip.
bool haveWindows() { return exists(KES_WINDOWS_TOOL) && exists(KES_WINDOWS_DLL); }

Tool windowsTool() { return {{KES_WINE_RUN, KES_WINDOWS_TOOL}, KES_WINDOWS_DLL}; }

// Native first, Windows second when present; each loop over this runs the same checks once per
// binary.
std::vector<Tool> tools()
{
    std::vector<Tool> t{nativeTool()};
    if (haveWindows())
        t.push_back(windowsTool());
    return t;
}

} // namespace

// Each expected line is searched as a substring, so the padding after each label is part of what
// must match.
TEST(HostTool, InfoShowsWhatADawShows)
{
    for (const Tool& t : tools()) {
        Result r = run(t.cmd({"info", t.plugin}));
        ASSERT_EQ(r.status, 0) << r.output;
        // Only the Windows DLL can show its editor in a host's frame.
        const char* flags = t.plugin == KES_PLUGIN ? "flags:       0x1030" : "flags:       0x1031";
        for (const char* line : {"effect:      Kestrune", "vendor:      Tormel Sounds", "0x6D3F0200", "version:     10",
                                 "inputs:      2", "outputs:     2", flags, "parameters:  15",
                                 "Low Cut Frequency", "programs:    7", "Serious Male", "receiveVstTimeInfo     1"})
            EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
}

TEST(HostTool, ProcessWritesTheOutputAndIsQuietWithoutATerminal)
{
    std::string out = tempPath("tool-native.wav");
    // Removing the old file first means a stale output from an earlier run cannot satisfy the
    // checks below.
    std::remove(out.c_str());
    Result r = run(nativeTool().cmd({"process", KES_PLUGIN, kVoice, out, "--program", "Serious Male"}));
    ASSERT_EQ(r.status, 0) << r.output;
    // popen hands the tool a pipe rather than a terminal, so the word "processing" must not appear
    // in the output.
    EXPECT_EQ(r.output.find("processing"), std::string::npos) << "progress shown without a terminal";
    auto in = readWav(kVoice), res = readWav(out);
    // Two channels, as the plug-in's two outputs, while the rate and frame count follow the mono
    // input.
    EXPECT_EQ(res.channels, 2);
    EXPECT_EQ(res.sampleRate, in.sampleRate);
    EXPECT_EQ(res.frames(), in.frames());
    // The sum of squares over all samples; above 1.0 rules out a silent or nearly silent result.
    double energy = 0;
    for (float x : res.samples)
        energy += double(x) * x;
    EXPECT_GT(energy, 1.0);
}

TEST(HostTool, TheThreeAudioCallbacksAgree)
{
    // Filled in loop order: replacing, double, accumulate.
    std::vector<std::vector<float>> outs;
    for (const char* mode : {"replacing", "double", "accumulate"}) {
        std::string out = tempPath(std::string("mode-") + mode + ".wav");
        Result r = run(nativeTool().cmd({"process", KES_PLUGIN, kVoice, out, "--mode", mode, "--block", "1200",
                                         "--program", "2"}));
        ASSERT_EQ(r.status, 0) << r.output;
        outs.push_back(readWav(out).samples);
    }
    // The size check guards the index loop below. Replacing and accumulate must match bit for bit,
    // while double precision may differ by rounding, hence the 1e-6 tolerance.
    ASSERT_EQ(outs[0].size(), outs[1].size());
    EXPECT_EQ(outs[0], outs[2]); // accumulating into silence is replacing
    for (size_t i = 0; i < outs[0].size(); ++i)
        ASSERT_NEAR(outs[0][i], outs[1][i], 1e-6f) << i;
}

TEST(HostTool, LayoutAndOutputCount)
{
    std::string out = tempPath("layout.wav");
    // Asks for a 1:2 layout, written in the same form the bad-layout case sets against the
    // plug-in's 2:2, and for one output; only the written channel count is checked.
    Result r = run(nativeTool().cmd({"process", KES_PLUGIN, kVoice, out, "--layout", "1:2", "--outputs", "1"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(readWav(out).channels, 1);
}

// The input is read block by block wherever its chunks stand, and a data chunk whose size
// is left open (as a recorder that was stopped leaves it) ends with the file.
TEST(HostTool, StreamsInputsWhateverTheirChunkOrder)
{
    const auto voice = readWav(kVoice);
    ASSERT_EQ(voice.channels, 1);
    std::vector<uint8_t> samples;
    // The fixture's floats are written back as raw little-endian IEEE bits, so every built file
    // carries exactly the same samples; memcpy moves the bits without a pointer cast.
    for (float x : voice.samples) {
        uint32_t u;
        std::memcpy(&u, &x, 4);
        put32(samples, u);
    }
    // Format 3, one channel, the fixture's rate, 32-bit float.
    const auto fmt = riffChunk("fmt ", fmtBody(3, 1, uint32_t(voice.sampleRate), 32));
    // An odd 5-byte body, so this chunk carries a pad byte the reader has to skip.
    const auto list = riffChunk("LIST", {'I', 'N', 'F', 'O', 'x'});
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } inputs[] = {
        {"plain", riffFile({fmt, riffChunk("data", samples)})},
        {"fmt-after-data", riffFile({list, riffChunk("data", samples), fmt, list})},
        {"open-size", riffFile({fmt, list, riffChunk("data", samples, 0xFFFFFFFF)})},
    };
    // Holds the first input's output; each later layout must decode to exactly the same samples.
    std::vector<float> first;
    for (const auto& in : inputs) {
        const std::string inPath = tempPath(std::string("stream-") + in.name + ".wav");
        const std::string outPath = tempPath(std::string("stream-") + in.name + "-out.wav");
        writeBytes(inPath, in.bytes);
        // 1000-frame blocks make the tool read the data in several pieces rather than in one.
        Result r = run(nativeTool().cmd({"process", KES_PLUGIN, inPath, outPath, "--block", "1000", "--program", "1"}));
        ASSERT_EQ(r.status, 0) << in.name << ": " << r.output;
        const auto out = readWav(outPath);
        EXPECT_EQ(out.frames(), voice.frames()) << in.name;
        EXPECT_EQ(out.sampleRate, voice.sampleRate) << in.name;
        if (first.empty())
            first = out.samples;
        else
            EXPECT_EQ(out.samples, first) << in.name;
    }
    // Fails if every output came back empty, which the equality checks in the loop alone would let
    // pass.
    ASSERT_FALSE(first.empty());
}

// A header that promises more than the file holds is said so, with the frames declared and
// the frames read; what is there is processed as if the header had told the truth.
TEST(HostTool, ShortInputsAreProcessedWithAWarning)
{
    constexpr uint32_t kRate = 44100;
    // 14553 / 44100 = 0.33, the figure the tool's summary line must report below.
    constexpr uint32_t kPresent = 14553; // 0.33 s of the one second declared
    std::vector<uint8_t> pcm16, float32;
    for (uint32_t i = 0; i < kPresent; ++i) {
        // Amplitude 0.5 keeps x × 32767 within ±16383.5, so the 16-bit conversion never overflows.
        const float x = 0.5f * std::sin(float(i) * 0.0314f);
        put16(pcm16, uint16_t(int16_t(x * 32767.0f)));
        uint32_t u;
        std::memcpy(&u, &x, 4);
        put32(float32, u);
    }
    const auto fmt16 = riffChunk("fmt ", fmtBody(1, 1, kRate, 16));
    const auto fmt32 = riffChunk("fmt ", fmtBody(3, 1, kRate, 32));
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* warning; // nullptr: no warning
        const char* sameAs;  // the well-formed file holding the same samples
    } inputs[] = {
        {"pcm16-whole", riffFile({fmt16, riffChunk("data", pcm16)}), nullptr, nullptr},
        {"float-whole", riffFile({fmt32, riffChunk("data", float32)}), nullptr, nullptr},
        {"pcm16-one-second", riffFile({fmt16, riffChunk("data", pcm16, kRate * 2)}),
         "premature end of file: 44100 frames declared, 14553 read", "pcm16-whole"},
        {"float-huge-size", riffFile({fmt32, riffChunk("data", float32, 0xFFFFFFF0)}),
         "premature end of file: 1073741820 frames declared, 14553 read", "float-whole"},
        // A size left open promises nothing: no warning.
        {"float-open-size", riffFile({fmt32, riffChunk("data", float32, 0xFFFFFFFF)}), nullptr, "float-whole"},
    };
    for (const Tool& t : tools()) {
        const std::string tag = t.plugin == KES_PLUGIN ? "native" : "windows";
        // Outputs keyed by input name. Whole files come first in inputs, so a later sameAs finds
        // its reference; under Wine the whole files are skipped, so count() is 0 and that
        // comparison is skipped.
        std::map<std::string, std::vector<float>> outputs;
        for (const auto& in : inputs) {
            // Under Wine each run costs seconds: there only the warnings are looked at.
            if (tag == "windows" && !in.warning)
                continue;
            const std::string inPath = tempPath("short-" + std::string(in.name) + ".wav");
            const std::string outPath = tempPath("short-" + std::string(in.name) + "-" + tag + "-out.wav");
            writeBytes(inPath, in.bytes);
            std::remove(outPath.c_str());
            Result r = run(t.cmd({"process", t.plugin, inPath, outPath, "--program", "1"}));
            EXPECT_EQ(r.status, 0) << tag << " " << in.name << ": " << r.output;
            if (in.warning) {
                // The warning must carry the tool's prefix and the input path before the exact
                // text.
                EXPECT_NE(r.output.find(std::string("kestrune-host: warning: ") + inPath + ": " + in.warning),
                          std::string::npos)
                    << tag << " " << in.name << ": " << r.output;
            } else {
                EXPECT_EQ(r.output.find("warning"), std::string::npos) << tag << " " << in.name << ": " << r.output;
            }
            // Every case reports 0.33 s, the length actually read rather than the length declared.
            EXPECT_NE(r.output.find("processed 0.33 s of audio"), std::string::npos) << in.name << ": " << r.output;
            const auto out = readWav(outPath);
            EXPECT_EQ(out.frames(), kPresent) << tag << " " << in.name;
            outputs[in.name] = out.samples;
            if (in.sameAs && outputs.count(in.sameAs)) {
                EXPECT_EQ(out.samples, outputs[in.sameAs]) << tag << " " << in.name;
            }
        }
    }
}

// One process invocation that must fail; args follow "process <plugin>", and each "OUT" is
// replaced by a per-case path in the work directory.
struct Failure
{
    const char* what;
    std::vector<std::string> args; // after "process <plugin>"; OUT is the output path
    const char* message;
};

TEST(HostTool, FailuresSayWhyAndLeaveNoOutput)
{
    // A WAV the tool does not take: 8-bit PCM.
    std::string eightBit = tempPath("eight-bit.wav");
    {
        std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                  1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x44, 0xAC, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a', 4,
                                  0, 0, 0, 128, 128, 128, 128};
        std::ofstream(eightBit, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    std::string notAChunk = tempPath("not-a-chunk.bin");
    // A text file handed to --load-program as if it were a program chunk.
    std::ofstream(notAChunk) << "this is no chunk";
    const std::vector<uint8_t> someSamples(64, 0);
    std::string noChannels = tempPath("no-channels.wav");
    // A channel count of 0 also makes the byte rate and block align 0.
    writeBytes(noChannels, riffFile({riffChunk("fmt ", fmtBody(1, 0, 44100, 16)), riffChunk("data", someSamples)}));
    // The output's header holds rate × channels × 4 bytes per second in 32 bits.
    std::string fastRate = tempPath("fast-rate.wav");
    // 600000000 × 2 channels × 4 bytes = 4800000000 bytes per second, above the 4294967295 a
    // 32-bit field holds.
    writeBytes(fastRate, riffFile({riffChunk("fmt ", fmtBody(3, 2, 600000000, 32)), riffChunk("data", someSamples)}));

    // Each message is matched as a substring of the combined output.
    const std::vector<Failure> cases = {
        {"missing input", {"/nonexistent/in.wav", "OUT"}, "cannot open /nonexistent/in.wav"},
        {"unsupported wav", {eightBit, "OUT"}, "unsupported sample format"},
        {"unknown parameter", {kVoice, "OUT", "--param", "Volume Knob=0.5"}, "unknown parameter 'Volume Knob'"},
        {"unknown program", {kVoice, "OUT", "--program", "Opera"}, "unknown program 'Opera'"},
        {"bad chunk", {kVoice, "OUT", "--load-program", notAChunk}, "refused the program chunk"},
        {"missing chunk", {kVoice, "OUT", "--load-bank", "/nonexistent/bank.fxb"}, "cannot open /nonexistent/bank.fxb"},
        {"bad mode", {kVoice, "OUT", "--mode", "sideways"}, "unknown mode 'sideways'"},
        {"bad layout", {kVoice, "OUT", "--layout", "3:2"}, "exceeds the plug-in's 2:2"},
        {"no channels", {noChannels, "OUT"}, "the fmt chunk gives 0 channels"},
        {"rate beyond the header", {fastRate, "OUT"}, "sample rate 600000000 Hz does not fit"},
    };
    for (const Tool& t : tools()) {
        for (const Failure& f : cases) {
            std::string out = tempPath(std::string("failure-") + f.what + ".wav");
            // The output is removed first so that the absence checks below mean something on
            // reruns.
            std::remove(out.c_str());
            std::vector<std::string> args{"process", t.plugin};
            for (const auto& a : f.args)
                args.push_back(a == "OUT" ? out : a);
            Result r = run(t.cmd(args));
            EXPECT_NE(r.status, 0) << f.what;
            EXPECT_NE(r.output.find(f.message), std::string::npos) << f.what << ": " << r.output;
            // Neither the named output nor a file with .part appended may remain after a failure.
            EXPECT_FALSE(exists(out)) << f.what;
            EXPECT_FALSE(exists(out + ".part")) << f.what;
        }
    }

    // Plug-in files that are no plug-in.
    for (const Tool& t : tools()) {
        // A missing plug-in must exit with exactly 1, whichever binary tried to load it.
        Result missing = run(t.cmd({"info", "/nonexistent/plugin"}));
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.output.find("cannot load /nonexistent/plugin"), std::string::npos) << missing.output;
    }
    // Libraries built only to be refused; they are loaded by the native tool alone, and each must
    // give status 1 and its own message.
    const struct
    {
        const char* library;
        const char* message;
    } fakes[] = {{KES_FAKE_NO_ENTRY, "has no VSTPluginMain or main export"},
                 {KES_FAKE_NULL_ENTRY, "the plug-in's entry answered null"},
                 {KES_FAKE_BAD_MAGIC, "wrong magic Nope"}};
    for (const auto& f : fakes) {
        Result r = run(nativeTool().cmd({"info", f.library}));
        EXPECT_EQ(r.status, 1) << f.library;
        EXPECT_NE(r.output.find(f.message), std::string::npos) << r.output;
    }
}

TEST(HostTool, LinuxAndWindowsBinariesAgree)
{
    if (!haveWindows())
        GTEST_SKIP() << "no Windows build beside this one";
    std::string a = tempPath("agree-native.wav"), b = tempPath("agree-windows.wav");
    // Each pair binds a tool to its output path; the two runs use the same input and program.
    for (auto [tool, out] : {std::pair{nativeTool(), a}, std::pair{windowsTool(), b}}) {
        Result r = run(tool.cmd({"process", tool.plugin, kVoice, out, "--program", "Serious Male"}));
        ASSERT_EQ(r.status, 0) << r.output;
    }
    auto x = readWav(a), y = readWav(b);
    ASSERT_EQ(x.samples.size(), y.samples.size());
    // The largest absolute difference of any sample pair, written to the test report as a
    // property, printed, and required to stay below 1e-5.
    double largest = 0;
    for (size_t i = 0; i < x.samples.size(); ++i)
        largest = std::max(largest, double(std::fabs(x.samples[i] - y.samples[i])));
    RecordProperty("largest_difference", std::to_string(largest));
    std::printf("largest difference between the Linux and Windows outputs: %.3g\n", largest);
    EXPECT_LT(largest, 1e-5);
}

TEST(HostTool, ChunksMoveBetweenTheBinaries)
{
    if (!haveWindows())
        GTEST_SKIP() << "no Windows build beside this one";
    // A program with parameter changes saved by one binary, loaded by the other.
    for (bool fromNative : {true, false}) {
        Tool from = fromNative ? nativeTool() : windowsTool(), to = fromNative ? windowsTool() : nativeTool();
        std::string chunk = tempPath(fromNative ? "from-native.fxp" : "from-windows.fxp");
        std::string bank = tempPath(fromNative ? "from-native.fxb" : "from-windows.fxb");
        std::string out1 = tempPath("chunk-a.wav"), out2 = tempPath("chunk-b.wav");
        // One run selects the program, processes, and saves both a program chunk and a bank.
        Result saved = run(from.cmd({"process", from.plugin, kVoice, out1, "--program", "Robot Heart", "--save-program",
                                     chunk, "--save-bank", bank}));
        ASSERT_EQ(saved.status, 0) << saved.output;
        // Loading the saved program into a fresh instance gives the same sound as the program itself.
        Result loaded = run(to.cmd({"process", to.plugin, kVoice, out2, "--load-program", chunk}));
        ASSERT_EQ(loaded.status, 0) << loaded.output;
        auto x = readWav(out1), y = readWav(out2);
        ASSERT_EQ(x.samples.size(), y.samples.size());
        for (size_t i = 0; i < x.samples.size(); ++i)
            ASSERT_NEAR(x.samples[i], y.samples[i], 1e-5f) << i;
        // The bank goes across too, and saved again it is the same bytes.
        std::string again = tempPath("bank-again.fxb");
        // Loading the bank and saving it again in one run; equal bytes mean the bank survives the
        // other binary unchanged.
        Result bankLoaded = run(to.cmd({"process", to.plugin, kVoice, out2, "--load-bank", bank, "--save-bank", again}));
        ASSERT_EQ(bankLoaded.status, 0) << bankLoaded.output;
        EXPECT_EQ(testsupport::readFileBytes(bank), testsupport::readFileBytes(again));
    }
}

// Parameters set on top of a program, saved in a program and a bank chunk, and loaded into
// a fresh instance: it sounds and saves the same as the one that was left.
TEST(HostTool, SavedChunksKeepTheParametersSet)
{
    // Each value has a power-of-two denominator (5/16, 13/32, 53/64), so each is exact as a float.
    const std::vector<std::string> set = {"--param", "Lead Gain=0.3125", "--param", "Dry/Wet Mix=0.40625",
                                          "--param", "Low Cut Frequency=0.828125"};
    for (const Tool& tool : tools()) {
        // Under Wine each run costs seconds: there one program, the one a host selects.
        const bool wine = tool.plugin != KES_PLUGIN;
        // Natively both program 0 and program 2 are checked.
        const std::vector<std::string> programs = wine ? std::vector<std::string>{"2"} : std::vector<std::string>{"0", "2"};
        for (const std::string& program : programs) {
            SCOPED_TRACE(tool.plugin + ", program " + program);
            const std::string heard = tempPath("set.wav"), restored = tempPath("restored.wav");
            const std::string fxp = tempPath("set.fxp"), fxb = tempPath("set.fxb"), again = tempPath("again.bin");
            // The run that sets the parameters also saves both chunk kinds; its audio is the
            // reference the restored runs must match.
            std::vector<std::string> save = {"process", tool.plugin, kVoice, heard, "--program", program};
            save.insert(save.end(), set.begin(), set.end());
            save.insert(save.end(), {"--save-program", fxp, "--save-bank", fxb});
            Result saved = run(tool.cmd(save));
            ASSERT_EQ(saved.status, 0) << saved.output;
            const auto want = readWav(heard).samples;

            // chunk refers to fxp or fxb, locals that outlive loads within each program iteration.
            struct Load
            {
                std::vector<std::string> args;
                const std::string& chunk;
            };
            // The tool loads a bank before it selects a program; program 0 is current at start.
            const Load loads[] = {
                {{"--program", program, "--load-program", fxp, "--save-program", again}, fxp},
                {program == "0" ? std::vector<std::string>{"--load-bank", fxb, "--save-bank", again}
                                : std::vector<std::string>{"--load-bank", fxb, "--program", program, "--save-bank", again},
                 fxb},
            };
            for (const Load& load : loads) {
                SCOPED_TRACE(load.chunk);
                std::vector<std::string> args = {"process", tool.plugin, kVoice, restored};
                args.insert(args.end(), load.args.begin(), load.args.end());
                Result r = run(tool.cmd(args));
                ASSERT_EQ(r.status, 0) << r.output;
                // Exact sample equality, not a tolerance.
                EXPECT_TRUE(readWav(restored).samples == want) << "the restored instance sounds otherwise";
                // again is rewritten by each load in turn and compared with the chunk that load
                // read.
                EXPECT_EQ(testsupport::readFileBytes(again), testsupport::readFileBytes(load.chunk));
            }
        }
    }
}

// ---- the editor command ----

namespace {

// The Windows tool in a virtual X server of its own, where the editor can open, and in a
// Wine prefix of its own: Wine's desktop belongs to the X server its first process used.
std::vector<std::string> editorTool(std::vector<std::string> args)
{
    // env sets the Wine prefix, and xvfb-run -a chooses a free display for the virtual X server;
    // then come Wine's runner, the Windows tool, "editor", and the args.
    std::vector<std::string> c{"env", std::string("WINEPREFIX=") + KES_TEST_WORK_DIR + "/wine-editor", "xvfb-run",
                               "-a", KES_WINE_RUN, KES_WINDOWS_TOOL, "editor"};
    c.insert(c.end(), args.begin(), args.end());
    return c;
}

// The editor tests need the Windows build plus the separate test plug-in that has an editor.
bool haveEditorPlugin() { return haveWindows() && exists(KES_WINDOWS_EDITOR_PLUGIN); }

// A screenshot with pixel lookup; at() assumes tightly packed three-byte rows, so (250, 70) in a
// 400-wide image starts at (70 × 400 + 250) × 3 = 84750.
struct Shot
{
    imgfile::DecodedImage image;
    // r, g, b at (x, y)
    std::array<int, 3> at(int x, int y) const
    {
        const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.w) + size_t(x)) * 3;
        return {p[0], p[1], p[2]};
    }
};

// The 3 passed here is the three bytes per pixel that at() relies on.
Shot readShot(const std::string& path) { return Shot{imgfile::readPngFromFile(path, 3)}; }

// The sum of the per-channel differences, from 0 for equal colours up to 765.
int distance(std::array<int, 3> a, std::array<int, 3> b)
{
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

} // namespace

// The test plug-in's editor (400 x 240): plates at (20, 20)-(180, 110) and (20, 130)-(180, 220),
// a lamp at (220, 40)-(280, 100) that a click lights, a slider at (320, 60)-(344, 169).
TEST(HostToolEditor, ScreenshotsShowTheLitEditorAndWhatTheScriptedInputDid)
{
    if (!haveEditorPlugin())
        GTEST_SKIP() << "no Windows build beside this one";
    const std::string still = tempPath("editor-still.png");
    const std::string played = tempPath("editor-played.png");
    std::remove(still.c_str());
    std::remove(played.c_str());

    // Half a second with no input, as the reference for what the scripted run changes.
    Result a = run(editorTool({KES_WINDOWS_EDITOR_PLUGIN, "--seconds", "0.5", "--screenshot", still}));
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("editor:      400 x 240"), std::string::npos) << a.output;
    // The click lands inside the lamp; the drag starts at (332, 150) in the slider's column and
    // moves 60 pixels up; the editor is then reopened twice before the screenshot.
    Result b = run(editorTool({KES_WINDOWS_EDITOR_PLUGIN, "--seconds", "0.5", "--click", "250,70", "--drag",
                               "332,150,0,-60", "--reopen", "2", "--screenshot", played}));
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_NE(b.output.find("opening 2:"), std::string::npos) << b.output;

    const Shot s = readShot(still), p = readShot(played);
    ASSERT_EQ(s.image.w, 400);
    ASSERT_EQ(s.image.h, 240);
    ASSERT_EQ(p.image.w, 400);
    // Lit: the plates have their colours and a lit edge, nothing is black.
    const auto plate = s.at(100, 60);
    EXPECT_GT(plate[0], plate[2] + 40) << "the orange plate";
    const auto blue = s.at(100, 175);
    EXPECT_GT(blue[2], blue[0] + 40) << "the blue plate";
    EXPECT_GT(distance(s.at(100, 21), s.at(100, 108)), 30) << "the bevels catch the light differently";
    // (200, 225) lies outside every plate, lamp and slider, so it samples the bare panel.
    EXPECT_GT(s.at(200, 225)[0] + s.at(200, 225)[1] + s.at(200, 225)[2], 30) << "the panel is lit";
    // The click lit the lamp, and it stayed lit through two reopenings.
    EXPECT_GT(p.at(250, 70)[0], s.at(250, 70)[0] + 80);
    // The drag moved the slider: its column changed, the plates did not.
    int changed = 0;
    // Rows 60 to 168 span the slider; more than 10 of them must differ by over 30 in its centre
    // column.
    for (int y = 60; y < 169; ++y)
        changed += distance(s.at(332, y), p.at(332, y)) > 30;
    EXPECT_GT(changed, 10);
    // The plates may move by at most 3 per pixel between the two shots.
    EXPECT_LE(distance(s.at(100, 60), p.at(100, 60)), 3);
    EXPECT_LE(distance(s.at(100, 175), p.at(100, 175)), 3);
}

// Kestrune's own editor with the voice playing and slider 1 dragged: the value bubble is up
// and the display shows the processed voice, not its flat resting line.
TEST(HostToolEditor, KestruneShowsItsEditorWithTheWaveformAndABubble)
{
    // Only the DLL and Windows tool are used, not the separate editor test plug-in.
    if (!haveWindows())
        GTEST_SKIP() << "no Windows build beside this one";
    const std::string idle = tempPath("kestrune-idle.png");
    const std::string played = tempPath("kestrune-played.png");
    std::remove(idle.c_str());
    std::remove(played.c_str());
    Result a = run(editorTool({KES_WINDOWS_DLL, "--seconds", "0.5", "--screenshot", idle}));
    ASSERT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("editor:      666 x 412"), std::string::npos) << a.output;
    // Runs longer, 0.9 s, with the voice playing through the editor while slider 1 is dragged up
    // 40 pixels from (91, 200).
    Result b = run(editorTool({KES_WINDOWS_DLL, "--seconds", "0.9", "--drag", "91,200,0,-40", "--audio",
                               kVoice, "--screenshot", played}));
    ASSERT_EQ(b.status, 0) << b.output;
    const Shot s = readShot(idle), p = readShot(played);
    ASSERT_EQ(s.image.w, 666);
    ASSERT_EQ(s.image.h, 412);
    ASSERT_EQ(p.image.w, 666);
    // The bubble beside slider 1 rose out of its lid: brighter than the lid at rest.
    auto sum = [](std::array<int, 3> c) { return c[0] + c[1] + c[2]; };
    // The sum of red, green and blue at the bubble's spot must rise by more than 150.
    EXPECT_GT(sum(p.at(110, 158)), sum(s.at(110, 158)) + 150);
    // Away from the centre line the display changed in many columns.
    int columns = 0;
    // Columns 180 to 489 over rows 105 to 149; a column counts once any of its pixels changes by
    // more than 40, and the inner loop stops there.
    for (int x = 180; x < 490; ++x) {
        bool moved = false;
        for (int y = 105; y < 150 && !moved; ++y)
            moved = distance(s.at(x, y), p.at(x, y)) > 40;
        columns += moved;
    }
    EXPECT_GT(columns, 20);
}

TEST(HostToolEditor, FailuresBeforeTheWindowOpensLeaveNoScreenshot)
{
    if (!haveEditorPlugin())
        GTEST_SKIP() << "no Windows build beside this one";
    const std::string out = tempPath("editor-failed.png");
    struct Case
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // Malformed options must exit with 2; problems found after parsing (missing files, a click
    // outside, no editor) exit with 1.
    const Case cases[] = {
        {{tempPath("no-such-plugin.dll")}, 1, "no-such-plugin.dll"},
        {{KES_WINDOWS_EDITOR_PLUGIN, "--seconds", "soon"}, 2, "bad seconds"},
        {{KES_WINDOWS_EDITOR_PLUGIN, "--click", "10"}, 2, "--click takes 2 integers"},
        {{KES_WINDOWS_EDITOR_PLUGIN, "--frames", "3"}, 2, "unknown option --frames"},
        {{KES_WINDOWS_EDITOR_PLUGIN, "--click", "400,10"}, 1, "--click is outside the 400 x 240 editor"},
        {{KES_WINDOWS_EDITOR_PLUGIN, "--audio", tempPath("no-such-voice.wav")}, 1, "no-such-voice.wav"},
        {{KES_WINDOWS_NO_EDITOR_PLUGIN}, 1, "has no editor"},
    };
    for (const Case& c : cases) {
        std::remove(out.c_str());
        std::vector<std::string> args{"editor"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--screenshot");
        args.push_back(out);
        Result r = run(windowsTool().cmd(args)); // no window opens: no X server needed
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << c.message;
    }
    // No folder to write into: refused before anything is loaded.
    Result r = run(windowsTool().cmd({"editor", KES_WINDOWS_EDITOR_PLUGIN, "--screenshot", tempPath("no-such-dir/x.png")}));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("for the screenshot"), std::string::npos) << r.output;
}

TEST(HostToolEditor, TheNativeLibraryHasNoEditorToOpen)
{
    const std::string out = tempPath("editor-native.png");
    std::remove(out.c_str());
    // Asks the native tool for an editor; it must exit with 1, say "has no editor", and leave no
    // screenshot behind.
    Result r = run(nativeTool().cmd({"editor", KES_PLUGIN, "--screenshot", out}));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("has no editor"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(out));
}
