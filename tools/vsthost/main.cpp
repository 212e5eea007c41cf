// kestrune-host: a small offline VST 2.4 host.
//
//   kestrune-host --help
//   kestrune-host info <plugin>
//   kestrune-host process <plugin> <in.wav> <out.wav> [options]
//
// Options of process:
//   --program N|NAME          select a program before processing
//   --param N|NAME=VALUE      set a parameter to a normalised value (repeatable)
//   --load-program FILE       load a program chunk before processing
//   --load-bank FILE          load a bank chunk before processing
//   --save-program FILE       save the current program's chunk after processing
//   --save-bank FILE          save the bank chunk after processing
//   --block N                 host block size (default 512)
//   --mode replacing|double|accumulate   which audio callback to use (default replacing)
//   --layout IN:OUT           channel layout given to the plug-in as speaker arrangements
//   --outputs N               channels written to the output file (default: the layout's outputs)
//
//   kestrune-host editor <plugin> [--seconds S] [--screenshot OUT.png] [--drag X,Y,DX,DY]
//                        [--click X,Y] [--reopen N] [--audio IN.wav]
//
// Opens the editor in a host window (Windows build), runs the message loop for S seconds
// (default 1) at every opening, plays the click and then the drag with the left button
// from 0.25 s on, closes it and opens it again N times, and writes the editor as the
// screen shows it at the end of the last opening.

#include "vsthost/editor.h"
#include "vsthost/host.h"
#include "wav.h"

#include "platform/console.h"
#include "platform/tempfile.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vsthost;
using namespace vexal;

namespace {

// Errors in the command line: main reports them with exit status 2, all other failures with 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Names the set bits among the six listed flags in table order, separated by spaces, e.g.
// HasEditor and IsSynth give "HasEditor IsSynth"; any other bit shows only in the hex value.
std::string flagNames(int32_t flags)
{
    struct Flag
    {
        int32_t bit;
        const char* name;
    } const names[] = {{effFlagsHasEditor, "HasEditor"},           {effFlagsCanReplacing, "CanReplacing"},
                       {effFlagsProgramChunks, "ProgramChunks"},   {effFlagsIsSynth, "IsSynth"},
                       {effFlagsNoSoundInStop, "NoSoundInStop"},   {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
    std::string s;
    for (const Flag& f : names)
        if (flags & f.bit)
            s += (s.empty() ? "" : " ") + std::string(f.name);
    return s;
}

// The tool's own identity; it keeps no record of host calls, so a long run stays flat.
HostAnswers toolAnswers()
{
    // Every other answer keeps the HostAnswers defaults; commandProcess later overrides the sample
    // rate and block size with the run's values.
    HostAnswers answers;
    answers.vendor = "Kestrune developers";
    answers.product = "Kestrune test host";
    return answers;
}

// Loads the library, creates the instance and sends effOpen. Throws HostError.
void openPlugin(Host& plugin, const std::string& path)
{
    plugin.loadLibrary(path);
    // Recording stops only after the entry has run, so any callbacks made while loading are still
    // kept.
    plugin.setRecording(false);
    plugin.dispatch(effOpen);
}

std::vector<uint8_t> chunkOf(Host& plugin, bool program)
{
    Host::Chunk chunk = plugin.getChunk(program);
    // An empty copy, from a null pointer or a size of 0 or less, counts as failure, so no empty
    // chunk file is ever written.
    if (chunk.bytes.empty())
        throw HostError("the plug-in handed out no chunk");
    return chunk.bytes;
}

int commandInfo(const std::string& path)
{
    Host plugin(toolAnswers());
    openPlugin(plugin, path);
    AEffect* e = plugin.effect();
    std::printf("file:        %s\n", path.c_str());
    // The name texts are read through 32- and 64-byte buffers; parameter and program texts use the
    // 256-byte default of Host::text.
    std::printf("effect:      %s\n", plugin.text(effGetEffectName, 0, 32).c_str());
    std::printf("vendor:      %s\n", plugin.text(effGetVendorString, 0, 64).c_str());
    std::printf("product:     %s\n", plugin.text(effGetProductString, 0, 64).c_str());
    std::printf("unique ID:   '%s' 0x%08X\n", fourChars(e->uniqueID).c_str(), unsigned(e->uniqueID));
    std::printf("version:     %d\n", e->version);
    std::printf("VST version: %d\n", int(plugin.dispatch(effGetVstVersion)));
    std::printf("inputs:      %d\n", e->numInputs);
    std::printf("outputs:     %d\n", e->numOutputs);
    std::printf("latency:     %d\n", e->initialDelay);
    std::printf("flags:       0x%X (%s)\n", unsigned(e->flags), flagNames(e->flags).c_str());
    intptr_t category = plugin.dispatch(effGetPlugCategory);
    // Only the effect and synth categories are named; every other answer prints as other.
    const char* categoryName = category == kPlugCategEffect ? "effect" : category == kPlugCategSynth ? "synth" : "other";
    std::printf("category:    %d (%s)\n", int(category), categoryName);
    std::printf("parameters:  %d\n", e->numParams);
    for (int i = 0; i < e->numParams; ++i)
        std::printf("  %2d  %-24s %-8s %-10s %.6f\n", i, plugin.paramName(i).c_str(), plugin.paramLabel(i).c_str(),
                    plugin.paramDisplay(i).c_str(), double(plugin.getParameter(i)));
    std::printf("programs:    %d (current %d)\n", e->numPrograms, int(plugin.dispatch(effGetProgram)));
    for (int i = 0; i < e->numPrograms; ++i)
        std::printf("  %2d  %s\n", i, plugin.programName(i).c_str());
    const char* canDos[] = {"receiveVstTimeInfo", "receiveVstEvents",  "receiveVstMidiEvents", "sendVstEvents",
                            "sendVstMidiEvents",  "bypass",            "offline",              "midiProgramNames"};
    std::printf("canDo:\n");
    for (const char* c : canDos) {
        // The name is copied into a writable buffer because the dispatcher's ptr is not const.
        std::vector<char> text(c, c + std::strlen(c) + 1);
        std::printf("  %-22s %d\n", c, int(plugin.dispatch(effCanDo, 0, 0, text.data())));
    }
    return 0;
}

// Everything read from the process command line, before any of it is checked against the plug-in.
struct ProcessOptions
{
    std::string plugin, input, output;
    std::optional<std::string> program;
    std::vector<std::pair<std::string, float>> params;
    std::optional<std::string> loadProgram, loadBank, saveProgram, saveBank;
    int block = 512;
    std::string mode = "replacing";
    int layoutIn = 0, layoutOut = 0; // 0: the plug-in's own counts
    // 0 means the layout's output count, as commandProcess resolves it.
    int outputs = 0;
};

// Refuses empty text, trailing characters and values outside lo to hi; e.g. "12x" and "0" for 1 to
// 8 both throw, while " 5" passes because strtol skips leading spaces.
int parseInt(const std::string& s, const char* what, int lo, int hi)
{
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < lo || v > hi)
        throw UsageError(std::string("bad ") + what + " '" + s + "' (" + std::to_string(lo) + " to " +
                         std::to_string(hi) + ")");
    return int(v);
}

// The next argument, as the value of the option before it.
using Value = std::function<const std::string&()>;

// Walks a command's arguments: option(name, value) takes each one that starts with "--" and
// answers false for one it does not know; the others are positional, in order.
std::vector<std::string> parseArguments(const std::vector<std::string>& args,
                                        const std::function<bool(const std::string&, const Value&)>& option)
{
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each call consumes the next argument by advancing the loop's i, so a value is never seen
        // again as an option or a positional; a value starting with "--" is still taken as the
        // value.
        const Value value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        // Anything starting with "--" is an option; everything else is positional wherever it
        // appears.
        if (a.rfind("--", 0) != 0)
            positional.push_back(a);
        else if (!option(a, value))
            throw UsageError("unknown option " + a);
    }
    return positional;
}

ProcessOptions parseProcess(const std::vector<std::string>& args)
{
    ProcessOptions o;
    const std::vector<std::string> positional = parseArguments(args, [&](const std::string& a, const Value& value) {
        if (a == "--program") {
            o.program = value();
        } else if (a == "--param") {
            const std::string& v = value();
            // The last '=' splits the text, so "a=b=0.5" gives the name "a=b" and the value 0.5;
            // an empty name is refused.
            size_t eq = v.rfind('=');
            if (eq == std::string::npos || eq == 0)
                throw UsageError("--param takes NAME=VALUE, got '" + v + "'");
            std::string num = v.substr(eq + 1);
            char* end = nullptr;
            // Any float that strtof reads is kept as given; nothing limits it to 0 to 1 here.
            float f = std::strtof(num.c_str(), &end);
            if (num.empty() || *end)
                throw UsageError("bad parameter value '" + num + "'");
            o.params.emplace_back(v.substr(0, eq), f);
        } else if (a == "--load-program") {
            o.loadProgram = value();
        } else if (a == "--load-bank") {
            o.loadBank = value();
        } else if (a == "--save-program") {
            o.saveProgram = value();
        } else if (a == "--save-bank") {
            o.saveBank = value();
        } else if (a == "--block") {
            // The block may be 1 up to 1 << 20, which is 1,048,576 frames.
            o.block = parseInt(value(), "block size", 1, 1 << 20);
        } else if (a == "--mode") {
            o.mode = value();
            if (o.mode != "replacing" && o.mode != "double" && o.mode != "accumulate")
                throw UsageError("unknown mode '" + o.mode + "' (replacing, double or accumulate)");
        } else if (a == "--layout") {
            const std::string& v = value();
            size_t colon = v.find(':');
            if (colon == std::string::npos)
                throw UsageError("--layout takes IN:OUT, got '" + v + "'");
            // Each side may be 1 to 8; a nonzero layoutIn is also what makes commandProcess send
            // speaker arrangements.
            o.layoutIn = parseInt(v.substr(0, colon), "input count", 1, 8);
            o.layoutOut = parseInt(v.substr(colon + 1), "output count", 1, 8);
        } else if (a == "--outputs") {
            o.outputs = parseInt(value(), "output count", 1, 8);
        } else {
            return false;
        }
        return true;
    });
    // Options may come before, between or after the three paths.
    if (positional.size() != 3)
        throw UsageError("process takes <plugin> <in.wav> <out.wav>");
    o.plugin = positional[0];
    o.input = positional[1];
    o.output = positional[2];
    return o;
}

class Progress
{
public:
    // Rewrites one stderr line with a percentage, and only when stderr is a terminal.
    explicit Progress(size_t total) : total_(total), enabled_(platform::stderrIsTerminal()) {}
    void update(size_t done)
    {
        if (!enabled_)
            return;
        auto now = std::chrono::steady_clock::now();
        // last_ starts at the clock's epoch, so the first update always prints; reaching total
        // prints whatever the interval.
        if (now - last_ < std::chrono::milliseconds(200) && done < total_)
            return;
        last_ = now;
        // A total of 0 shows 100 % rather than dividing by zero.
        std::fprintf(stderr, "\rprocessing %5.1f %%", total_ ? 100.0 * double(done) / double(total_) : 100.0);
        std::fflush(stderr);
    }
    void finish()
    {
        // Blanks the 20 columns the progress line used and returns to the start, so the summary
        // line prints clean.
        if (enabled_)
            std::fprintf(stderr, "\r%*s\r", 20, "");
    }

private:
    size_t total_;
    bool enabled_;
    std::chrono::steady_clock::time_point last_{};
};

// Every file the run will write is one the tool may replace: a file or nothing, in a folder
// that is there, and neither the input nor another of the run's files.
void checkWrittenPaths(const ProcessOptions& o)
{
    struct Written
    {
        const std::optional<std::string>& path;
        const char* what;
    };
    // The output is copied into an optional so that it fits the same table as the optional save
    // paths; the references in Written stay valid because o and this local outlive the loop.
    const std::optional<std::string> output = o.output;
    const Written written[] = {{output, "the output"}, {o.saveProgram, "--save-program"}, {o.saveBank, "--save-bank"}};
    namespace fs = std::filesystem;
    // A purely textual comparison of absolute, normalised spellings that works alongside sameFile,
    // e.g. "out/../in.wav" and "in.wav" compare equal.
    auto spelt = [](const std::string& p) {
        std::error_code ec;
        return fs::absolute(fs::path(p), ec).lexically_normal();
    };
    for (size_t i = 0; i < std::size(written); ++i) {
        if (!written[i].path)
            continue;
        const std::string& path = *written[i].path;
        const std::string what = std::string(written[i].what) + " " + path;
        if (path.empty())
            throw UsageError(std::string(written[i].what) + " needs a file name");
        if (platform::sameFile(path, o.input) || spelt(path) == spelt(o.input))
            throw UsageError(what + " is the input file " + o.input);
        const platform::PathKind kind = platform::pathKind(path);
        if (kind == platform::PathKind::directory)
            throw UsageError(what + " is a folder");
        if (kind == platform::PathKind::other)
            throw UsageError(what + " is not a plain file");
        // A bare file name has an empty parent, meaning the current folder, which is not checked.
        const fs::path folder = fs::path(path).parent_path();
        if (!folder.empty() && platform::pathKind(folder.string()) != platform::PathKind::directory)
            throw UsageError("no folder " + folder.string() + " for " + what);
        // Each path is compared only with those before it, so each pair is checked once; e.g.
        // --save-bank naming the output file reports that it "is also the output".
        for (size_t j = 0; j < i; ++j)
            if (written[j].path && (platform::sameFile(path, *written[j].path) || spelt(path) == spelt(*written[j].path)))
                throw UsageError(what + " is also " + written[j].what);
    }
}

// A temporary file beside path, made now so that a path the run cannot write is found
// before any audio runs.
std::unique_ptr<platform::TemporaryFile> fileBeside(const std::string& path)
{
    try {
        // Any failure to create the file is rethrown as a HostError that names the path, so main
        // exits with status 1.
        return std::make_unique<platform::TemporaryFile>(path);
    } catch (const std::exception& e) {
        throw HostError(std::string("cannot write ") + path + ": " + e.what());
    }
}

int commandProcess(const ProcessOptions& o)
{
    // Paths, the input file and the chunk files are all dealt with before the plug-in is loaded,
    // and the layout, format, parameters and program are checked before any audio runs.
    checkWrittenPaths(o);
    WavReader input(o.input);
    std::vector<uint8_t> programChunk, bankChunk;
    if (o.loadProgram)
        programChunk = readFileBytes(*o.loadProgram);
    if (o.loadBank)
        bankChunk = readFileBytes(*o.loadBank);

    Host plugin(toolAnswers());
    openPlugin(plugin, o.plugin);
    AEffect* e = plugin.effect();
    // A layout of 0 means the declared counts; an explicit one may be smaller but never larger,
    // e.g. 1:2 passes on a 2-in 2-out plug-in and 4:2 throws.
    int ins = o.layoutIn ? o.layoutIn : e->numInputs;
    int outs = o.layoutOut ? o.layoutOut : e->numOutputs;
    if (ins > e->numInputs || outs > e->numOutputs)
        throw UsageError("layout " + std::to_string(ins) + ":" + std::to_string(outs) + " exceeds the plug-in's " +
                         std::to_string(e->numInputs) + ":" + std::to_string(e->numOutputs));
    // The number of channels written defaults to every output in use and may only be fewer.
    int written = o.outputs ? o.outputs : outs;
    if (written > outs)
        throw UsageError("--outputs " + std::to_string(written) + " exceeds the " + std::to_string(outs) +
                         " outputs in use");
    if (o.mode == "double" && !(e->flags & effFlagsCanDoubleReplacing))
        throw UsageError("the plug-in has no double-precision processing");
    const std::string badFormat = WavWriter::checkFormat(written, input.sampleRate());
    if (!badFormat.empty())
        throw UsageError(badFormat);
    const uint64_t held = input.framesHeld();
    if (held > WavWriter::maxFrames(written))
        throw UsageError(o.input + ": its " + std::to_string(held) + " frames are more than a " +
                         std::to_string(written) + "-channel float WAV file can hold (" +
                         std::to_string(WavWriter::maxFrames(written)) + " frames)");

    // Everything that names a parameter or program is checked before any audio runs.
    std::vector<std::pair<int, float>> params;
    for (const auto& [key, value] : o.params) {
        int index = plugin.findParameter(key);
        if (index < 0)
            throw UsageError("unknown parameter '" + key + "'");
        params.emplace_back(index, value);
    }
    int program = -1;
    if (o.program) {
        program = plugin.findProgram(*o.program);
        if (program < 0)
            throw UsageError("unknown program '" + *o.program + "'");
    }

    const double sampleRate = input.sampleRate();
    // The host's own answers follow the file, so a plug-in that asks back for the rate or the
    // block size gets the values it was sent.
    plugin.answers().sampleRate = sampleRate;
    plugin.answers().blockSize = o.block;
    // effOpen was already sent by openPlugin, and effMainsChanged waits until the chunks, program
    // and parameters are in place.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, float(sampleRate));
    plugin.dispatch(effSetBlockSize, 0, o.block);
    if (o.layoutIn)
        plugin.setSpeakerArrangement(ins, outs);
    // Order matters: the bank, then the program selection, then a program chunk applied after that
    // selection, then single parameters, so each step overrides the ones before it.
    if (o.loadBank) {
        // Only an answer of exactly 1 counts as accepted.
        if (plugin.setChunk(bankChunk, false) != 1)
            throw HostError("the plug-in refused the bank chunk " + *o.loadBank);
    }
    if (program >= 0)
        plugin.dispatch(effSetProgram, 0, program);
    if (o.loadProgram) {
        if (plugin.setChunk(programChunk, true) != 1)
            throw HostError("the plug-in refused the program chunk " + *o.loadProgram);
    }
    for (auto [index, value] : params)
        plugin.setParameter(index, value);
    // The plug-in is resumed only when everything is set, just before the first block.
    plugin.dispatch(effMainsChanged, 0, 1);

    // Block by block from the input file through the plug-in to the output file, so memory
    // stays the same whatever the length. The output and the chunks appear under their names
    // only at the end; their files are made before the first block.
    WavWriter output(o.output, written, input.sampleRate());
    std::unique_ptr<platform::TemporaryFile> programFile, bankFile;
    if (o.saveProgram)
        programFile = fileBeside(*o.saveProgram);
    if (o.saveBank)
        bankFile = fileBeside(*o.saveBank);
    const size_t channelsIn = size_t(input.channels());
    // The host's buffers: as many channels as the plug-in declares, the unused ones silent.
    const int hostIns = std::max(e->numInputs, 1), hostOuts = std::max(e->numOutputs, 1);
    std::vector<std::vector<float>> fileIn;
    // Buffers are allocated once at the block size; a short last block uses only its first n
    // frames, and only got frames per channel go to the writer.
    std::vector<std::vector<float>> inF(hostIns, std::vector<float>(o.block)), outF(hostOuts, std::vector<float>(o.block));
    std::vector<std::vector<double>> inD(hostIns, std::vector<double>(o.block)), outD(hostOuts, std::vector<double>(o.block));

    const uint64_t declared = input.declaredFrames();
    uint64_t frames = 0;
    Progress progress{size_t(declared)};
    auto start = std::chrono::steady_clock::now();
    // read fills fileIn with up to one block per channel and returns the frames it read; 0 ends
    // the loop.
    while (const size_t got = input.read(fileIn, size_t(o.block))) {
        const int n = int(got);
        // Inputs beyond the layout's ins get silence, and within it file channels repeat by
        // modulo, e.g. a stereo file into a 4-input layout feeds channels 0, 1, 0, 1.
        for (int c = 0; c < hostIns; ++c) {
            // A mono file feeds every input; extra file channels beyond the layout are dropped.
            const std::vector<float>* src = c < ins ? &fileIn[size_t(c) % channelsIn] : nullptr;
            for (int i = 0; i < n; ++i) {
                inF[c][i] = src ? (*src)[i] : 0.0f;
                // The double buffers always mirror the float ones, whichever mode runs.
                inD[c][i] = inF[c][i];
            }
        }
        if (o.mode == "double") {
            // Outputs are zeroed before every call; in accumulate mode process adds onto the
            // buffers, so this gives each block a clean start.
            for (auto& c : outD)
                std::fill(c.begin(), c.end(), 0.0);
            plugin.processDoubleReplacing(inD, outD, n);
            // Only the channels that will be written are narrowed to float for the writer.
            for (int c = 0; c < written; ++c)
                for (int i = 0; i < n; ++i)
                    outF[c][i] = float(outD[c][i]);
        } else {
            for (auto& c : outF)
                std::fill(c.begin(), c.end(), 0.0f);
            if (o.mode == "accumulate")
                plugin.process(inF, outF, n);
            else
                plugin.processReplacing(inF, outF, n);
        }
        output.write(outF, got);
        frames += got;
        // Clamped so that a file longer than its header declares never shows more than 100 %.
        progress.update(size_t(std::min(frames, declared)));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.finish();
    // Unless input.sizeOpen() holds, reading fewer frames than declared only prints a warning, and
    // the output keeps what was read.
    if (frames < declared && !input.sizeOpen())
        std::fprintf(stderr, "kestrune-host: warning: %s: premature end of file: %s frames declared, %s read\n",
                     o.input.c_str(), std::to_string(declared).c_str(), std::to_string(frames).c_str());
    // The plug-in is suspended before its chunks are fetched, while the instance is still open.
    plugin.dispatch(effMainsChanged, 0, 0);

    // Written through the temporary files made before the first block, so a chunk appears under
    // its name only when complete.
    if (programFile)
        writeFileAtomically(*programFile, chunkOf(plugin, true));
    if (bankFile)
        writeFileAtomically(*bankFile, chunkOf(plugin, false));
    plugin.close();

    // The output takes its name only here, after the chunks are saved and the plug-in is closed.
    output.commit();
    // e.g. 441,000 frames at 44100 Hz are 10 s of audio; processed in 0.5 s, they report 20x real
    // time.
    double audioSeconds = double(frames) / sampleRate;
    std::fprintf(stderr, "processed %.2f s of audio in %.3f s (%.0fx real time): %s\n", audioSeconds, seconds,
                 seconds > 0 ? audioSeconds / seconds : 0.0, o.output.c_str());
    return 0;
}

// Integers separated by commas, exactly count of them.
template <size_t N>
std::array<int, N> parseInts(const std::string& s, const char* option)
{
    std::array<int, N> values{};
    size_t pos = 0;
    for (size_t i = 0; i < N; ++i) {
        // The last value runs to the end of the string, so "10,20" for N = 2 gives 10 and 20, "10"
        // throws for the missing comma, and "10,20,30" fails in parseInt on "20,30".
        const size_t comma = i + 1 < N ? s.find(',', pos) : s.size();
        if (comma == std::string::npos)
            throw UsageError(std::string(option) + " takes " + std::to_string(N) + " integers separated by commas, got '" +
                             s + "'");
        // Each value is limited to the 16-bit signed range that pointParam packs into lParam.
        values[i] = parseInt(s.substr(pos, comma - pos), option, -32768, 32767);
        pos = comma + 1;
    }
    return values;
}

EditorOptions parseEditor(const std::vector<std::string>& args)
{
    EditorOptions o;
    const std::vector<std::string> positional = parseArguments(args, [&](const std::string& a, const Value& value) {
        if (a == "--seconds") {
            const std::string& v = value();
            char* end = nullptr;
            const double s = std::strtod(v.c_str(), &end);
            // The negated range test also refuses NaN, which strtod does parse.
            if (v.empty() || *end || !(s >= 0.0 && s <= 3600.0))
                throw UsageError("bad seconds '" + v + "' (0 to 3600)");
            o.seconds = s;
        } else if (a == "--screenshot") {
            o.screenshot = value();
            if (o.screenshot->empty())
                throw UsageError("--screenshot needs a file name");
        } else if (a == "--drag") {
            o.drag = parseInts<4>(value(), "--drag");
        } else if (a == "--click") {
            o.click = parseInts<2>(value(), "--click");
        } else if (a == "--reopen") {
            // 0 means a single opening, e.g. 2 means three.
            o.reopen = parseInt(value(), "reopen count", 0, 1000);
        } else if (a == "--audio") {
            o.audio = value();
        } else {
            return false;
        }
        return true;
    });
    if (positional.size() != 1)
        throw UsageError("editor takes one <plugin>");
    o.plugin = positional[0];
    return o;
}

int commandEditor(EditorOptions o)
{
    // The whole file is read into memory before the plug-in loads, because AudioFeed loops over
    // these samples in place.
    if (o.audio) {
        WavReader in(*o.audio);
        o.audioRate = in.sampleRate();
        std::vector<std::vector<float>> chunk;
        o.audioChannels.assign(size_t(in.channels()), {});
        while (size_t n = in.read(chunk, 65536))
            for (size_t c = 0; c < chunk.size(); ++c)
                o.audioChannels[c].insert(o.audioChannels[c].end(), chunk[c].begin(), chunk[c].begin() + long(n));
        // A file with no samples is refused, because AudioFeed wraps modulo the first channel's
        // length, which must not be 0.
        if (o.audioChannels.empty() || o.audioChannels[0].empty())
            throw HostError(*o.audio + " holds no samples");
    }
    if (o.screenshot) {
        const std::filesystem::path dir = std::filesystem::path(*o.screenshot).parent_path();
        std::error_code ec;
        // Checked before the plug-in and its window open; passing ec keeps is_directory from
        // throwing.
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec))
            throw HostError("no folder " + dir.string() + " for the screenshot");
    }
    Host plugin(toolAnswers());
    openPlugin(plugin, o.plugin);
    return runEditor(plugin, o);
}

void usage(std::FILE* to)
{
    std::fprintf(to, "usage: kestrune-host info <plugin>\n"
                     "       kestrune-host process <plugin> <in.wav> <out.wav> [--program N|NAME]\n"
                     "           [--param N|NAME=VALUE]... [--load-program F] [--load-bank F]\n"
                     "           [--save-program F] [--save-bank F] [--block N]\n"
                     "           [--mode replacing|double|accumulate] [--layout IN:OUT] [--outputs N]\n"
                     "       kestrune-host editor <plugin> [--seconds S] [--screenshot OUT.png]\n"
                     "           [--drag X,Y,DX,DY] [--click X,Y] [--reopen N] [--audio IN.wav]\n"
                     "       kestrune-host --help\n");
}

} // namespace

// Exit status is 0 on success, 1 for runtime or plug-in failures, and 2 for usage errors and
// unknown commands.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // info needs exactly one argument after it; any other count falls through to the usage
        // text.
        if (args.size() == 2 && args[0] == "info")
            return commandInfo(args[1]);
        if (!args.empty() && args[0] == "process")
            return commandProcess(parseProcess({args.begin() + 1, args.end()}));
        if (!args.empty() && args[0] == "editor")
            return commandEditor(parseEditor({args.begin() + 1, args.end()}));
        if (args.size() == 1 && (args[0] == "--help")) {
            usage(stdout);
            return 0;
        }
        // info with the wrong number of arguments prints only the usage, without the
        // unknown-command line.
        if (!args.empty() && args[0] != "info")
            std::fprintf(stderr, "kestrune-host: unknown command '%s'\n", args[0].c_str());
        usage(stderr);
        return 2;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kestrune-host: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune-host: %s\n", e.what());
        return 1;
    }
}
