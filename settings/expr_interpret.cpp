#include "settings/expr_interpret.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <numbers>
#include <string_view>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kU32Max = 4294967295.0;

// Factorial in unsigned 32-bit steps: +infinity as soon as a step would
// leave 32 bits (13! and above).
double factorial(double x, double)
{
    if (std::isnan(x) || x < 0)
        return kNaN;
    if (x > kU32Max)
        return kInf;
    const uint32_t n = uint32_t(x);
    uint32_t result = 1;
    for (uint32_t i = 1; i <= n; ++i) {
        if (i > UINT32_MAX / result)
            return kInf;
        result *= i;
    }
    return result;
}

// Combinations in unsigned 32-bit steps. Each step's product is the next
// binomial coefficient, so the division is exact; the result at least
// doubles per step, which bounds the loop to 32 steps before it overflows.
double combinations(double n, double r)
{
    if (std::isnan(n) || std::isnan(r) || n < 0 || r < 0 || n < r)
        return kNaN;
    if (n > kU32Max || r > kU32Max)
        return kInf;
    const uint32_t un = uint32_t(n);
    uint32_t ur = uint32_t(r);
    if (ur > un / 2)
        ur = un - ur;
    uint32_t result = 1;
    for (uint32_t i = 1; i <= ur; ++i) {
        const uint32_t factor = un - ur + i;
        if (result > UINT32_MAX / factor)
            return kInf;
        result = uint32_t(uint64_t(result) * factor / i);
    }
    return result;
}

double permutations(double n, double r)
{
    return combinations(n, r) * factorial(r, 0);
}

struct Builtin {
    std::string_view name;
    int arity;
    double (*fn)(double, double);
};

// Sorted by name in byte order: looked up by binary search.
constexpr Builtin kBuiltins[] = {
    {"abs", 1, [](double a, double) { return std::fabs(a); }},
    {"acos", 1, [](double a, double) { return std::acos(a); }},
    {"asin", 1, [](double a, double) { return std::asin(a); }},
    {"atan", 1, [](double a, double) { return std::atan(a); }},
    {"atan2", 2, [](double a, double b) { return std::atan2(a, b); }},
    {"ceil", 1, [](double a, double) { return std::ceil(a); }},
    {"cos", 1, [](double a, double) { return std::cos(a); }},
    {"cosh", 1, [](double a, double) { return std::cosh(a); }},
    {"e", 0, [](double, double) { return std::numbers::e; }},
    {"exp", 1, [](double a, double) { return std::exp(a); }},
    {"fac", 1, factorial},
    {"floor", 1, [](double a, double) { return std::floor(a); }},
    {"ln", 1, [](double a, double) { return std::log(a); }},
    {"log", 1, [](double a, double) { return std::log10(a); }},
    {"log10", 1, [](double a, double) { return std::log10(a); }},
    {"ncr", 2, combinations},
    {"npr", 2, permutations},
    {"pi", 0, [](double, double) { return std::numbers::pi; }},
    {"pow", 2, [](double a, double b) { return std::pow(a, b); }},
    {"sin", 1, [](double a, double) { return std::sin(a); }},
    {"sinh", 1, [](double a, double) { return std::sinh(a); }},
    {"sqrt", 1, [](double a, double) { return std::sqrt(a); }},
    {"tan", 1, [](double a, double) { return std::tan(a); }},
    {"tanh", 1, [](double a, double) { return std::tanh(a); }},
};
static_assert(std::ranges::is_sorted(kBuiltins, {}, &Builtin::name));

const Builtin* find_builtin(std::string_view name)
{
    const auto it = std::ranges::lower_bound(kBuiltins, name, {}, &Builtin::name);
    return it != std::end(kBuiltins) && it->name == name ? it : nullptr;
}

// Numbers are read with "." as the decimal point whatever locale the
// application has set.
double read_number(const char* text, char** end)
{
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    return strtod_l(text, end, c_locale);
}

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

enum class Token { End, Error, Separator, Open, Close, Number, Infix, Function };

// Recursive descent over the text. Every built-in and operator is pure, so
// each call or operation is computed as soon as its arguments are known: the
// expression tree folds while it is read and never needs to be stored.
// Recursion happens only through parentheses and function arguments, and is
// bounded by kExprMaxDepth.
class ExprParser {
public:
    explicit ExprParser(const char* text) : start_(text), pos_(text) { next(); }

    double parse()
    {
        const double value = list();
        if (token_ != Token::End)
            fail();
        return value;
    }

    bool failed() const { return failed_; }
    int32_t error_position() const
    {
        return int32_t(std::clamp<std::ptrdiff_t>(error_at_, 1, std::numeric_limits<int32_t>::max()));
    }

private:
    void next()
    {
        if (failed_)
            return;
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(*pos_);
            if (c == 0) {
                token_ = Token::End;
                return;
            }
            if (is_ascii_digit(c) || c == '.') {
                char* end = nullptr;
                const double v = read_number(pos_, &end);
                if (end == pos_) {
                    // A lone point: a zero that does not move, so the parse
                    // stops on the point.
                    token_ = Token::Number;
                    number_ = 0;
                    return;
                }
                pos_ = end;
                // Too large for a double: not a number.
                token_ = std::isfinite(v) ? Token::Number : Token::Error;
                number_ = v;
                return;
            }
            if (is_ascii_letter(c)) {
                const char* name = pos_;
                while (is_ascii_letter(static_cast<unsigned char>(*pos_))
                       || is_ascii_digit(static_cast<unsigned char>(*pos_)) || *pos_ == '_')
                    ++pos_;
                builtin_ = find_builtin(std::string_view(name, size_t(pos_ - name)));
                token_ = builtin_ ? Token::Function : Token::Error;
                return;
            }
            ++pos_;
            switch (c) {
            case '+': case '-': case '*': case '/': case '^': case '%':
                token_ = Token::Infix;
                op_ = char(c);
                return;
            case '(': token_ = Token::Open; return;
            case ')': token_ = Token::Close; return;
            case ',': token_ = Token::Separator; return;
            case ' ': case '\t': case '\n': case '\r': continue;
            default: token_ = Token::Error; return;
            }
        }
    }

    // Stops the parse at the current token; the first failure is kept.
    double fail()
    {
        if (!failed_) {
            failed_ = true;
            error_at_ = pos_ - start_;
        }
        token_ = Token::Error;
        return kNaN;
    }

    bool is_op(char a, char b = 0, char c = 0) const
    {
        return token_ == Token::Infix && (op_ == a || op_ == b || op_ == c);
    }

    // list = expr { "," expr }: the value of the last one.
    double list()
    {
        double value = expr();
        while (token_ == Token::Separator) {
            next();
            value = expr();
        }
        return value;
    }

    // expr = term { ("+" | "-") term }
    double expr()
    {
        double value = term();
        while (is_op('+', '-')) {
            const char op = op_;
            next();
            const double rhs = term();
            value = op == '+' ? value + rhs : value - rhs;
        }
        return value;
    }

    // term = factor { ("*" | "/" | "%") factor }
    double term()
    {
        double value = factor();
        while (is_op('*', '/', '%')) {
            const char op = op_;
            next();
            const double rhs = factor();
            value = op == '*' ? value * rhs : op == '/' ? value / rhs : std::fmod(value, rhs);
        }
        return value;
    }

    // factor = power { "^" power }, left-associative: 2^3^2 is 64.
    double factor()
    {
        double value = power();
        while (is_op('^')) {
            next();
            value = std::pow(value, power());
        }
        return value;
    }

    // power = { "+" | "-" } base: signs bind tighter than "^".
    double power()
    {
        bool negate = false;
        while (is_op('+', '-')) {
            negate ^= op_ == '-';
            next();
        }
        const double value = base();
        return negate ? -value : value;
    }

    double base()
    {
        switch (token_) {
        case Token::Number: {
            const double value = number_;
            next();
            return value;
        }
        case Token::Function:
            return call();
        case Token::Open: {
            if (depth_ >= kExprMaxDepth)
                return fail();
            ++depth_;
            next();
            const double value = list();
            if (token_ != Token::Close)
                return fail();
            next();
            --depth_;
            return value;
        }
        default:
            return fail();
        }
    }

    double call()
    {
        const Builtin* fn = builtin_;
        if (fn->arity == 0) {
            // Constants: the call parentheses are optional.
            next();
            if (token_ == Token::Open) {
                next();
                if (token_ != Token::Close)
                    return fail();
                next();
            }
            return fn->fn(0, 0);
        }
        if (depth_ >= kExprMaxDepth)
            return fail();
        ++depth_;
        next();
        double args[2] = {0, 0};
        if (fn->arity == 1) {
            // One argument: a single power, with or without parentheses.
            args[0] = power();
        } else {
            if (token_ != Token::Open)
                return fail();
            for (int i = 0; i < fn->arity; ++i) {
                next();
                args[i] = expr();
                const Token expected = i + 1 < fn->arity ? Token::Separator : Token::Close;
                if (token_ != expected)
                    return fail();
            }
            next();
        }
        --depth_;
        return fn->fn(args[0], args[1]);
    }

    const char* start_;
    const char* pos_;
    Token token_ = Token::End;
    double number_ = 0;
    char op_ = 0;
    const Builtin* builtin_ = nullptr;
    int32_t depth_ = 0;
    bool failed_ = false;
    std::ptrdiff_t error_at_ = 0;
};

} // namespace

double expr_interpret(const char* text, int32_t* error_position)
{
    ExprParser parser(text ? text : "");
    const double value = parser.parse();
    if (parser.failed()) {
        if (error_position)
            *error_position = parser.error_position();
        return kNaN;
    }
    if (error_position)
        *error_position = 0;
    return value;
}
