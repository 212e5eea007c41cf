// A test plug-in whose editor holds one of each stock widget (knob, slider, on/off switch,
// logo, label, panel, bar graph), built into its own DLL and driven only through the VST ABI.
// It passes its audio through unchanged.

#include "editorroot.h"
#include "passthrough.h"
#include "vexal/client/params.h"
#include "vexal/gui/bargraph.h"
#include "vexal/gui/graphics.h"
#include "vexal/gui/knob.h"
#include "vexal/gui/label.h"
#include "vexal/gui/logo.h"
#include "vexal/gui/onoffswitch.h"
#include "vexal/gui/panel.h"
#include "vexal/gui/slider.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace widgetsplugin {

using namespace vexal;
using namespace ivra;
using fakeplugin::Placed;

constexpr int kWidth = 420;
constexpr int kHeight = 200;

// The parameter indexes: buildParameters must push the parameters in this order, since param() and
// the editor's casts look them up by these numbers.
enum Param
{
    amount = 0,
    level = 1,
    power = 2,
};

// A 60 by 45 image holding a gold ring around (30, 22): pixels whose squared distance d2 lies
// between 144 and 400, radii 12 to 20, are opaque and the rest are clear.
ivra::Image<RGBA> logoArt()
{
    ivra::Image<RGBA> img(60, 45);
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 60; ++x) {
            const int dx = x - 30, dy = y - 22, d2 = dx * dx + dy * dy;
            img.pixel(x, y) = d2 < 400 && d2 > 144 ? RGBA{240, 200, 90, 255} : RGBA{0, 0, 0, 0};
        }
    return img;
}

// The whole file, or nothing when it cannot be opened, is 32 MiB or larger, or is read short.
std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return bytes;
    const DWORD size = GetFileSize(f, nullptr);
    // 32u << 20 is 33,554,432 bytes; GetFileSize's error value is turned away here too, leaving
    // the vector empty.
    if (size != INVALID_FILE_SIZE && size < (32u << 20)) {
        bytes.resize(size);
        DWORD got = 0;
        if (!ReadFile(f, bytes.data(), size, &got, nullptr) || got != size)
            bytes.clear();
    }
    CloseHandle(f);
    return bytes;
}

// A face for the label: the build machine's Lato as Wine sees it, else the system's Tahoma.
// The label draws nothing without one.
std::vector<uint8_t> readFontFile()
{
    std::vector<uint8_t> bytes = readFile("Z:\\usr\\share\\fonts\\truetype\\lato\\Lato-Semibold.ttf");
    char dir[MAX_PATH] = {};
    // The Windows folder is asked for only when the first read gave nothing.
    if (bytes.empty() && GetWindowsDirectoryA(dir, MAX_PATH) != 0)
        bytes = readFile(std::string(dir) + "\\Fonts\\tahoma.ttf");
    return bytes;
}

// A panel and six widgets on a 420 by 200 root that paints its own flat surface.
class Editor : public fakeplugin::EditorRoot
{
public:
    // Host GUI thread.
    Editor(FloatParameter& amountParam, FloatParameter& levelParam, BoolParameter& powerParam)
        : EditorRoot(kWidth, kHeight), fontBytes_(readFontFile())
    {
        PBRCompositor& c = compositor();
        c.settings.light1Color = {{0.25f, 0.23f, 0.21f}};
        c.settings.light2Color = {{0.32f, 0.30f, 0.27f}};
        c.settings.light3Color = {{0.38f, 0.35f, 0.32f}};
        c.settings.ambientLight = 0.12f;
        UIContext& ui = uiContext();
        // The panel covers all but a 10-pixel rim of the 420 by 200 editor; that rim is what
        // onDraw paints.
        add(std::make_unique<Placed<UIPanel>>(box2i(10, 10, 410, 190), ui, L16{14000}, RGBA{52, 56, 62, 0},
                                              RGBA{60, 0, 90, 255}));
        add(std::make_unique<Placed<UIKnob>>(box2i(30, 40, 91, 101), ui, amountParam));
        add(std::make_unique<Placed<UISlider>>(box2i(120, 35, 144, 144), ui, levelParam));
        add(std::make_unique<Placed<UIOnOffSwitch>>(box2i(170, 55, 192, 85), ui, powerParam));
        auto logo = std::make_unique<Placed<UILogo>>(box2i(220, 45, 280, 90), ui, logoArt());
        logo->targetAddress = "https://example.com/";
        add(std::move(logo));
        // Eight LED colours for a graph of three bars over the range 0 to 1.
        const std::vector<RGBA> leds{{255, 80, 60, 255}, {255, 160, 60, 255}, {255, 220, 60, 255},
                                     {120, 255, 80, 255}, {80, 255, 80, 255},  {80, 255, 80, 255},
                                     {80, 255, 80, 255},  {80, 255, 80, 255}};
        auto graph = std::make_unique<Placed<UIBargraph>>(box2i(310, 30, 390, 150), ui, leds, 3, 0.0f, 1.0f);
        const float meter[3] = {0.3f, 0.65f, 0.95f};
        // The three bars get fixed heights once; nothing in the client updates them afterwards.
        graph->setValues(meter);
        add(std::move(graph));
        // When no font file was found, no Font is made and the label gets none.
        if (!fontBytes_.empty()) {
            try {
                // A Font that rejects the bytes throws; the catch lets the editor finish building
                // with font_ empty.
                font_ = std::make_unique<Font>(fontBytes_);
            } catch (const std::exception&) {
                font_.reset(); // no readable face: the label stays blank
            }
        }
        auto label = std::make_unique<Placed<UILabel>>(box2i(20, 155, 300, 185), ui);
        if (font_)
            label->setFont(font_.get());
        label->setText("Kestrune stock widgets");
        label->setTextColor(RGBA{240, 240, 230, 90});
        add(std::move(label));
    }

    // The root's own surface: a flat, slightly rough panel.
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        fillFlat(diffuse, depth, material, rects, RGBA{90, 96, 104, 0}, L16{8000}, RGBA{180, 0, 30, 255});
    }

private:
    // Declared before font_, so these bytes are destroyed after the Font made from them.
    std::vector<uint8_t> fontBytes_;
    std::unique_ptr<Font> font_;
};

class WidgetsTestClient : public fakeplugin::PassThroughClient
{
public:
    // Host GUI thread, at effEditGetRect or effEditOpen.
    std::unique_ptr<IGraphics> createGraphics() override
    {
        // These casts match the types buildParameters makes at those indexes and hold only while
        // it keeps them.
        return std::make_unique<Editor>(static_cast<FloatParameter&>(param(amount)),
                                        static_cast<FloatParameter&>(param(level)),
                                        static_cast<BoolParameter&>(param(power)));
    }

protected:
    // The id packs four letters into one int32_t, the first in the top byte.
    PluginInfo buildInfo() override { return testInfo("Widgets Test", ('k' << 24) | ('w' << 16) | ('d' << 8) | 'g'); }
    std::vector<std::unique_ptr<Parameter>> buildParameters() override
    {
        std::vector<std::unique_ptr<Parameter>> params;
        // Each parameter takes its enum value as index, then name, unit, range and default: Amount
        // 0 to 1 at 0.7, Level 0 to 100 % at 30, Power off.
        params.push_back(std::make_unique<LinearFloatParameter>(*this, amount, "Amount", "", 0.0f, 1.0f, 0.7f));
        params.push_back(std::make_unique<LinearFloatParameter>(*this, level, "Level", "%", 0.0f, 100.0f, 30.0f));
        params.push_back(std::make_unique<BoolParameter>(*this, power, "Power", "", false));
        return params;
    }
};

} // namespace widgetsplugin

extern "C" __declspec(dllexport) vexal::AEffect* VSTPluginMain(vexal::HostCallbackFunction hostCallback)
{
    return fakeplugin::createEffect<widgetsplugin::WidgetsTestClient>(hostCallback);
}
