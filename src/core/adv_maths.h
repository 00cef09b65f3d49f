// Command group 0x14: random numbers, an absolute value and real functions on fixed-point
// values with four decimals (v stands for v / 10000).
#pragma once

#include <cstdint>

#include "core/script_machine.h"

// The conversion back to a script value: x x 10000 truncated toward zero; a value that is not
// finite or lies outside the 32-bit range gives 0x80000000, as a truncating conversion does.
int32_t AdvFixedFromDouble(double x);

int AdvCmdRandom(ScriptMachine* machine);  // 0x140000 random (lo, hi)
int AdvCmdAbs(ScriptMachine* machine);     // 0x140001 abs (v)
int AdvCmdSin(ScriptMachine* machine);     // 0x140002 sin (x)
int AdvCmdCos(ScriptMachine* machine);     // 0x140003 cos (x)
int AdvCmdTan(ScriptMachine* machine);     // 0x140004 tan (x)
int AdvCmdAtan(ScriptMachine* machine);    // 0x140005 atan (x)
int AdvCmdLog(ScriptMachine* machine);     // 0x140006 log (x)
int AdvCmdLog10(ScriptMachine* machine);   // 0x140007 log10 (x)
int AdvCmdPow(ScriptMachine* machine);     // 0x140008 pow (a, b)
int AdvCmdSqrt(ScriptMachine* machine);    // 0x140009 sqrt (x)
int AdvCmdMul(ScriptMachine* machine);     // 0x14000a mul (a, b)
int AdvCmdDiv(ScriptMachine* machine);     // 0x14000b div (a, b)
