// The audio path allocates nothing once reset: every malloc family call and every
// operator new made while a block is processed is counted.
//
// The plug-in's code is linked into this test statically, so kes_alloccount's counter sees
// its allocations too.

#include "source/kestrune.h"
#include "support/alloccount/alloccount.h"
#include "vsthost/host.h"

#include <gtest/gtest.h>

#include <cmath>

using alloccount::allocations;
using alloccount::counting;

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
    counting = true;
    for (int block = 0; block < 200; ++block) {
        e->processReplacing(e, ip.data(), op.data(), frames);
        e->process(e, ip.data(), op.data(), 300);
        e->processDoubleReplacing(e, ipD.data(), opD.data(), frames);
        e->setParameter(e, kestrune::paramFirstSubOctave, float(block % 10) / 10.0f);
        (void)e->getParameter(e, kestrune::paramFirstSubOctave);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    // The counter works: a reset to blocks larger than any buffer has room for allocates
    // when the audio thread applies it (buffers keep twice what they were last asked for).
    host.setBlockSize(4096);
    counting = true;
    e->processReplacing(e, ip.data(), op.data(), frames);
    counting = false;
    EXPECT_GT(allocations.load(), 0);
}
