// Number text of the two logs, byte for byte what printf writes in the C
// locale, built without printf (a log line of 70 numbers costs a fraction of
// what printf takes for it).
#pragma once

// Longest text of SvgFormatScientific: "-1.23456789e-308".
constexpr int kSvgScientificMaxChars = 16;

// Writes x as "%.8e" does ("-1.23456789e+05", "0.00000000e+00", "-nan",
// "inf") at p and returns the end; at most kSvgScientificMaxChars characters.
char* SvgFormatScientific(char* p, double x);

// Writes x as "%.8f" does at p and returns the end; [p, end) must hold the
// text (a finite x needs up to 319 characters).
char* SvgFormatFixed(char* p, double x, char* end);
