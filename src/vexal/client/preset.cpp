#include "vexal/client/preset.h"

#include "nxm/error/error.h"
#include "vexal/client/client.h"
#include "vexal/client/params.h"

#include <algorithm>
#include <cstring>

namespace vexal {

namespace {

constexpr uint32_t chunkMagic = 0x0B20BA92;
constexpr uint32_t chunkFormatVersion = 0;

void pushLE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(v >> shift));
}

void pushBE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void pushRecord(std::vector<uint8_t>& out, const std::string& name, const std::vector<float>& values)
{
    pushLE(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        pushLE(out, bits);
    }
}

[[noreturn]] void fail(const char* message, int line)
{
    throw nxm::DataError(message, __FILE__, line);
}

void checkHeader(ByteRange& input)
{
    if (popBE(input) != chunkMagic)
        fail("Can not load, magic number didn't match", __LINE__);
    if (int32_t(popLE<uint32_t>(input)) > int32_t(chunkFormatVersion))
        fail("Can not load chunk done with a newer, incompatible vexal library", __LINE__);
    popLE<uint32_t>(input); // reserved
    popLE<uint32_t>(input); // the writer's plug-in version
}

} // namespace

// ---- Preset

Preset::Preset(std::string name, std::vector<float> values)
    : name_(std::move(name)), values_(std::move(values))
{
}

void Preset::setNormalized(int index, float value) { values_[size_t(index)] = value; }

const std::string& Preset::name() const { return name_; }

void Preset::setName(std::string name) { name_ = std::move(name); }

void Preset::loadFromHost(Client& client)
{
    // A program made for another parameter count must not read past its values.
    int n = std::min(client.numParams(), int(values_.size()));
    for (int i = 0; i < n; ++i)
        client.param(i).setFromHost(double(values_[size_t(i)]));
}

void Preset::serializeBinary(std::vector<uint8_t>& out) const { pushRecord(out, name_, values_); }

Preset::Record Preset::readRecord(ByteRange& input) const
{
    Record record;
    uint32_t length = popLE<uint32_t>(input);
    // Checked against what is there, so a huge length reserves nothing.
    if (length > input.size()) {
        input = input.last(0);
        popByte(input); // throws: the name runs past the end
    }
    if (length > 0) {
        record.name.assign(reinterpret_cast<const char*>(input.data()), length);
        input = input.subspan(length);
    }
    record.values.reserve(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        float v = popLE<float>(input);
        // Also rejects NaN and the infinities.
        if (!(v >= 0.0f && v <= 1.0f))
            fail("Couln't unserialize preset: an invalid float parameter was parsed", __LINE__);
        record.values.push_back(v);
    }
    return record;
}

void Preset::storeRecord(Record&& record) noexcept
{
    name_ = std::move(record.name);
    std::copy(record.values.begin(), record.values.end(), values_.begin());
}

void Preset::unserializeBinary(ByteRange& input) { storeRecord(readRecord(input)); }

// ---- PresetBank

PresetBank::PresetBank(Client& client) : client_(client) {}

PresetBank::~PresetBank() = default;

void PresetBank::addPreset(std::unique_ptr<Preset> preset) { presets_.push_back(std::move(preset)); }

Preset& PresetBank::preset(int index) const { return *presets_[size_t(index)]; }

int PresetBank::numPresets() const { return int(presets_.size()); }

int PresetBank::currentPresetIndex() const { return current_; }

Preset* PresetBank::currentPreset() const
{
    return isValidPresetIndex(current_) ? presets_[size_t(current_)].get() : nullptr;
}

bool PresetBank::isValidPresetIndex(int index) const { return index >= 0 && index < numPresets(); }

void PresetBank::loadPresetFromHost(int index)
{
    preset(index).loadFromHost(client_);
    current_ = index;
}

void PresetBank::writeHeader(std::vector<uint8_t>& out) const
{
    pushBE(out, chunkMagic);
    pushLE(out, chunkFormatVersion);
    pushLE(out, 0);
    pushLE(out, uint32_t(client_.info().pluginVersion));
}

void PresetBank::writeRecord(std::vector<uint8_t>& out, int index) const
{
    const Preset& program = preset(index);
    if (index != current_) {
        program.serializeBinary(out);
        return;
    }
    // A host saves the project through these records alone, so the current one holds
    // what the user set since the program was applied.
    std::vector<float> values = program.values();
    const int n = std::min(client_.numParams(), int(values.size()));
    for (int i = 0; i < n; ++i) {
        const float live = float(client_.param(i).getNormalized());
        // A value no chunk may hold (a NaN the host sent) keeps the program's own, so that
        // the chunk still loads.
        if (live >= 0.0f && live <= 1.0f)
            values[size_t(i)] = live;
    }
    pushRecord(out, program.name(), values);
}

std::vector<uint8_t> PresetBank::getPresetChunk(int index) const
{
    if (!isValidPresetIndex(index))
        throw nxm::Error("no program at that index");
    std::vector<uint8_t> out;
    writeHeader(out);
    writeRecord(out, index);
    return out;
}

std::vector<uint8_t> PresetBank::getBankChunk() const
{
    std::vector<uint8_t> out;
    writeHeader(out);
    pushLE(out, uint32_t(presets_.size()));
    for (int i = 0; i < numPresets(); ++i)
        writeRecord(out, i);
    return out;
}

void PresetBank::loadPresetChunk(int index, ByteRange chunk)
{
    if (!isValidPresetIndex(index))
        throw nxm::Error("no program at that index");
    checkHeader(chunk);
    preset(index).unserializeBinary(chunk);
}

void PresetBank::loadBankChunk(ByteRange chunk)
{
    checkHeader(chunk);
    // Unsigned: a count with the top bit set is just larger than the bank.
    uint32_t count = popLE<uint32_t>(chunk);
    size_t n = std::min<size_t>(count, presets_.size());
    // Every record is read and checked before any is stored: a refused bank keeps the
    // programs the user had.
    std::vector<Preset::Record> records;
    records.reserve(n);
    for (size_t i = 0; i < n; ++i)
        records.push_back(presets_[i]->readRecord(chunk));
    for (size_t i = 0; i < n; ++i)
        presets_[i]->storeRecord(std::move(records[i]));
}

} // namespace vexal
