// The image decoders side by side with stb_image, on the same bytes in the same run:
// the editor-sized colour JPEG (no chroma subsampling), the sky-box-sized JPEG and an
// RGBA PNG of the editor's size. Compare ours/stb per picture.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "imgfile/imgfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> load(const char* name)
{
    const std::string path = std::string(KES_SOURCE_DIR) + "/tests/imgfile/fixtures/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("missing fixture " + path);
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

struct Picture
{
    const char* file;
    int channels; // as the editor asks for it
};

constexpr Picture kPictures[] = {
    {"art_666x412_444.jpg", 3},
    {"sky_1024x640_444.jpg", 4},
    {"art_666x412_rgba.png", 4},
};

void BM_Ours(benchmark::State& state)
{
    const Picture& p = kPictures[state.range(0)];
    const std::vector<uint8_t> bytes = load(p.file);
    for (auto _ : state) {
        imgfile::DecodedImage img = imgfile::readImageFromMemory(bytes, p.channels);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    state.SetLabel(p.file);
}

void BM_Stb(benchmark::State& state)
{
    const Picture& p = kPictures[state.range(0)];
    const std::vector<uint8_t> bytes = load(p.file);
    for (auto _ : state) {
        int w, h, n;
        uint8_t* px = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, p.channels);
        if (!px)
            state.SkipWithError(stbi_failure_reason());
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
    state.SetLabel(p.file);
}

} // namespace

BENCHMARK(BM_Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stb)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
