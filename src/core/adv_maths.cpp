// The maths commands. Every step is a separate double operation in the order the scripts were
// written against (the scale divisions first, the product or quotient on the scaled values),
// so that results agree to the last unit.
#include "core/adv_maths.h"

#include <cmath>

#include "core/adv_script.h"
#include "platform/kiv/kiv.h"

namespace {

int32_t Arg(ScriptMachine* m) { return int32_t(AdvScriptPopArg(m)); }

double Real(int32_t v) { return double(v) / 10000.0; }

// One-argument real function: pop x, result f(x / 10000) back in fixed point.
int Unary(ScriptMachine* m, double (*f)(double), const char* name) {
    const int32_t x = Arg(m);
    const int32_t result = AdvFixedFromDouble(f(Real(x)));
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d] %s %d", result, name, x);
    return 1;
}

// Two-argument function: pop a, then b; the trace "[result] name a OP b".
int Binary(ScriptMachine* m, double (*f)(double a, double b), const char* name, const char* op) {
    const int32_t a = Arg(m);
    const int32_t b = Arg(m);
    const int32_t result = AdvFixedFromDouble(f(Real(a), Real(b)));
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d] %s %d %s %d", result, name, a, op, b);
    return 1;
}

}  // namespace

int32_t AdvFixedFromDouble(double x) {
    const double scaled = x * 10000.0;
    if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0) {
        return INT32_MIN;
    }
    return int32_t(scaled);  // truncates toward zero
}

int AdvCmdRandom(ScriptMachine* m) {
    const int32_t lo = Arg(m);
    const int32_t hi = Arg(m);
    // The span is formed in 64 bits: hi < lo would divide by zero or by a negative span and the
    // full 32-bit range would wrap to 0, so an empty span gives lo.
    const int64_t span = int64_t(hi) - int64_t(lo) + 1;
    const int32_t value = int32_t(KivRandomEx());
    const int32_t result = span > 0 ? int32_t(int64_t(lo) + int64_t(value) % span) : lo;
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d] random %d, %d", result, lo, hi);
    return 1;
}

int AdvCmdAbs(ScriptMachine* m) {
    const int32_t v = Arg(m);
    const int32_t result = v < 0 ? int32_t(0u - uint32_t(v)) : v;  // INT32_MIN stays itself
    AdvScriptSetResult(m, result);
    KivDebugPrintf(10, 0, "[%d] abs %d", result, v);
    return 1;
}

int AdvCmdSin(ScriptMachine* m) { return Unary(m, [](double x) { return std::sin(x); }, "sin"); }
int AdvCmdCos(ScriptMachine* m) { return Unary(m, [](double x) { return std::cos(x); }, "cos"); }
int AdvCmdTan(ScriptMachine* m) { return Unary(m, [](double x) { return std::tan(x); }, "tan"); }
int AdvCmdAtan(ScriptMachine* m) {
    return Unary(m, [](double x) { return std::atan(x); }, "atan");
}
int AdvCmdLog(ScriptMachine* m) { return Unary(m, [](double x) { return std::log(x); }, "log"); }
int AdvCmdLog10(ScriptMachine* m) {
    return Unary(m, [](double x) { return std::log10(x); }, "log10");
}
int AdvCmdSqrt(ScriptMachine* m) {
    return Unary(m, [](double x) { return std::sqrt(x); }, "sqrt");
}

int AdvCmdPow(ScriptMachine* m) {
    return Binary(m, [](double a, double b) { return std::pow(a, b); }, "pow", "^");
}

int AdvCmdMul(ScriptMachine* m) {
    return Binary(m, [](double a, double b) { return b * a; }, "mul", "*");
}

int AdvCmdDiv(ScriptMachine* m) {
    // By 0: not finite, which gives 0x80000000; nothing traps.
    return Binary(m, [](double a, double b) { return a / b; }, "div", "/");
}
