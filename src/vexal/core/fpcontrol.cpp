/*
 * Reads and writes the x87 control word and MXCSR with inline assembly; the x87 setter clears
 * pending exceptions before it loads the new word.
 */
#include "vexal/core/fpcontrol.h"

namespace vexal {

uint16_t getX87ControlWord()
{
    uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

void setX87ControlWord(uint16_t word)
{
    asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
}

uint32_t getMXCSR()
{
    uint32_t value;
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

void setMXCSR(uint32_t value)
{
    asm volatile("ldmxcsr %0" : : "m"(value));
}

} // namespace vexal
