#pragma once

#include <string>
#include <vector>

// A generated corpus of vendor MIB modules in the shape real ones take:
// imports, a module identity, a textual convention, tables with their rows
// and columns (SYNTAX, UNITS, MAX-ACCESS, two-line DESCRIPTIONs), a scalar
// whose UNITS spans two lines, a notification and a group. The text is the
// same on every run, so figures compare across builds. The row types'
// SEQUENCE definitions are left out: snmptranslate does not need them.
namespace mib_corpus {

struct Module {
    std::string file_name;  // "GEN-MIB-07.txt"
    std::string text;
};

// `count` modules of `tables` tables each; 50 of 40 make about 3.9 MB
// and 22,400 objects.
std::vector<Module> generate(int count = 50, int tables = 40);

}  // namespace mib_corpus
