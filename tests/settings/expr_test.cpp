/*
 * Pins the expression interpreter and the range-checking evaluator. expr_interpret() turns text
 * into a double and a position, where 0 means no error and another number is the 1-based byte at
 * which reading stopped; a table runner checks both. ExprEvaluate takes text through
 * set_expression() and evaluate(), then an integer or float getter applies a range and a fallback.
 * Its flags and message carry over between those calls, so the tests also fix which call resets
 * which flag.
 */
#include "settings/expr_evaluate.h"
#include "settings/expr_interpret.h"
#include "tests/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN with position 0 is a valid pair: fac(-1) parses but has no result, while a syntax error
// gives NaN and a position above 0.
struct InterpretCase {
    std::string text;
    double value;
    int32_t error_position;
};

void expect_interprets(const std::vector<InterpretCase>& cases)
{
    for (const InterpretCase& c : cases) {
        SCOPED_TRACE("text \"" + c.text.substr(0, 40) + "\" (" + std::to_string(c.text.size()) + " bytes)");
        // No case expects -2, so a position that is never written shows up as a mismatch.
        int32_t position = -2;
        const double value = expr_interpret(c.text.c_str(), &position);
        EXPECT_EQ(position, c.error_position);
        // NaN is unequal even to itself, so an equality check could not pass.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value)) << value;
        } else if (std::isinf(c.value)) {
            // EXPECT_DOUBLE_EQ allows 4 units in the last place, which would take the largest
            // finite double for infinity.
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_DOUBLE_EQ(value, c.value);
        }
    }
}

std::string repeat(const std::string& unit, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i)
        s += unit;
    return s;
}

// Powers group from the left, (2^3)^2 = 64, and a sign binds tighter than a power, (-2)^2 = 4. A
// function name without parentheses takes one signed operand, so sin -pi/2 is sin(-pi) / 2. A
// comma yields its right side. log is base 10, like log10. 12! = 479001600 fits 32 bits; 13! does
// not and gives infinity.
TEST(ExprInterpret, GrammarFunctionsAndErrorPositions)
{
    expect_interprets({
        {"", kNaN, 1},
        {"1+2*3", 7, 0},
        {"(1+2)*3", 9, 0},
        {"2^3^2", 64, 0},
        {"-2^2", 4, 0},
        {"2*-3", -6, 0},
        {"2^-3", 0.125, 0},
        {"--3", 3, 0},
        {"+-+3", -3, 0},
        {"7%3", 1, 0},
        {"-7%3", -1, 0},
        {"1,2", 2, 0},
        {"(1,2)*3", 6, 0},
        {"pi", 3.141592653589793, 0},
        {"pi()", 3.141592653589793, 0},
        {"pi(", kNaN, 3},
        {"pi(2)", kNaN, 4},
        {"sqrt 16", 4, 0},
        {"sqrt(16)+1", 5, 0},
        {"sin -pi/2", std::sin(-std::numbers::pi) / 2, 0},
        {"atan2(1,1)", 0.7853981633974483, 0},
        {"atan2(1)", kNaN, 8},
        {"atan2(1,2,3)", kNaN, 10},
        {"atan2 1,2", kNaN, 7},
        {"pow(2,10)", 1024, 0},
        {"log(100)", 2, 0},
        {"log10(1000)", 3, 0},
        {"ln(e)", 1, 0},
        {"exp(0)+abs(-2)+floor(2.7)+ceil(2.2)", 8, 0},
        {"fac(5)", 120, 0},
        {"fac(0)", 1, 0},
        {"fac(12)", 479001600, 0},
        {"fac(13)", kInf, 0},
        {"fac(-1)", kNaN, 0},
        {"ncr(5,2)", 10, 0},
        {"ncr(5,5)", 1, 0},
        {"ncr(2,5)", kNaN, 0},
        {"npr(5,2)", 20, 0},
        {"1/0", kInf, 0},
        {"0/0", kNaN, 0},
        {"1e3", 1000, 0},
        {".5", 0.5, 0},
        {".", kNaN, 1},
        {"1.2.3", kNaN, 5},
        {"abc", kNaN, 3},
        {"foo(1)", kNaN, 3},
        {"PI", kNaN, 2},
        {"2+", kNaN, 2},
        {"2)", kNaN, 2},
        {"()", kNaN, 2},
        {"1 2", kNaN, 3},
        {"3 $", kNaN, 3},
        {"  ", kNaN, 2},
        {"1\t+\n2\r*3 ", 7, 0},
        // Bytes, not characters: the first byte of a UTF-8 letter stops it.
        {"1+\xc3\xa9", kNaN, 3},
    });
}

// ncr(30,15) gives 155117520, but ncr(31,15) is infinite although 300540195 would fit 32 bits, so
// the limit acts before the final value. ncr(1000,997) equals choosing 3 of 1000: 1000 * 999 * 998
// / 6 = 166167000.
TEST(ExprInterpret, NonFiniteNumbersAndIntegerFunctionLimits)
{
    expect_interprets({
        // Only digits and "." start a number; an overflowing one is no number.
        {"nan", kNaN, 3},
        {"inf", kNaN, 3},
        {"infinity", kNaN, 8},
        {"1e999", kNaN, 5},
        {"2*1e400+1", kNaN, 7},
        {"1e-400", 0, 0},
        // Not-a-number and huge arguments of the 32-bit integer functions.
        {"fac(0/0)", kNaN, 0},
        {"fac(1e300)", kInf, 0},
        {"fac(4294967295)", kInf, 0},
        {"ncr(0/0,1)", kNaN, 0},
        {"ncr(5,0/0)", kNaN, 0},
        {"ncr(5e9,1)", kInf, 0},
        {"ncr(4294967295,2147483647)", kInf, 0},
        {"ncr(30,15)", 155117520, 0},
        {"ncr(31,15)", kInf, 0},
        {"ncr(1000,997)", 166167000, 0},
        {"npr(20,13)", kInf, 0},
    });
}

// An open parenthesis or a bare sin costs one level, and the error points at the first one too
// many: after max repeats of the 4 bytes "sin ", the next name ends at 4 * max + 3. sqrt( costs
// two levels, so it stops after max / 2 repeats; atan2( costs one. Flat chains must not use up
// levels, and an odd 100001 minus signs leave -3.
TEST(ExprInterpret, NestingStopsAtAFixedDepth)
{
    const size_t max = size_t(kExprMaxDepth);
    expect_interprets({
        {repeat("(", max) + "1" + repeat(")", max), 1, 0},
        {repeat("(", max + 1) + "1" + repeat(")", max + 1), kNaN, kExprMaxDepth + 1},
        {repeat("(", 200000), kNaN, kExprMaxDepth + 1},
        {repeat("sin ", max) + "0", 0, 0},
        {repeat("sin ", max + 1) + "0", kNaN, 4 * kExprMaxDepth + 3},
        {repeat("sqrt(", 100000), kNaN, 5 * (kExprMaxDepth / 2) + 4},
        {repeat("atan2(", 100000), kNaN, 6 * kExprMaxDepth + 5},
        // Long flat chains and sign runs are not nesting.
        {repeat("1+", 100000) + "1", 100001, 0},
        {repeat("-", 100001) + "3", -3, 0},
        {repeat("2,", 100000) + "5", 5, 0},
    });
}

// Null text counts as empty text, hence the same position 1, and the position pointer is optional.
TEST(ExprInterpret, NullTextAndNullPosition)
{
    int32_t position = 0;
    EXPECT_TRUE(std::isnan(expr_interpret(nullptr, &position)));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(expr_interpret("6*7", nullptr), 42);
    EXPECT_TRUE(std::isnan(expr_interpret("6*", nullptr)));
}

enum class Getter { None, Int, Float };

// Bounds and results are doubles so that one table serves both getters; the loop narrows them to
// int32_t or float.
struct CheckedCase {
    QString text;
    Getter getter;
    double min, max, fallback;
    bool evaluates;
    double result;
    bool range_error;
    QString error_text;
};

// Integers round half away from zero: 2.5 gives 3, -2.5 gives -3, and 7.5 becomes 8, which is
// outside 0 to 7 and yields the fallback 3. Empty text evaluates successfully to the fallback. An
// embedded null character is an error at its position, not an early end. Infinite and NaN results
// share one message, whatever caused them.
TEST(ExprEvaluate, EvaluationRangeAndMessages)
{
    const QString div_zero = "Fail to evaluate (divide by zero ?)";
    const std::vector<CheckedCase> cases = {
        {"", Getter::Int, 0, 7, 3, true, 3, false, ""},
        {"", Getter::Float, 0, 1, 0.5, true, 0.5, false, ""},
        {"7.5", Getter::Int, 0, 7, 3, true, 3, true, "Out of range value : 8 not in range 0 -> 7"},
        {"2.5", Getter::Int, 0, 7, 3, true, 3, false, ""},
        {"-2.5", Getter::Int, -7, 7, 0, true, -3, false, ""},
        {"14/2", Getter::Int, 0, 7, 3, true, 7, false, ""},
        {"-1", Getter::Int, 0, 7, 3, true, 3, true, "Out of range value : -1 not in range 0 -> 7"},
        {"0.25", Getter::Float, 0, 1, 0.5, true, 0.25, false, ""},
        {"1.5", Getter::Float, 0, 1, 0.5, true, 0.5, true, "Out of range value : 1.5 not in range 0 -> 1"},
        {"1/3", Getter::Float, 0, 1, 0.5, true, double(1.0f / 3.0f), false, ""},
        {"2+", Getter::Int, 0, 7, 3, false, 3, false, "Fail to evaluate at character 2"},
        {"()", Getter::Int, 0, 7, 3, false, 3, false, "Fail to evaluate at character 2"},
        {"1+\u00e9", Getter::Int, 0, 7, 3, false, 3, false, "Fail to evaluate at character 3"},
        {QString::fromUtf16(u"1\0+2", 4), Getter::Int, 0, 7, 3, false, 3, false, "Fail to evaluate at character 2"},
        {"1/0", Getter::Float, 0, 1, 0.5, false, 0.5, false, div_zero},
        {"sqrt(-1)", Getter::None, 0, 0, 0, false, 0, false, div_zero},
        {"fac(13)", Getter::None, 0, 0, 0, false, 0, false, div_zero},
        // Values no 32-bit integer or float holds are out of range, not
        // converted.
        {"2^31", Getter::Int, 0, 2147483647, 1, true, 1, true,
         "Out of range value : 2147483648 not in range 0 -> 2147483647"},
        {"1e20", Getter::Int, 0, 100, 5, true, 5, true,
         "Out of range value : 100000000000000000000 not in range 0 -> 100"},
        {"-1e300", Getter::Float, -1, 1, 0.5, true, 0.5, true, "Out of range value : -inf not in range -1 -> 1"},
    };
    for (const CheckedCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ExprEvaluate e;
        e.set_expression(c.text);
        EXPECT_EQ(e.evaluate(), c.evaluates);
        EXPECT_EQ(e.has_eval_error(), !c.evaluates);
        if (c.getter == Getter::Int) {
            EXPECT_EQ(e.get_int_in_range(int32_t(c.min), int32_t(c.max), int32_t(c.fallback)), int32_t(c.result));
        } else if (c.getter == Getter::Float) {
            EXPECT_EQ(e.get_float_in_range(float(c.min), float(c.max), float(c.fallback)), float(c.result));
        }
        EXPECT_EQ(e.has_range_error(), c.range_error);
        EXPECT_EQ(e.get_error_text(), c.error_text);
    }
}

TEST(ExprEvaluate, FlagsDescribeTheLastEvaluationAndRangeCheck)
{
    ExprEvaluate e;
    EXPECT_TRUE(e.is_expression_empty());
    e.set_expression(QString());
    EXPECT_FALSE(e.get_expression().isNull());
    EXPECT_TRUE(e.is_expression_empty());

    // An evaluation error wins over a range check made afterwards.
    e.set_expression("2+");
    EXPECT_FALSE(e.evaluate());
    EXPECT_EQ(e.get_int_in_range(0, 7, 3), 3);
    EXPECT_FALSE(e.has_range_error());
    EXPECT_EQ(e.get_error_text(), "Fail to evaluate at character 2");
    // New text clears the evaluation error at once, before evaluate() runs again.
    e.set_expression("5");
    EXPECT_FALSE(e.has_eval_error());
    EXPECT_EQ(e.get_error_text(), "");
    EXPECT_EQ(e.get_expression(), "5");

    // Evaluating again leaves the range error of the last check.
    e.set_expression("9");
    EXPECT_TRUE(e.evaluate());
    EXPECT_EQ(e.get_int_in_range(0, 7, 3), 3);
    EXPECT_TRUE(e.evaluate());
    EXPECT_TRUE(e.has_range_error());
    EXPECT_EQ(e.get_error_text(), "Out of range value : 9 not in range 0 -> 7");
    // The getter tests the stored 9 again, so a wider range succeeds without another evaluate()
    // and clears the range error.
    EXPECT_EQ(e.get_int_in_range(0, 10, 3), 9);
    EXPECT_FALSE(e.has_range_error());

    // A failed evaluation forgets the previous value.
    e.set_expression("1/0");
    EXPECT_FALSE(e.evaluate());
    EXPECT_EQ(e.get_int_in_range(0, 10, 4), 4);
    EXPECT_FALSE(e.has_range_error());
}

TEST(ExprEvaluate, FailuresAreLogged)
{
    testsupport::LogLines log;
    ExprEvaluate e;
    for (const char* text : {"2+", "1/0", "4"}) {
        e.set_expression(text);
        e.evaluate();
    }
    const QStringList lines = log.lines();
    // Three expressions give two lines because success logs nothing. ASSERT stops on a wrong
    // count, as the indexing below could otherwise run out of bounds.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "Expr evaluate error : 2+ ; Error : Fail to evaluate at character 2");
    EXPECT_EQ(lines[1], "Expr evaluate div zero error : 1/0 ; Error : Fail to evaluate (divide by zero ?)");
}

} // namespace
