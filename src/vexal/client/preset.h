#pragma once
// Programs and the program bank, and the chunk format the host stores them in.
//
// Every chunk: magic 0x0B20BA92 (big-endian), then little-endian words: format version 0,
// reserved 0, the plug-in's version. A program chunk adds one program record; a bank
// chunk adds the program count and that many records. A record is the name (LE length,
// bytes, no terminator) and one LE float per parameter, normalised to [0, 1].

#include "vexal/client/binrange.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexal {

class Client;

class Preset
{
public:
    // Keeps values as given; loads overwrite them in place, so their count never changes.
    Preset(std::string name, std::vector<float> values);
    virtual ~Preset() = default;

    // The caller keeps index in range.
    virtual void setNormalized(int index, float value);
    virtual const std::string& name() const;
    virtual void setName(std::string name);
    // Called on the host's GUI thread: pushes every value into its parameter through
    // Parameter::setFromHost, in index order (listeners notified, host not called).
    virtual void loadFromHost(Client& client);
    // Reads one program record from the front of input. On failure throws and leaves
    // the program as it was.
    virtual void unserializeBinary(ByteRange& input);

    // A program record read and checked, not yet stored.
    struct Record
    {
        std::string name;
        std::vector<float> values;
    };
    // Reads one record with this program's value count from the front of input; throws
    // nxm::DataError on bad data. The program does not change.
    Record readRecord(ByteRange& input) const;
    // Stores a record that readRecord of this program gave.
    void storeRecord(Record&& record) noexcept;

    // Appends this program's record.
    void serializeBinary(std::vector<uint8_t>& out) const;

    const std::vector<float>& values() const { return values_; }

private:
    std::string name_;
    std::vector<float> values_;
};

class PresetBank
{
public:
    explicit PresetBank(Client& client);
    virtual ~PresetBank();
    PresetBank(const PresetBank&) = delete;
    PresetBank& operator=(const PresetBank&) = delete;

    virtual void addPreset(std::unique_ptr<Preset> preset);
    // The caller keeps index in range.
    virtual Preset& preset(int index) const;
    virtual int numPresets() const;
    virtual int currentPresetIndex() const;
    // Null when the current index is not valid.
    virtual Preset* currentPreset() const;
    virtual bool isValidPresetIndex(int index) const;
    // Applies program index to the parameters, then makes it current. The caller checks
    // the index.
    virtual void loadPresetFromHost(int index);
    // The current program's record holds the parameters' values of the moment (what the
    // user hears), each read under its own lock; the other records and every stored
    // program stay as they are.
    virtual std::vector<uint8_t> getPresetChunk(int index) const;
    virtual std::vector<uint8_t> getBankChunk() const;
    // Reads a program chunk into program index; parameters and current index unchanged.
    // Throws nxm::DataError on bad data, and then the program is as it was.
    virtual void loadPresetChunk(int index, ByteRange chunk);
    // Reads a bank chunk into programs 0, 1, ...; at most numPresets records are read
    // (the count word is unsigned), later bytes are ignored. Throws like loadPresetChunk,
    // and then no program has changed.
    virtual void loadBankChunk(ByteRange chunk);

private:
    void writeHeader(std::vector<uint8_t>& out) const;
    void writeRecord(std::vector<uint8_t>& out, int index) const;

    std::vector<std::unique_ptr<Preset>> presets_;
    Client& client_;
    int32_t current_ = 0;
};

} // namespace vexal
