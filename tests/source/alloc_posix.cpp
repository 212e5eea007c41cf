// The audio path allocates nothing once reset: every malloc family call and every
// operator new made while a block is processed is counted.
//
// The plug-in's code is linked into this test statically, so kes_alloccount's counter sees
// its allocations too.

#include "source/gui.h"
#include "source/kestrune.h"
#include "source/waveformpanel.h"
#include "support/alloccount/alloccount.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using alloccount::allocations;

TEST(AudioPathAllocations, NoneOnceTheResetIsApplied)
{
    vsthost::Host host;
    ASSERT_TRUE(host.load(&kestrune::VSTEntryPoint));
    host.startUp(44100, 512);
    host.dispatch(vexal::effSetProgram, 0, 5); // "All In": every sub-voice on

    const int frames = 512;
    std::vector<std::vector<float>> in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames));
    std::vector<std::vector<double>> inD(2, std::vector<double>(frames)), outD(2, std::vector<double>(frames));
    for (int i = 0; i < frames; ++i)
        in[0][i] = in[1][i] = float(0.3 * std::sin(i * 0.03) + 0.2 * std::sin(i * 0.06));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            inD[c][i] = in[c][i];

    // The first block applies the queued set-up: that may allocate.
    host.processReplacing(in, out, frames);
    host.processDoubleReplacing(inD, outD, frames);

    // The test host's own pointer arrays are made outside the counted region.
    std::vector<float*> ip{in[0].data(), in[1].data()}, op{out[0].data(), out[1].data()};
    std::vector<double*> ipD{inD[0].data(), inD[1].data()}, opD{outD[0].data(), outD[1].data()};
    vexal::AEffect* e = host.effect();
    allocations = 0;
    alloccount::startCounting();
    for (int block = 0; block < 200; ++block) {
        e->processReplacing(e, ip.data(), op.data(), frames);
        e->process(e, ip.data(), op.data(), 300);
        e->processDoubleReplacing(e, ipD.data(), opD.data(), frames);
        e->setParameter(e, kestrune::paramFirstSubOctave, float(block % 10) / 10.0f);
        (void)e->getParameter(e, kestrune::paramFirstSubOctave);
    }
    alloccount::stopCounting();
    EXPECT_EQ(allocations.load(), 0);

    // The counter works: a reset to blocks larger than any buffer has room for allocates
    // when the audio thread applies it (buffers keep twice what they were last asked for).
    host.setBlockSize(4096);
    alloccount::startCounting();
    e->processReplacing(e, ip.data(), op.data(), frames);
    alloccount::stopCounting();
    EXPECT_GT(allocations.load(), 0);
}

// With an editor the audio path feeds its waveform display, and still allocates nothing, not
// even for the first full block, which replaces the display's shorter starting block.
TEST(AudioPathAllocations, NoneForTheWaveformFeed)
{
    auto client = vexal::makeClient<kestrune::KestruneClient>();
    client->reset(44100, 512, 1, 1);
    ASSERT_NE(client->ensureGraphics(), nullptr);
    std::vector<float> in(512), out(512);
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    allocations = 0;
    alloccount::startCounting();
    for (int block = 0; block < 40; ++block) { // eight blocks of 295 decimated samples
        for (int i = 0; i < 512; ++i)
            in[size_t(i)] = 0.4f * std::sin(0.02f * float(block * 512 + i));
        client->processAudio(ins, outs, 512);
    }
    alloccount::stopCounting();
    EXPECT_EQ(allocations.load(), 0);
    // The blocks did reach the display.
    kestrune::WaveformPanel& panel = *static_cast<kestrune::KestruneGUI*>(client->graphics())->waveform;
    panel.animate(0.015, 0.015);
    panel.snapshotSamples();
    EXPECT_EQ(panel.drawSamples().size(), 295u);
}
