#pragma once
// Arithmetic typed into numeric fields: numbers, + - * / % ^, signs,
// parentheses, "," lists and the built-in functions and constants (abs, acos,
// asin, atan, atan2, ceil, cos, cosh, e, exp, fac, floor, ln, log, log10, ncr,
// npr, pi, pow, sin, sinh, sqrt, tan, tanh). No variables, no state between
// calls; safe on any thread.

#include <cstdint>

// How many parentheses and function calls may be open at once. Deeper input
// is a syntax error at the token that would open one more level.
inline constexpr int32_t kExprMaxDepth = 100;

// Evaluates the zero-terminated UTF-8 `text` (a null pointer reads as an
// empty text). On success returns the value and sets *error_position to 0;
// a well-formed expression may still give an infinity or a NaN (1/0,
// sqrt(-1)). On a syntax error returns a quiet NaN and sets *error_position
// to the number of bytes read up to and including the token where reading
// stopped (at least 1). A number that does not fit a double (1e999) is a
// syntax error at that number. `error_position` may be null.
double expr_interpret(const char* text, int32_t* error_position);
