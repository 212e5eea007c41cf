#pragma once
// What the widget tests share: a client with a recording host and a few parameters, an
// editor-like tree whose root passes events down to the widgets under test, three
// window-sized layers filled with a known background, and a way to drain the dirty list.

#include "support/layers.h"
#include "support/testclient.h"
#include "vexal/gui/context.h"
#include "vexal/gui/element.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace widgettest {

using ivra::Image;
using ivra::L16;
using ivra::RGBA;
using nxm::box2i;

inline const RGBA kDiffuseBg{11, 22, 33, 44};
inline const L16 kDepthBg{12345};
inline const RGBA kMaterialBg{55, 66, 77, 88};
// The layers' markers: the panel under test writes the default ones.
inline const testsupport::Layers::Marks kBackground{kDiffuseBg, kDepthBg, kMaterialBg};

using testsupport::Layers;

// A root that handles nothing itself, as the editor root does for clicks outside widgets.
class Root : public vexal::UIElement
{
public:
    explicit Root(vexal::UIContext& ctx) : UIElement(ctx) { position = box2i(0, 0, 400, 300); }
    template <typename W>
    W* add(std::unique_ptr<W> widget, box2i pos)
    {
        W* raw = widget.get();
        widget->parent = this;
        widget->position = pos;
        children.push_back(std::move(widget));
        return raw;
    }
};

// Parameters: 0 linear [0, 1] default 0.7, 1 bool default false, 2 linear [20, 300] default 100.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest()
    {
        testsupport::ClientSetup setup;
        setup.parameters = [](vexal::Client& c) {
            std::vector<std::unique_ptr<vexal::Parameter>> ps;
            ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 0, "Amount", "", 0.0f, 1.0f, 0.7f));
            ps.push_back(std::make_unique<vexal::BoolParameter>(c, 1, "On", "", false));
            ps.push_back(std::make_unique<vexal::LinearFloatParameter>(c, 2, "Freq", "Hz", 20.0f, 300.0f, 100.0f));
            return ps;
        };
        client = vexal::makeClient<testsupport::TestClient>(std::move(setup));
        client->setHostCommand(&host);
        root = std::make_unique<Root>(ctx);
    }

    vexal::FloatParameter& floatParam(int i = 0) { return static_cast<vexal::FloatParameter&>(client->param(i)); }
    vexal::BoolParameter& boolParam() { return static_cast<vexal::BoolParameter&>(client->param(1)); }

    std::vector<box2i> pullDirty() { return testsupport::pullDirty(ctx); }
    // The host messages only, in order.
    std::vector<std::string> hostLog() const
    {
        std::vector<std::string> h;
        for (const std::string& s : log)
            if (s.rfind("host.", 0) == 0)
                h.push_back(s);
        return h;
    }

    testsupport::EventLog log;
    testsupport::RecordingHost host{log};
    std::unique_ptr<testsupport::TestClient> client;
    vexal::UIContext ctx;
    std::unique_ptr<Root> root;
    Layers layers{400, 300, kBackground};
};

} // namespace widgettest
