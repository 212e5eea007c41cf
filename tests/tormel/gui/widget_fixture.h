#pragma once
// What the editor widgets' tests share: a small plug-in with linear parameters, the Lato
// font, and from test support the three marked layers.

#include "support/files.h"
#include "support/layers.h"
#include "support/testclient.h"
#include "vexal/gui/context.h"
#include "vexal/gui/font.h"

#include <memory>
#include <vector>

namespace widgettest {

inline const std::vector<uint8_t>& latoBytes()
{
    static const std::vector<uint8_t> bytes =
        testsupport::readFileBytes("/usr/share/fonts/truetype/lato/Lato-Semibold.ttf");
    return bytes;
}

// Two parameters over [0, 10]: "Lead" in "dB" defaulting to 5, "Mix" in "%" defaulting to 0.
inline std::unique_ptr<testsupport::TestClient> makeClient()
{
    testsupport::ClientSetup setup;
    setup.parameters = [](vexal::Client& c) {
        std::vector<std::unique_ptr<vexal::Parameter>> ps;
        ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 0, "Lead", "dB", 0.0f, 10.0f, 5.0f));
        ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 1, "Mix", "%", 0.0f, 10.0f, 0.0f));
        return ps;
    };
    return vexal::makeClient<testsupport::TestClient>(std::move(setup));
}

} // namespace widgettest
