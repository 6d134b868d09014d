#pragma once
// A comment is no include: #include "top/top.hpp"
// #include "top/top.hpp"
/* Nor is text in a string. */
inline const char* example = "#include \"top/top.hpp\"";
