#pragma once
// Puts the SSE and x87 units into the plug-in's known state for one call from outside
// (host or operating system) and gives the caller's state back on every way out.
//
// MXCSR 0x9FFF: flush-to-zero, denormals-are-zero, round to nearest, all exceptions masked.
// x87 0x037F: all exceptions masked, 64-bit mantissa, round to nearest.

#include <cstdint>

namespace vexal {

uint16_t getX87ControlWord();
// Clears the pending x87 exceptions, then loads the word.
void setX87ControlWord(uint16_t word);
uint32_t getMXCSR();
void setMXCSR(uint32_t value);

class FPControlGuard
{
public:
    static constexpr uint32_t kMXCSR = 0x9FFF;
    static constexpr uint16_t kX87ControlWord = 0x037F;

    FPControlGuard()
    {
        savedMXCSR = getMXCSR();
        setMXCSR(kMXCSR);
        savedX87ControlWord = getX87ControlWord();
        setX87ControlWord(kX87ControlWord);
    }

    ~FPControlGuard()
    {
        setMXCSR(savedMXCSR);
        setX87ControlWord(savedX87ControlWord);
    }

    FPControlGuard(const FPControlGuard&) = delete;
    FPControlGuard& operator=(const FPControlGuard&) = delete;

private:
    uint16_t savedX87ControlWord = 0;
    uint32_t savedMXCSR = 0;
};

} // namespace vexal
