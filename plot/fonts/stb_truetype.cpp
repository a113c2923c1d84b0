// stb_truetype's implementation, compiled once, as it comes. Our code gives it only fonts that
// sfnt.cpp has checked.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
