#pragma once
// Puts the SSE and x87 units into the plug-in's known state for one call from outside
// (host or operating system) and gives the caller's state back on every way out.
//
// MXCSR 0x9FFF: flush-to-zero, denormals-are-zero, round to nearest, all exceptions masked.
// x87 0x037F: all exceptions masked, 64-bit mantissa, round to nearest.

#include <cstdint>

namespace vexal {

// Inline: a guard wraps every window message, and a call into a cold page of code costs an
// idle editor's timer more than the four instructions themselves.
inline uint16_t getX87ControlWord()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

// Clears the pending x87 exceptions, then loads the word.
inline void setX87ControlWord(uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

inline uint32_t getMXCSR()
{
    uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

inline void setMXCSR(uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value)); }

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
