// The chunk fuzzer's seeds (fuzz/corpus/chunks/) are valid chunks of a 15-parameter,
// 7-program plug-in. This test checks them; with KES_WRITE_CHUNK_SEEDS=1 in the
// environment it first writes them again from the plug-in model.

#include "support/testclient.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

using namespace testsupport;

namespace {

constexpr int kParams = 15;
constexpr int kPrograms = 7;

struct Seed
{
    const char* file;
    bool bank;
    // Shapes the source bank whose chunk becomes the seed.
    void (*prepare)(vexal::PresetBank& bank);
    int programs; // in the source bank
};

const Seed seeds[] = {
    {"program-default.bin", false, [](vexal::PresetBank&) {}, 1},
    {"program-edges.bin", false,
     [](vexal::PresetBank& bank) {
         vexal::Preset& p = bank.preset(0);
         p.setName("");
         p.setNormalized(0, 0.0f);
         p.setNormalized(1, 1.0f);
         p.setNormalized(2, -0.0f);
         p.setNormalized(3, std::numeric_limits<float>::denorm_min());
         p.setNormalized(4, 0.99999994f);
     },
     1},
    {"program-longname.bin", false, [](vexal::PresetBank& bank) { bank.preset(0).setName("A rather long program name, past 24"); }, 1},
    {"bank-full.bin", true, [](vexal::PresetBank&) {}, kPrograms},
    {"bank-short.bin", true, [](vexal::PresetBank&) {}, 2},
    {"bank-long.bin", true, [](vexal::PresetBank& bank) { bank.preset(7).setName("extra"); }, 8},
};

std::unique_ptr<TestClient> seedClient(int programs)
{
    ClientSetup setup;
    setup.parameters = linearParams(kParams, {0.5f, 1.0f, 0.25f, 0.0f, 0.75f});
    setup.presets = numberedPrograms(programs);
    setup.pluginVersion = 10;
    return vexal::makeClient<TestClient>(setup);
}

std::string seedPath(const Seed& s) { return testsupport::sourcePath(std::string("fuzz/corpus/chunks/") + s.file); }

void writeSeeds()
{
    for (const Seed& s : seeds) {
        // A program seed is program 0's record as stored: another program is made current,
        // so that the parameters' values are not written in its place.
        auto client = seedClient(s.bank ? s.programs : std::max(s.programs, 2));
        s.prepare(client->presetBank());
        if (!s.bank)
            client->presetBank().loadPresetFromHost(1);
        std::vector<uint8_t> chunk = s.bank ? client->presetBank().getBankChunk() : client->presetBank().getPresetChunk(0);
        std::FILE* f = std::fopen(seedPath(s).c_str(), "wb");
        ASSERT_NE(f, nullptr) << seedPath(s);
        ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
        std::fclose(f);
    }
}

TEST(ChunkSeeds, EverySeedLoadsIntoTheFuzzedPlugin)
{
    const char* write = std::getenv("KES_WRITE_CHUNK_SEEDS");
    if (write && std::string(write) == "1")
        writeSeeds();
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.file);
        std::vector<uint8_t> bytes = testsupport::readFileBytes(seedPath(s));
        auto source = seedClient(s.programs);
        s.prepare(source->presetBank());
        auto target = seedClient(kPrograms);
        vexal::PresetBank& bank = target->presetBank();
        if (s.bank) {
            ASSERT_NO_THROW(bank.loadBankChunk(bytes));
            for (int k = 0; k < std::min(kPrograms, s.programs); ++k) {
                EXPECT_EQ(bank.preset(k).name(), source->presetBank().preset(k).name());
                EXPECT_EQ(bank.preset(k).values(), source->presetBank().preset(k).values());
            }
        } else {
            // Read back as stored, with another program current.
            bank.loadPresetFromHost(1);
            ASSERT_NO_THROW(bank.loadPresetChunk(0, bytes));
            EXPECT_EQ(bank.getPresetChunk(0), bytes);
        }
    }
}

} // namespace
